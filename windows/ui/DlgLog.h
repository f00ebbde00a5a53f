// The event log window: a table of the receiver's verdicts and of the
// datagrams it received, which the user can clear or save as a text file.
#pragma once

#include "Controls.h"
#include "Dialog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {
class LogQueue;
}

class CDlgLog : public tolvane::Dialog {
public:
    CDlgLog();

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnNotify(NMHDR* header, LRESULT& result) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    void OnTimer(UINT_PTR id) override;

private:
    void OnLogEntry(WPARAM wParam, LPARAM lParam);
    // Every entry waiting in the queue, and a row for those it had to leave out.
    void TakeQueued(tolvane::LogQueue& queue);
    // One row at the end of the table; its index, or -1.
    int AddRow(const std::string& time, const void* data, std::uint32_t packed);
    void ShowContextMenu();
    void SaveLog();
    // The chosen path, or empty when the user cancelled. tooLong: the path does not fit.
    std::string AskLogPath(bool& tooLong);
    // Writes every row; false (with the error left in GetLastError) when a write failed.
    bool WriteRows(HANDLE file);

    tolvane::ListView m_listLog;
    std::string m_strReceived;
    std::string m_strSent;
    // Queues that have entries waiting; taken in by a short timer, so that a
    // flood is added in a few large batches rather than many small ones.
    std::vector<tolvane::LogQueue*> m_waitingQueues;
    bool m_bSaving = false;
};
