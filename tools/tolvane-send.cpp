// tolvane-send: sends the shutdown frame of a central-control unit, so a room
// can be tested without the device.
#include "HexFormat.h"
#include "SendOptions.h"
#include "UdpSender.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;

int main(int argc, char** argv)
{
    const ParsedCommandLine command(ParseSendOptions(std::vector<std::string>(argv + 1, argv + argc)));
    if (!command.ok) {
        std::fprintf(stderr, "tolvane-send: %s\nTry 'tolvane-send --help'.\n", command.error.c_str());
        return 2;
    }
    const SendOptions& options = command.options;
    if (options.help) {
        std::fputs(SendUsage(), stdout);
        return 0;
    }

    const std::vector<std::uint8_t> frame = BuildFrame(ToFrameLayout(options));
    std::string hex = FormatHex(frame.data(), frame.size());
    if (!hex.empty())
        hex.pop_back();

    UdpSender sender;
    std::string error;
    if (!sender.Open(options.ttl, error)) {
        std::fprintf(stderr, "tolvane-send: %s\n", error.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (unsigned long i = 0; i < options.count; ++i) {
        if (i > 0 && (options.intervalMs > 0 || options.rate > 0))
            std::this_thread::sleep_until(start + SendDueTime(options, i));
        if (!sender.SendTo(options.to, options.port, frame, error)) {
            std::fprintf(stderr, "tolvane-send: %s (to %s:%u, after %lu sent)\n", error.c_str(), options.to.c_str(),
                         options.port, i);
            return 1;
        }
        if (i == 0) { // every copy is the same frame
            std::printf("sent %zu bytes to %s:%u: %s\n", frame.size(), options.to.c_str(), options.port, hex.c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
