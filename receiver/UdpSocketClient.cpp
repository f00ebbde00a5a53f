#include "UdpSocketClient.h"

#include "AuditLog.h"
#include "DlgShutDown.h"
#include "FrameCheck.h"
#include "IpAddress.h"
#include "LogTexts.h"
#include "Settings.h"
#include "ShutdownComputer.h"
#include "SystemError.h"
#include "TextFormat.h"

#include <cstring>

namespace tolvane {

namespace {

// SYSTEM is read afresh for every frame: a change saved in the settings
// window applies to the next one.
std::string ReadSystemValue(SettingKey key)
{
    return ReadSetting(key);
}

} // namespace

int CUdpSocketClient::HandleFrame(DWORD senderAddress, const BYTE* data, int length)
{
    const FrameDecision verdict = CheckFrame(data, length > 0 ? static_cast<std::size_t>(length) : 0, ReadSystemValue);
    if (verdict.Rejected()) {
        LogText(verdict.logText);
        Audit().RecordRefused(static_cast<int>(verdict.verdict), senderAddress, data, length, verdict.logText);
        return -1;
    }

    // Stored before the decision, so it stays even if the prompt is cancelled.
    std::uint8_t octets[4];
    std::memcpy(octets, &senderAddress, sizeof octets);
    WriteSetting(SettingKey::CentralIP, FormatSenderAddress(octets));

    const FrameDecision action = DecidePowerOff(ReadSystemValue(SettingKey::AutoShutDown));
    if (action.verdict == FrameVerdict::PowerOffNow) {
        LogText(action.logText);
        Audit().RecordFrame(AuditEvent::CommandAccepted, senderAddress, data, length, action.logText);
        PowerOff(); // here and now: no window stands in the way
        return 0;
    }

    if (!CanPrompt()) {
        LogText(kTextNobodyLoggedOn);
        Audit().RecordFrame(AuditEvent::CommandAccepted, senderAddress, data, length, kTextNobodyLoggedOn);
        PowerOff();
        return 0;
    }

    switch (m_promptGate.Request(PromptGate::Clock::now())) {
    case PromptGate::Decision::AlreadyOpen:
        LogText(kTextAlreadyCountingDown);
        Audit().RecordFrame(AuditEvent::CopyIgnored, senderAddress, data, length, kTextAlreadyCountingDown);
        return -1;
    case PromptGate::Decision::CopyOfCancelled:
        LogText(kTextCopyOfCancelled);
        Audit().RecordFrame(AuditEvent::CopyIgnored, senderAddress, data, length, kTextCopyOfCancelled);
        return -1;
    case PromptGate::Decision::OpenPrompt:
        break;
    }
    LogText(action.logText);
    Audit().RecordFrame(AuditEvent::CommandAccepted, senderAddress, data, length, action.logText);
    // Only this thread writes them, and only while no prompt is open or asked for.
    m_promptSender = senderAddress;
    m_promptFrame.assign(data, data + (length > 0 ? length : 0));
    StartPrompt();
    return 0;
}

void CUdpSocketClient::StartPrompt()
{
    // The prompt belongs to the user-interface thread; this thread goes back
    // to the socket at once, so nothing waits there while the user decides.
    if (m_hWndOwner == nullptr || !::PostMessageA(m_hWndOwner, WM_SHUTDOWN_PROMPT, 0, 0))
        RunPrompt(); // no window to hand it to: a modal prompt of its own, here
}

void CUdpSocketClient::RunPrompt()
{
    CDlgShutDown prompt;
    prompt.OnDecided([this](CDlgShutDown::Outcome outcome) { PromptDecided(outcome); });
    m_pPrompt = &prompt;
    const INT_PTR result = prompt.DoModal(nullptr);
    const DWORD error = ::GetLastError();
    m_pPrompt = nullptr;
    if (result == -1)
        PromptFailed(error);
    else
        prompt.Decide(CDlgShutDown::Outcome::Cancelled); // the loop ended undecided: the program is ending
}

void CUdpSocketClient::CancelPrompt()
{
    if (m_pPrompt != nullptr)
        m_pPrompt->Decide(CDlgShutDown::Outcome::Cancelled);
}

void CUdpSocketClient::PromptDecided(CDlgShutDown::Outcome outcome)
{
    const bool cancelled = outcome == CDlgShutDown::Outcome::Cancelled;
    Audit().RecordFrame(PromptOutcomeEvent(!cancelled, outcome == CDlgShutDown::Outcome::RanOut), m_promptSender,
                        m_promptFrame.data(), static_cast<int>(m_promptFrame.size()));
    m_promptGate.Closed(cancelled, PromptGate::Clock::now());
    if (!cancelled)
        PowerOffAside();
}

void CUdpSocketClient::PromptFailed(DWORD error)
{
    m_promptGate.Closed(false, PromptGate::Clock::now());
    LogText(FormatText(kTextPromptFailed, SystemErrorText(error).c_str()));
}

void CUdpSocketClient::CarryOutServicePrompt(CDlgShutDown::Outcome outcome)
{
    const bool cancelled = outcome == CDlgShutDown::Outcome::Cancelled;
    LogText(kTextServiceGonePromptCarriedOut);
    if (cancelled)
        LogText(kTextPromptCancelled);
    Audit().Record(PromptOutcomeEvent(!cancelled, outcome == CDlgShutDown::Outcome::RanOut),
                   kTextServiceGonePromptCarriedOut);
    if (!cancelled)
        PowerOffAside();
}

void CUdpSocketClient::PowerOff()
{
    const DWORD error = ShutdownComputer(Caller());
    if (error != 0)
        LogText(FormatText(kTextPowerOffRefused, SystemErrorText(error).c_str()));
}

void CUdpSocketClient::PowerOffAside()
{
    const UniqueKernelHandle worker(::CreateThread(nullptr, 0, PowerOffThread, this, 0, nullptr));
    if (!worker)
        PowerOff();
}

DWORD WINAPI CUdpSocketClient::PowerOffThread(LPVOID receiver)
{
    static_cast<CUdpSocketClient*>(receiver)->PowerOff();
    return 0;
}

} // namespace tolvane
