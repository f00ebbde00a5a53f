/*
 * Gives the agent engine its Windows side: each frame goes into the engine, which calls back
 * through the overrides here to choose who asks, show the countdown and switch the computer off.
 * Survey requests take a separate path through m_survey, which gathers its facts from the
 * settings, the joined addresses and the engine's last command. Slow work leaves the calling
 * thread by way of short-lived threads that own a heap-allocated task. The frame in hand and the
 * last one acted on are shared between threads under m_commandLock, so that a power-off can name
 * its sender.
 */
#include "UdpSocketClient.h"

#include "AuditLog.h"
#include "EntryGuard.h"
#include "ResourceText.h"
#include "LogTexts.h"
#include "SettingsTable.h"
#include "ShutdownComputer.h"
#include "SystemError.h"
#include "TextFormat.h"
#include "UniqueHandle.h"
#include "resource.h"
#include "WakeReadinessReader.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <utility>

namespace tolvane {

namespace {

// One survey answer on its way: a short thread of its own waits out the
// delay and sends it from a socket of its own, so the receive thread never
// waits. The responder's rate limit bounds how many there are at once.
struct PendingAnswer {
    sockaddr_in to;
    std::vector<std::uint8_t> bytes;
    DWORD delayMs;
};

DWORD WINAPI SendAnswer(LPVOID context)
{
    // Taking ownership first frees the answer on every way out of the thread, a failed socket
    // included.
    const std::unique_ptr<PendingAnswer> answer(static_cast<PendingAnswer*>(context));
    GuardedCall([&answer] {
        ::Sleep(answer->delayMs);
        // The socket is never bound, so the system picks the local port at the first send.
        const UniqueSocket socket(::socket(AF_INET, SOCK_DGRAM, 0));
        if (socket)
            ::sendto(socket.Get(), reinterpret_cast<const char*>(answer->bytes.data()),
                     static_cast<int>(answer->bytes.size()), 0, reinterpret_cast<const sockaddr*>(&answer->to),
                     sizeof answer->to);
    });
    return 0;
}

std::string HostName()
{
    wchar_t name[256];
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, name, &size))
        return {};
    char utf8[512];
    // On success size excludes the terminating null, so neither the converted bytes nor the
    // returned string contain one. A failed conversion gives 0 and so an empty name.
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), utf8, sizeof utf8, nullptr, nullptr);
    return std::string(utf8, length > 0 ? static_cast<std::size_t>(length) : 0);
}

} // namespace

// The engine is given this object's own members as ports. They are declared before m_engine and
// therefore built before it; keep that order.
CUdpSocketClient::CUdpSocketClient(HWND hWndLog, HWND hWndOwner, AgentEngine::CancelRow cancelRow)
    : CUdpSocket(hWndLog, hWndOwner), m_engine(AgentPorts{m_settings, *this, *this, m_audit, *this, m_clock}, cancelRow)
{
}

CUdpSocketClient::CUdpSocketClient(LogChannel& log, HWND hWndOwner, AgentEngine::CancelRow cancelRow)
    : CUdpSocket(log, hWndOwner), m_engine(AgentPorts{m_settings, *this, *this, m_audit, *this, m_clock}, cancelRow)
{
}

int CUdpSocketClient::HandleFrame(DWORD senderAddress, const BYTE* data, int length)
{
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    {
        const std::lock_guard<std::mutex> lock(m_commandLock);
        // A length of zero or less is stored as an empty frame, which PowerOff reads as no frame
        // in hand.
        m_handling = Command{senderAddress, std::vector<BYTE>(data, data + size)};
    }
    // The lock is not held here: PowerOff takes the same non-recursive mutex and would deadlock if
    // the engine called it on this thread.
    const int result = m_engine.HandleFrame(senderAddress, data, size);
    const std::lock_guard<std::mutex> lock(m_commandLock);
    // Only a result of 0 replaces m_obeyed, so a rejected datagram or a copy arriving during a
    // countdown cannot change whom the later power-off names.
    if (result == 0)
        m_obeyed = std::move(m_handling);
    m_handling = Command{};
    return result;
}

void CUdpSocketClient::SettingsFailed(AuditEvent event, DWORD error)
{
    const UINT text =
        event == AuditEvent::SettingsWriteFailed ? IDS_AUDIT_SETTINGS_WRITE_FAILED : IDS_AUDIT_SETTINGS_READ_FAILED;
    const std::string details = FormatResource(text, {m_settings.Path(), SystemErrorText(error)});
    Audit().Record(event, details);
    LogText(details);
}

bool CUdpSocketClient::HandleSurvey(const sockaddr_in& sender, bool onArrivalNetwork, const BYTE* data, int length)
{
    const SurveyReply reply = m_survey.Handle(sender.sin_addr.s_addr, onArrivalNetwork, data,
                                              length > 0 ? static_cast<std::size_t>(length) : 0);
    if (reply.action == SurveyReply::Action::NotSurvey)
        return false;
    if (!reply.logText.empty())
        LogText(reply.logText);
    // True even when no answer is due: the datagram was a survey request and must not go on to the
    // frame checks.
    if (reply.action != SurveyReply::Action::Answer)
        return true;
    auto answer =
        std::make_unique<PendingAnswer>(PendingAnswer{sender, reply.bytes, static_cast<DWORD>(reply.delay.count())});
    const UniqueKernelHandle worker(::CreateThread(nullptr, 0, SendAnswer, answer.get(), 0, nullptr));
    // release only lets go of the pointer, so it does no harm if the thread has already sent and
    // freed the answer. With no thread the answer is freed here and dropped.
    if (worker)
        answer.release(); // the thread owns it now
    return true;
}

SurveyFacts CUdpSocketClient::Facts()
{
    SurveyFacts facts;
    facts.platform = SurveyPlatform::Windows;
    facts.role = Role();
    facts.listening = GetListenState().listening;
    // Must come before FillWakeFacts, which works from these addresses. They may be read on the
    // receive thread only, so Facts has to run there.
    facts.addresses = ListeningAddresses();
    FillWakeFacts(facts);
    facts.version = ProgramVersion();
    facts.host = HostName();
    facts.tray = TrayState();
    const AgentEngine::CommandRecord last = m_engine.LastCommand();
    facts.lastOutcome = last.outcome;
    if (last.outcome != SurveyOutcome::None) {
        // The engine's steady clock has no calendar time, so the command's age is taken off the
        // wall clock: a command 90 seconds old at time 1000000 is reported as 999910.
        const auto ago = std::chrono::duration_cast<std::chrono::seconds>(m_clock.Now() - last.at);
        facts.lastTime = static_cast<std::int64_t>(std::time(nullptr)) - ago.count();
    }
    facts.uptimeSeconds = static_cast<std::uint32_t>((::GetTickCount64() - m_startTick) / 1000);
    return facts;
}

void CUdpSocketClient::FillWakeFacts(SurveyFacts& facts)
{
    const SystemWakeSettings system{
        WakeReadinessReader::FastStartupOn(),
        SwitchIsOn(SettingKey::HybridShutdown, m_settings.Read(SettingKey::HybridShutdown))};
    facts.fastStartup = system.fastStartup ? SurveyToggle::On : SurveyToggle::Off;
    const std::vector<AdapterWake> found = WakeReadinessReader().Read(facts.addresses, system);
    for (const std::uint32_t address : facts.addresses) {
        SurveyAdapter adapter; // unknown when no adapter holds the address any more
        for (const AdapterWake& item : found) {
            if (std::find(item.addresses.begin(), item.addresses.end(), address) == item.addresses.end())
                continue;
            // The copy goes into an array of fixed size; a hardware address of another length
            // leaves the default in place.
            if (item.mac.size() == adapter.mac.size())
                std::copy(item.mac.begin(), item.mac.end(), adapter.mac.begin());
            adapter.name = item.friendlyName;
            FillSurveyWake(item.verdict, adapter);
            break;
        }
        // One entry per address, in the same order, so two addresses on one adapter give two
        // entries.
        facts.adapters.push_back(adapter);
    }
}

void CUdpSocketClient::CanAsk(std::function<void(AskAnswer)> answer)
{
    // Without sessions there is nobody to choose between, and the answer is given before this call
    // returns.
    answer(m_sessions ? ChooseAsker(*m_sessions) : AskAnswer{Asker::Here});
}

void CUdpSocketClient::Ask(std::uint32_t number)
{
    if (m_hWndOwner != nullptr && ::PostMessageA(m_hWndOwner, WM_SHUTDOWN_PROMPT, number, 0))
        return;
    // Read at once, before another system call can overwrite it. This point is also reached when
    // the owner window exists but the post failed.
    const DWORD error = m_hWndOwner != nullptr ? ::GetLastError() : ERROR_INVALID_WINDOW_HANDLE;
    if (m_promptRunner)
        m_promptRunner(number); // no window to hand it to: whoever runs it, here
    else
        m_engine.PromptFailed(number, SystemErrorText(error));
}

void CUdpSocketClient::RunAside(std::function<void()> work)
{
    auto task = std::make_unique<std::function<void()>>(std::move(work));
    // When no thread can be made the task is still held here, and the work runs on the caller's
    // thread rather than being lost.
    if (StartAside(task))
        return;
    (*task)();
}

bool CUdpSocketClient::StartAside(std::unique_ptr<std::function<void()>>& task)
{
    const UniqueKernelHandle worker(::CreateThread(nullptr, 0, AsideThread, task.get(), 0, nullptr));
    if (!worker)
        return false;
    // Empties the caller's pointer; on the failure path above it is left untouched, which RunAside
    // relies on.
    task.release(); // the thread owns it now
    return true;
}

void CUdpSocketClient::WatchPowerOff(std::function<void()> stillOn)
{
    // Read before the thread starts, so that the waiting task holds a plain number and does not
    // need this object for it.
    const DWORD deadline = PowerOffDeadlineMs();
    // Never on the caller's thread: the service's RunAside runs inline, and
    // its receiver must not wait a minute.
    auto task = std::make_unique<std::function<void()>>([deadline, stillOn = std::move(stillOn)] {
        ::Sleep(deadline);
        stillOn();
    });
    StartAside(task);
}

DWORD CUdpSocketClient::PowerOffDeadlineMs() const
{
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(kPowerOffDeadline).count());
}

DWORD WINAPI CUdpSocketClient::AsideThread(LPVOID work)
{
    const std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(work));
    // It must not end the process; the power-off has its own audit lines.
    GuardedCall([&task] { (*task)(); });
    return 0;
}

void CUdpSocketClient::PowerOff(std::function<void(const PowerOffResult&)> answered)
{
    Command command;
    {
        // The command is copied out so that the lock is free again before the shutdown call, and
        // HandleFrame is not held up by it.
        const std::lock_guard<std::mutex> lock(m_commandLock);
        command = !m_handling.frame.empty() ? m_handling : m_obeyed;
    }
    const bool hybrid = SwitchIsOn(SettingKey::HybridShutdown, m_settings.Read(SettingKey::HybridShutdown));
    ShutdownReports reports;
    reports.fullInstead = [this](DWORD why) {
        // exchange tests and sets in one step, so only the first power-off to fall back to a full
        // shutdown writes the notice, even with two threads here.
        if (m_hybridNoticeGiven.exchange(true))
            return;
        const std::string text = why == ERROR_OLD_WIN_VERSION ? std::string(kTextBeforeWindows8) : SystemErrorText(why);
        LogText(FormatText(kTextNoHybridShutdown, text.c_str()));
        Audit().RecordError(AuditEvent::PowerOffRefused, why, "InitiateShutdown SHUTDOWN_HYBRID");
    };
    reports.nextWay = [this](const char* way, DWORD error, const char* next, DWORD retryMs) {
        const std::string why = SystemErrorText(error);
        // A wait of 0 means the next way is tried; otherwise the same way is repeated, and the row
        // gives whole seconds, 2500 ms showing as 2.
        if (retryMs == 0)
            LogText(FormatText(kTextPowerOffNextWay, way, why.c_str(), next));
        else
            LogText(FormatText(kTextPowerOffRetry, way, why.c_str(), static_cast<unsigned>(retryMs / 1000)));
    };
    const DWORD error = ShutdownComputer(command.sender, command.frame, hybrid, reports);
    // The shutdown call answers at once, taken or refused.
    answered(error == 0 ? PowerOffResult{} : PowerOffResult{error, SystemErrorText(error)});
}

} // namespace tolvane
