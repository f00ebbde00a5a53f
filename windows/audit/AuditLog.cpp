#include "AuditLog.h"

#include "AuditRotation.h"
#include "Config.h"
#include "EventLogReporter.h"
#include "ExePath.h"
#include "IpAddress.h"
#include "LogEntry.h"
#include "ResourceText.h"
#include "Settings.h"
#include "SystemError.h"
#include "UniqueHandle.h"
#include "resource.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace tolvane {

namespace {

constexpr char kFileName[] = "Tolvane.log";
constexpr std::size_t kMaxPendingNotices = 16;

std::string SenderText(DWORD sender)
{
    std::uint8_t octets[4];
    std::memcpy(octets, &sender, sizeof octets);
    return FormatSenderAddress(octets);
}

HANDLE OpenForAppend(const std::string& path)
{
    // Shared, so that an admin can read the file while the agent runs.
    return ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

CAuditLog::CAuditLog(std::string path, std::uint64_t cap, const EventLogReporter* reporter)
    : m_path(std::move(path)), m_cap(cap), m_reporter(reporter)
{
}

void CAuditLog::SetLogWindow(HWND hWndLog)
{
    std::vector<std::string> notices;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_hWndLog = hWndLog;
        if (hWndLog != nullptr)
            notices.swap(m_pendingNotices);
    }
    Notify(notices);
}

void CAuditLog::Record(AuditEvent event, const std::string& details)
{
    Submit(AuditRecord{std::time(nullptr), event, {}, {}, details});
}

void CAuditLog::RecordFrame(AuditEvent event, DWORD sender, const BYTE* data, int length, const std::string& details)
{
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    Submit(AuditRecord{std::time(nullptr), event, SenderText(sender), FrameIdentityText(data, size), details});
}

void CAuditLog::RecordRefused(int verdict, DWORD sender, const BYTE* data, int length, const std::string& verdictText)
{
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    std::vector<std::string> notices;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        const auto summary = m_refusals.Offer(SenderText(sender), verdict, FrameIdentityText(data, size), verdictText,
                                              ::GetTickCount64());
        if (summary)
            notices = Append({RefusalRecord(*summary)}, false);
    }
    Notify(notices);
}

void CAuditLog::RecordError(AuditEvent event, DWORD error, const std::string& what)
{
    Record(event, FormatResource(IDS_AUDIT_ERROR, {what, error, SystemErrorText(error)}));
}

void CAuditLog::RecordStart()
{
    Record(AuditEvent::Started, FormatResource(IDS_AUDIT_STARTED, {ProgramVersion(), m_path, std::to_string(m_cap)}));
}

void CAuditLog::RecordListen(const char* port, const char* group, DWORD error)
{
    const std::string where =
        FormatResource(IDS_AUDIT_LISTEN, {port != nullptr ? port : "", group != nullptr ? group : ""});
    if (error == 0)
        Record(AuditEvent::Listening, where);
    else
        RecordError(AuditEvent::ListenFailed, error, where);
}

void CAuditLog::RecordPowerOff(DWORD reason, DWORD sender, const BYTE* data, int length)
{
    const std::string details = FormatResource(IDS_AUDIT_POWER_OFF, {reason});
    if (sender == 0 && length <= 0)
        Record(AuditEvent::PowerOff, details);
    else
        RecordFrame(AuditEvent::PowerOff, sender, data, length, details);
}

void CAuditLog::RecordSettingsSaved(const SettingValues& before)
{
    const std::string changes = DescribeSettingChanges(before, ReadFormSettings());
    Record(AuditEvent::SettingsSaved, changes.empty() ? LoadText(IDS_AUDIT_NO_CHANGE) : changes);
}

void CAuditLog::WriteDueRefusals()
{
    std::vector<std::string> notices;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        std::vector<AuditRecord> records;
        for (const auto& summary : m_refusals.TakeDue(::GetTickCount64()))
            records.push_back(RefusalRecord(summary));
        // Also a retry for lines held while the file could not be written.
        if (!records.empty() || !m_backlog.Empty())
            notices = Append(records, false);
    }
    Notify(notices);
}

void CAuditLog::Submit(const AuditRecord& record)
{
    const bool closing = record.event == AuditEvent::PowerOff || record.event == AuditEvent::Exited;
    std::vector<std::string> notices;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        std::vector<AuditRecord> records;
        if (closing) {
            for (const auto& summary : m_refusals.TakeAll(::GetTickCount64()))
                records.push_back(RefusalRecord(summary));
        }
        records.push_back(record);
        notices = Append(records, record.event == AuditEvent::PowerOff);
    }
    if (m_reporter != nullptr)
        m_reporter->Report(record.event, record.sender, record.identity, record.details);
    Notify(notices);
}

AuditRecord CAuditLog::RefusalRecord(const RefusalCoalescer::Summary& summary) const
{
    const std::string sender = summary.key.sender.empty() ? LoadText(IDS_AUDIT_OTHER_SENDERS) : summary.key.sender;
    return AuditRecord{std::time(nullptr), AuditEvent::Refused, sender, summary.identity,
                       FormatResource(IDS_AUDIT_REFUSED_COUNT, {summary.details, std::to_string(summary.count)})};
}

std::vector<std::string> CAuditLog::Append(const std::vector<AuditRecord>& records, bool flush)
{
    std::vector<std::string> notices;
    if (!m_bFileWriting)
        return notices;
    std::vector<std::string> lines;
    for (const auto& record : records)
        lines.push_back(BuildAuditLine(record));
    std::string restored;
    const AuditBacklog::Result result = m_backlog.Write(
        lines, flush, [this](std::deque<std::string>& held, bool flushNow) { return WriteLines(held, flushNow); },
        [this, &restored](std::size_t held, std::uint64_t lost) {
            // The end of the outage: a row, and a line right after the ones it held.
            restored = FormatResource(IDS_AUDIT_FILE_RESTORED, {m_path, std::to_string(held), std::to_string(lost)});
            return BuildAuditLine(AuditRecord{std::time(nullptr), AuditEvent::AuditFileRestored, {}, {}, restored});
        });
    if (result.outageEnded)
        notices.push_back(restored);
    if (result.outageBegan) {
        const std::string notice = FormatResource(IDS_AUDIT_FILE_FAILED, {m_path, SystemErrorText(result.error)});
        if (m_reporter != nullptr)
            m_reporter->Report(AuditEvent::AuditFileFailed, {}, {}, notice);
        notices.push_back(notice);
    }
    if (m_hWndLog == nullptr) {
        // The service has no log window ever: keep only the newest few.
        m_pendingNotices.insert(m_pendingNotices.end(), notices.begin(), notices.end());
        if (m_pendingNotices.size() > kMaxPendingNotices)
            m_pendingNotices.erase(m_pendingNotices.begin(),
                                   m_pendingNotices.end() - static_cast<std::ptrdiff_t>(kMaxPendingNotices));
        notices.clear();
    }
    return notices;
}

DWORD CAuditLog::WriteLines(std::deque<std::string>& lines, bool flush)
{
    UniqueFile file(OpenForAppend(m_path));
    DWORD error = file ? ERROR_SUCCESS : ::GetLastError();
    LARGE_INTEGER size{};
    if (file && !::GetFileSizeEx(file.Get(), &size))
        error = ::GetLastError();
    // Every line of the batch counts toward the cap, not only the file's size
    // when it was opened.
    std::uint64_t fileSize = static_cast<std::uint64_t>(size.QuadPart);
    while (error == ERROR_SUCCESS && !lines.empty()) {
        const std::string& line = lines.front();
        if (ShouldRotate(fileSize, line.size(), m_cap)) {
            file.Reset();
            // When the old file cannot be replaced (an admin has it open without
            // sharing), the lines go on into the full one rather than nowhere.
            if (::MoveFileExA(m_path.c_str(), (m_path + ".1").c_str(), MOVEFILE_REPLACE_EXISTING))
                fileSize = 0;
            file.Reset(OpenForAppend(m_path));
            if (!file) {
                error = ::GetLastError();
                break;
            }
        }
        LARGE_INTEGER end{};
        DWORD written = 0;
        if (!::SetFilePointerEx(file.Get(), end, nullptr, FILE_END) ||
            !::WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
            error = ::GetLastError();
            break;
        }
        fileSize += written;
        lines.pop_front();
    }
    if (error == ERROR_SUCCESS && flush)
        ::FlushFileBuffers(file.Get());
    return error;
}

void CAuditLog::Notify(const std::vector<std::string>& notices)
{
    HWND target = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        target = m_hWndLog;
    }
    if (target == nullptr)
        return;
    for (const std::string& notice : notices) {
        const auto length = CapLogLength(static_cast<std::uint32_t>(notice.size()));
        ::SendMessageA(target, WM_LOG_ENTRY, reinterpret_cast<WPARAM>(notice.c_str()), PackLogParam(length, 0));
    }
}

std::string ProgramVersion()
{
    const std::string exe = ExePath();
    const char* path = exe.c_str();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
    std::string block(size, '\0');
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (size == 0 || !::GetFileVersionInfoA(path, 0, size, block.data()) ||
        !::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &infoSize) || info == nullptr)
        return "?";
    char version[64];
    std::snprintf(version, sizeof version, "%u.%u.%u.%u", HIWORD(info->dwProductVersionMS),
                  LOWORD(info->dwProductVersionMS), HIWORD(info->dwProductVersionLS), LOWORD(info->dwProductVersionLS));
    return version;
}

CAuditLog& Audit()
{
    static CAuditLog* const log = [] {
        // Beside Config.ini; with no such path, none at all: the file cannot
        // be opened and the trail says so, rather than land in another folder.
        std::string path = ConfigFilePath();
        if (!path.empty())
            path = path.substr(0, path.find_last_of('\\') + 1) + kFileName;
        const std::string cap = ReadSetting(SettingKey::AuditMaxBytes);
        return new CAuditLog(path, AuditCapFromSetting(cap.c_str()), new EventLogReporter);
    }();
    return *log;
}

SettingValues ReadFormSettings()
{
    // The form shows the keys of SYSTEM, and only those.
    SettingValues values;
    for (const SettingRow& row : SettingRows())
        if (std::strcmp(row.section, SECTION_SYSTEM) == 0)
            values.emplace_back(row.key, ReadSetting(row.id));
    return values;
}

} // namespace tolvane
