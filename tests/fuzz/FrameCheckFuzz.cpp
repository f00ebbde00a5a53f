// Random datagrams and settings through the frame checks, and through the
// engine with faked ports. Besides the sanitizers' findings, a frame that
// passes must really satisfy every check, its sender included, and the engine
// must store CentralIP and power off exactly when the checks and the prompt's
// outcome say so. The datagram's bytes also go through the sender-list parser,
// whose written form must read back as itself.
#include "AgentEngine.h"
#include "FrameCheck.h"
#include "HexFormat.h"
#include "IpAddress.h"
#include "ProfileInt.h"
#include "SenderAllowList.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// Takes a settings text of up to 12 bytes off the front of the input.
std::string TakeText(const std::uint8_t*& data, std::size_t& size)
{
    if (size == 0)
        return {};
    std::size_t n = data[0] % 13;
    ++data;
    --size;
    if (n > size)
        n = size;
    std::string text(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return text.substr(0, text.find('\0')); // a profile value ends at its first zero
}

// Every port of the engine, counting what it is asked to do.
struct Room : SettingsStore, PromptHost, PowerOffSwitch, AuditSink, LogSink, SteadyClock {
    std::string identity, enable, autoShutDown, allowedSenders;
    int centralIpWrites = 0;
    int powerOffs = 0;
    std::uint32_t asked = 0;

    std::string Read(SettingKey key) override
    {
        if (key == SettingKey::CentralID)
            return identity;
        if (key == SettingKey::Enable)
            return enable;
        if (key == SettingKey::AllowedSenders)
            return allowedSenders;
        return key == SettingKey::AutoShutDown ? autoShutDown : std::string();
    }
    void Write(SettingKey key, const std::string&) override { centralIpWrites += key == SettingKey::CentralIP; }
    void CanAsk(std::function<void(AskAnswer)> answer) override { answer({}); }
    void Ask(std::uint32_t number) override { asked = number; }
    void PowerOff(std::function<void(const PowerOffResult&)> answered) override
    {
        ++powerOffs;
        answered({});
    }
    void WatchPowerOff(std::function<void()>) override {} // the deadline never comes in a run
    void Record(AuditEvent, const std::string&) override {}
    void RecordFrame(AuditEvent, std::uint32_t, const std::uint8_t*, std::size_t, const std::string&) override {}
    void RecordRefused(int, std::uint32_t, const std::uint8_t*, std::size_t, const std::string&) override {}
    void LogText(const std::string&) override {}
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::time_point{}; }
};

void DriveEngine(const std::string& identity, const std::string& enable, const std::string& autoShutDown,
                 const std::string& allowedSenders, const std::vector<std::uint8_t>& frame, bool accepted)
{
    Room room;
    room.identity = identity;
    room.enable = enable;
    room.autoShutDown = autoShutDown;
    room.allowedSenders = allowedSenders;
    AgentEngine engine(AgentPorts{room, room, room, room, room, room}, AgentEngine::CancelRow::Written);
    const int result = engine.HandleFrame(0x0100007F, frame.empty() ? nullptr : frame.data(), frame.size());
    if ((result == 0) != accepted || room.centralIpWrites != (accepted ? 1 : 0))
        std::abort();
    const bool atOnce = accepted && PowersOffAtOnce(autoShutDown);
    if ((room.asked != 0) != (accepted && !atOnce))
        std::abort();
    const auto outcome = static_cast<PromptOutcome>(frame.size() % 4);
    if (room.asked != 0 && !engine.PromptEnded(room.asked, outcome))
        std::abort();
    const bool expected = atOnce || (room.asked != 0 && outcome != PromptOutcome::Cancelled);
    if (room.powerOffs != (expected ? 1 : 0) || engine.PromptEnded(room.asked, outcome))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string identity = TakeText(data, size);
    const std::string enable = TakeText(data, size);
    const std::string autoShutDown = TakeText(data, size);
    const std::string allowedSenders = TakeText(data, size);

    // An exact-size copy, so any read past the datagram is caught.
    std::vector<std::uint8_t> frame(data, data + size);
    const std::uint8_t* bytes = frame.empty() ? nullptr : frame.data();

    // The engine's sender below: 127.0.0.1.
    const std::uint8_t sender[4] = {127, 0, 0, 1};
    const FrameDecision d = CheckFrameFrom(sender, bytes, frame.size(), [&](SettingKey key) -> std::string {
        if (key == SettingKey::CentralID)
            return identity;
        if (key == SettingKey::Enable)
            return enable;
        if (key == SettingKey::AllowedSenders)
            return allowedSenders;
        return autoShutDown;
    });
    // The sender is judged only for a whole frame with a right checksum.
    const bool whole = frame.size() >= kMinFrameLength && ChecksumMatches(bytes, frame.size());
    const ParsedSenderList list = ParseSenderList(allowedSenders);
    if ((d.verdict == FrameVerdict::BadSenderList) != (whole && !list.Ok()) ||
        (d.verdict == FrameVerdict::SenderNotAllowed) != (whole && list.Ok() && !list.Allows(sender)))
        std::abort();
    if (d.verdict == FrameVerdict::Accepted) {
        if (identity.empty() || frame.size() < kMinFrameLength || !ChecksumMatches(bytes, frame.size()) ||
            frame[4] != CMD_SHUTDOWN || ParseProfileInt(enable.c_str()) != 1)
            std::abort();
        for (std::size_t i = 0; i < kIdentityLength && i <= identity.size(); ++i) {
            const std::uint8_t want = i < identity.size() ? static_cast<std::uint8_t>(identity[i]) : 0;
            if (frame[kIdentityOffset + i] != want)
                std::abort();
            if (want == 0)
                break;
        }
    } else if (d.logText.empty() || d.logText.size() > 512) {
        std::abort();
    }
    DecidePowerOff(autoShutDown);
    DriveEngine(identity, enable, autoShutDown, allowedSenders, frame, d.verdict == FrameVerdict::Accepted);

    const std::string dump = FormatHex(bytes, frame.size());
    if (dump.size() != frame.size() * 3)
        std::abort();
    const std::string text(frame.begin(), frame.end());
    ParseDottedAddress(text.c_str());
    const ParsedSenderList parsed = ParseSenderList(text);
    if (parsed.Ok() && ParseSenderList(parsed.Canonical()).Canonical() != parsed.Canonical())
        std::abort();
    if (!parsed.Ok() && SenderListProblemText(parsed).empty())
        std::abort();
    ParseProfileInt(text.c_str());
    return 0;
}
