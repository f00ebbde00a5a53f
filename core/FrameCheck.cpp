#include "FrameCheck.h"

#include "IpAddress.h"
#include "LogTexts.h"
#include "SenderAllowList.h"
#include "TextFormat.h"

#include <cstdio>

namespace tolvane {

namespace {

std::string Format(const char* format, unsigned value)
{
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The configured identity's first ten bytes against the frame's; a shorter
// identity must be followed by a zero byte in the frame, and what comes after
// that zero is not compared.
bool IdentityMatches(const std::string& identity, const std::uint8_t* frameIdentity)
{
    for (std::size_t i = 0; i < kIdentityLength; ++i) {
        const std::uint8_t expected = i < identity.size() ? static_cast<std::uint8_t>(identity[i]) : 0;
        if (frameIdentity[i] != expected)
            return false;
        if (expected == 0)
            return true;
    }
    return true;
}

} // namespace

bool ChecksumMatches(const std::uint8_t* data, std::size_t length)
{
    if (data == nullptr || length < kMinFrameLength)
        return false;
    std::uint8_t sum = 0;
    for (std::size_t i = 4; i <= length - 3; ++i)
        sum = static_cast<std::uint8_t>(sum + data[i]);
    return sum == data[length - 2];
}

FrameDecision CheckChecksum(const std::uint8_t* data, std::size_t length)
{
    if (data == nullptr || length < kMinFrameLength)
        return {FrameVerdict::TooShort, Format(kTextTooShort, static_cast<unsigned>(length))};
    if (!ChecksumMatches(data, length))
        return {FrameVerdict::BadChecksum, kTextChecksumError};
    return {FrameVerdict::Accepted, {}};
}

FrameDecision CheckFrame(const std::uint8_t* data, std::size_t length, const SettingReader& readSetting)
{
    FrameDecision checksum = CheckChecksum(data, length);
    if (checksum.Rejected())
        return checksum;
    if (data[4] != CMD_SHUTDOWN)
        return {FrameVerdict::WrongCommand, Format(kTextWrongCommand, data[4])};
    // An empty identity would match a frame of ten zero bytes, which any
    // program on the network can send: an agent bound to no unit obeys none.
    const std::string identity = readSetting(SettingKey::CentralID);
    if (identity.empty())
        return {FrameVerdict::NoIdentity, kTextNoIdentity};
    if (!IdentityMatches(identity, data + kIdentityOffset))
        return {FrameVerdict::WrongIdentity, kTextWrongIdentity};
    if (!IsConsentGiven(readSetting(SettingKey::Enable)))
        return {FrameVerdict::NotEnabled, kTextNotEnabled};
    return {FrameVerdict::Accepted, {}};
}

FrameDecision CheckSender(const std::uint8_t (&octets)[4], const SettingReader& readSetting)
{
    const ParsedSenderList list = ParseSenderList(readSetting(SettingKey::AllowedSenders));
    if (!list.Ok())
        return {FrameVerdict::BadSenderList, FormatText(kTextBadSenderList, SenderListProblemText(list).c_str())};
    if (!list.Allows(octets))
        return {FrameVerdict::SenderNotAllowed, FormatText(kTextSenderNotAllowed, FormatSenderAddress(octets).c_str())};
    return {FrameVerdict::Accepted, {}};
}

FrameDecision CheckFrameFrom(const std::uint8_t (&octets)[4], const std::uint8_t* data, std::size_t length,
                             const SettingReader& readSetting)
{
    // The checksum first: it costs no settings read, so a flood of junk
    // never reads Config.ini once per datagram.
    FrameDecision checksum = CheckChecksum(data, length);
    if (checksum.Rejected())
        return checksum;
    FrameDecision sender = CheckSender(octets, readSetting);
    if (sender.Rejected())
        return sender;
    return CheckFrame(data, length, readSetting);
}

FrameDecision DecidePowerOff(const std::string& autoShutDown)
{
    if (PowersOffAtOnce(autoShutDown))
        return {FrameVerdict::PowerOffNow, kTextPowerOffNow};
    return {FrameVerdict::StartCountdown, kTextCountdownStart};
}

bool IsConsentGiven(const std::string& enable)
{
    return SwitchIsOn(SettingKey::Enable, enable);
}

bool PowersOffAtOnce(const std::string& autoShutDown)
{
    return SwitchIsOn(SettingKey::AutoShutDown, autoShutDown);
}

} // namespace tolvane
