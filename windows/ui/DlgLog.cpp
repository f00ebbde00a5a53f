#include "DlgLog.h"

#include "LogEntry.h"
#include "LogQueue.h"
#include "LogRow.h"
#include "ResourceText.h"
#include "ScreenPlace.h"
#include "SystemError.h"
#include "SystemFunction.h"
#include "UniqueHandle.h"
#include "resource.h"

#include <cderr.h>
#include <commdlg.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

using tolvane::LoadText;

bool IsLeadByte(unsigned char c)
{
    return ::IsDBCSLeadByte(c) != FALSE;
}

void WarnSave(UINT textId)
{
    ::MessageBoxA(nullptr, LoadText(textId).c_str(), LoadText(IDS_LOG_SAVE_CAPTION).c_str(), MB_OK | MB_ICONWARNING);
}

// What a failed file command gets on this platform: an error box with the system's text for the error.
void ReportFileError(HWND owner, DWORD error)
{
    ::MessageBoxA(owner, tolvane::SystemErrorText(error).c_str(), LoadText(IDS_LOG_SAVE_CAPTION).c_str(),
                  MB_OK | MB_ICONERROR);
}

// In pixels at 100 %.
constexpr int kColumnWidths[] = {130, 60, 60, 200};
constexpr UINT kColumnHeaders[] = {IDS_LOG_COL_TIME, IDS_LOG_COL_DIRECTION, IDS_LOG_COL_LENGTH, IDS_LOG_COL_CONTENT};

// An entry that finds more rows than this starts the table afresh, so it never holds more than 1001.
constexpr int kMaxRows = 1000;

constexpr UINT_PTR kTakeQueuedTimer = 1;
// Rows of queued entries appear this long after the first of them came at the latest.
constexpr UINT kTakeQueuedDelayMs = 50;

} // namespace

CDlgLog::CDlgLog() : Dialog(IDD_LOG) {}

BOOL CDlgLog::OnInitDialog()
{
    m_listLog.Attach(GetDlgItem(IDC_LOG_LIST));
    HWND list = m_listLog.GetSafeHwnd();
    LONG_PTR style = ::GetWindowLongPtrA(list, GWL_STYLE);
    style &= ~static_cast<LONG_PTR>(LVS_TYPEMASK | LVS_EDITLABELS);
    style |= LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOLABELWRAP;
    ::SetWindowLongPtrA(list, GWL_STYLE, style);
    ::SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);

    m_strReceived = LoadText(IDS_LOG_RECEIVED);
    m_strSent = LoadText(IDS_LOG_SENT);
    for (int column = 0; column < 4; ++column)
        m_listLog.InsertColumn(column, LoadText(kColumnHeaders[column]).c_str(),
                               tolvane::ScaleToScreen(kColumnWidths[column]));

    // At (400, 400), unless that would put part of the window off the screen,
    // as at 150 % on a small one.
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    const POINT place = tolvane::KeepOnWorkArea(400, 400, window.right - window.left, window.bottom - window.top);
    ::SetWindowPos(m_hWnd, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

bool CDlgLog::OnCommand(WORD id, WORD code, HWND control)
{
    switch (id) {
    case ID_LOG_CLEAR:
        m_listLog.DeleteAllItems();
        return true;
    case ID_LOG_SAVEAS:
        SaveLog();
        return true;
    default:
        return Dialog::OnCommand(id, code, control);
    }
}

bool CDlgLog::OnNotify(NMHDR* header, LRESULT& result)
{
    if (header->idFrom == IDC_LOG_LIST && header->code == static_cast<UINT>(NM_RCLICK)) {
        ShowContextMenu();
        result = 0;
        return true;
    }
    return false;
}

bool CDlgLog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result)
{
    switch (message) {
    case tolvane::WM_LOG_ENTRY:
        OnLogEntry(wParam, lParam);
        break;
    case tolvane::WM_LOG_QUEUED: {
        auto* queue = reinterpret_cast<tolvane::LogQueue*>(lParam);
        if (queue == nullptr)
            break;
        if (std::find(m_waitingQueues.begin(), m_waitingQueues.end(), queue) == m_waitingQueues.end())
            m_waitingQueues.push_back(queue);
        ::SetTimer(m_hWnd, kTakeQueuedTimer, kTakeQueuedDelayMs, nullptr);
        break;
    }
    default:
        return false;
    }
    ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, 0);
    result = TRUE;
    return true;
}

// Runs while the sender waits in SendMessage, so its buffer is valid here; the
// list view copies every cell, nothing keeps the pointer.
void CDlgLog::OnLogEntry(WPARAM wParam, LPARAM lParam)
{
    const int row = AddRow(tolvane::FormatLogTime(std::time(nullptr)), reinterpret_cast<const void*>(wParam),
                           static_cast<std::uint32_t>(lParam));
    if (row >= 0)
        m_listLog.EnsureVisible(row);
}

void CDlgLog::OnTimer(UINT_PTR id)
{
    if (id != kTakeQueuedTimer)
        return;
    ::KillTimer(m_hWnd, kTakeQueuedTimer);
    std::vector<tolvane::LogQueue*> queues;
    queues.swap(m_waitingQueues);
    for (tolvane::LogQueue* queue : queues)
        TakeQueued(*queue);
}

void CDlgLog::TakeQueued(tolvane::LogQueue& queue)
{
    std::size_t leftOut = 0;
    const std::vector<tolvane::QueuedLogEntry> entries = queue.TakeAll(leftOut);
    const std::string time = tolvane::FormatLogTime(std::time(nullptr));
    HWND list = m_listLog.GetSafeHwnd();
    // One repaint for the batch: under a flood, drawing every row would keep
    // this thread from the tray icon and the other windows.
    ::SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    int row = -1;
    for (const tolvane::QueuedLogEntry& entry : entries)
        row = AddRow(time, entry.data.c_str(), entry.packed);
    // The entries left out came after the ones above: the queue drops only while full.
    if (leftOut > 0) {
        const std::string text = tolvane::FormatResource(IDS_LOG_LEFT_OUT, {static_cast<unsigned>(leftOut)});
        row = AddRow(time, text.c_str(), tolvane::PackLogParam(static_cast<std::uint32_t>(text.size()), 0));
    }
    ::SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
    if (row >= 0)
        m_listLog.EnsureVisible(row);
}

int CDlgLog::AddRow(const std::string& time, const void* data, std::uint32_t packed)
{
    if (m_listLog.GetItemCount() > kMaxRows)
        m_listLog.DeleteAllItems();

    const tolvane::LogRowCells cells = tolvane::MakeLogRowCells(data, packed, IsLeadByte);

    const int row = m_listLog.InsertItem(m_listLog.GetItemCount(), time.c_str());
    if (row < 0)
        return -1;
    if (cells.direction != tolvane::LogDirection::None) {
        const std::string& direction = cells.direction == tolvane::LogDirection::Received ? m_strReceived : m_strSent;
        m_listLog.SetItemText(row, 1, direction.c_str());
        m_listLog.SetItemText(row, 2, cells.length.c_str());
    }
    m_listLog.SetItemText(row, 3, cells.content.c_str());
    return row;
}

void CDlgLog::ShowContextMenu()
{
    tolvane::UniqueMenu menu(::LoadMenuA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_LOG_MENU)));
    if (!menu)
        return;
    HMENU popup = ::GetSubMenu(menu.Get(), 0);
    if (popup == nullptr)
        return;
    POINT at{};
    ::GetCursorPos(&at);
    // The owner must be the foreground window, or the menu does not close when the user clicks elsewhere.
    ::SetForegroundWindow(m_hWnd);
    ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
    ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
}

void CDlgLog::SaveLog()
{
    // The file dialog's own loop would otherwise start a second save on top of this one.
    if (m_bSaving)
        return;
    struct SavingFlag {
        bool& flag;
        explicit SavingFlag(bool& f) : flag(f) { flag = true; }
        ~SavingFlag() { flag = false; }
    } saving(m_bSaving);

    if (m_listLog.GetItemCount() == 0) {
        WarnSave(IDS_LOG_NOTHING_TO_SAVE);
        return;
    }

    bool tooLong = false;
    const std::string path = AskLogPath(tooLong);
    if (path.empty() && !tooLong)
        return;

    tolvane::UniqueFile file;
    if (!tooLong && path.size() < MAX_PATH)
        file.Reset(
            ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        WarnSave(IDS_LOG_CREATE_FAILED);
        return;
    }

    if (!WriteRows(file.Get())) {
        const DWORD error = ::GetLastError();
        file.Reset(); // the lines written so far stay; the file is released before the user reads about it
        ReportFileError(m_hWnd, error);
    }
}

std::string CDlgLog::AskLogPath(bool& tooLong)
{
    tooLong = false;
    const std::string filter = tolvane::FilterToNulSeparated(LoadText(IDS_LOG_SAVE_FILTER), IsLeadByte);
    const std::string title = LoadText(IDS_LOG_SAVE_TITLE);

    // Room beyond MAX_PATH, so an over-long choice is told apart from a cancel.
    std::vector<char> path(4 * MAX_PATH, '\0');
    std::strcpy(path.data(), "*.txt");

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = "txt";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    const auto save = tolvane::SystemFunction<decltype(::GetSaveFileNameA)>("comdlg32.dll", "GetSaveFileNameA");
    const auto lastError =
        tolvane::SystemFunction<decltype(::CommDlgExtendedError)>("comdlg32.dll", "CommDlgExtendedError");
    if (save == nullptr || lastError == nullptr || !save(&ofn)) {
        tooLong = lastError != nullptr && lastError() == FNERR_BUFFERTOOSMALL;
        return {};
    }
    return std::string(path.data());
}

bool CDlgLog::WriteRows(HANDLE file)
{
    const int columns = m_listLog.GetColumnCount();
    const int rows = m_listLog.GetItemCount();
    std::vector<std::string> cells(static_cast<size_t>(columns));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column)
            cells[static_cast<size_t>(column)] = m_listLog.GetItemText(row, column);
        const std::string line = tolvane::BuildLogLine(cells);
        DWORD written = 0;
        if (!::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
            return false;
        if (written != line.size()) {
            ::SetLastError(ERROR_DISK_FULL);
            return false;
        }
    }
    return true;
}
