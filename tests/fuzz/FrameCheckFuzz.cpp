// Random datagrams and settings through the frame checks. Besides the sanitizers'
// findings, a frame that passes must really satisfy every check.
#include "FrameCheck.h"
#include "HexFormat.h"
#include "IpAddress.h"
#include "ProfileInt.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string identity = TakeText(data, size);
    const std::string enable = TakeText(data, size);
    const std::string autoShutDown = TakeText(data, size);

    // An exact-size copy, so any read past the datagram is caught.
    std::vector<std::uint8_t> frame(data, data + size);
    const std::uint8_t* bytes = frame.empty() ? nullptr : frame.data();

    const FrameDecision d = CheckFrame(bytes, frame.size(), [&](SettingKey key) -> std::string {
        if (key == SettingKey::CentralID)
            return identity;
        if (key == SettingKey::Enable)
            return enable;
        return autoShutDown;
    });
    if (d.verdict == FrameVerdict::Accepted) {
        if (frame.size() < kMinFrameLength || !ChecksumMatches(bytes, frame.size()) || frame[4] != CMD_SHUTDOWN ||
            ParseProfileInt(enable.c_str()) != 1)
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

    const std::string dump = FormatHex(bytes, frame.size());
    if (dump.size() != frame.size() * 3)
        std::abort();
    const std::string text(frame.begin(), frame.end());
    ParseDottedAddress(text.c_str());
    ParseProfileInt(text.c_str());
    return 0;
}
