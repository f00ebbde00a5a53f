// The log channel of the tray program: entries wait in a bounded queue, and
// the log window is told with a posted WM_LOG_QUEUED, once per batch.
#pragma once

#include "LogChannel.h"
#include "LogQueue.h"

#include <windows.h>

namespace tolvane {

class CWindowLogChannel : public LogChannel {
public:
    // hWndLog may be null: then the entries go nowhere.
    explicit CWindowLogChannel(HWND hWndLog);

    void Entry(QueuedLogEntry entry) override;

private:
    HWND m_hWndLog;
    LogQueue m_logQueue;
};

} // namespace tolvane
