#include "UdpSocketClient.h"

#include "AuditLog.h"
#include "Config.h"
#include "DlgShutDown.h"
#include "FrameCheck.h"
#include "IpAddress.h"
#include "ShutdownComputer.h"

#include <cstring>

namespace tolvane {

namespace {

// SYSTEM is read afresh for every frame: a change saved in the settings
// window applies to the next one.
std::string ReadSystemValue(const char* key)
{
    char value[CONFIG_VALUE_SIZE] = "";
    return GetConfigString(key, value, SECTION_SYSTEM);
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
    SetConfigString(FormatSenderAddress(octets).c_str(), "CentralIP");

    const FrameDecision action = DecidePowerOff(ReadSystemValue("AutoShutDown"));
    LogText(action.logText);
    Audit().RecordFrame(AuditEvent::CommandAccepted, senderAddress, data, length, action.logText);
    if (action.verdict == FrameVerdict::PowerOffNow) {
        ShutdownComputer();
    } else {
        // A top-level window with its own message loop on this thread; datagrams
        // arriving meanwhile wait in the socket.
        CDlgShutDown prompt;
        const bool confirmed = prompt.DoModal(nullptr) == IDOK;
        Audit().RecordFrame(PromptOutcomeEvent(confirmed, prompt.RanOut()), senderAddress, data, length);
        if (confirmed)
            ShutdownComputer();
    }
    return 0;
}

} // namespace tolvane
