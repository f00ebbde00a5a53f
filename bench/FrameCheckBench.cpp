// Prints what the frame checks cost per datagram on this machine. --short
// runs a few hundred frames once, so that the test command sees it run.
#include "FrameBuilder.h"
#include "FrameCheck.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

double NanosPerFrame(const std::vector<std::uint8_t>& frame, const SettingReader& reader, bool quick)
{
    const int rounds = quick ? 1 : 5;
    const long iterations = quick ? 300 : 2'000'000;
    std::vector<double> results;
    volatile int sink = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < iterations; ++i)
            sink = sink + static_cast<int>(CheckFrame(frame.data(), frame.size(), reader).verdict);
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        results.push_back(elapsed.count() / iterations);
    }
    std::sort(results.begin(), results.end());
    return results[rounds / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    if (argc > 1 && !quick) {
        std::fprintf(stderr, "usage: frame_check_bench [--short]\n");
        return 2;
    }
    // The settings file is read through the system on Windows; here a fixed
    // reader isolates the cost of the checks themselves.
    const SettingReader reader = [](SettingKey key) -> std::string {
        if (key == SettingKey::CentralID)
            return "12345";
        return "1";
    };
    struct Case {
        const char* name;
        FrameLayout layout;
    } cases[] = {
        {"accepted, 17 bytes", {"12345", 0x24, 0, {}, false}},
        {"bad checksum, 17 bytes", {"12345", 0x24, 0, {}, true}},
        {"other identity, 17 bytes", {"54321", 0x24, 0, {}, false}},
        {"accepted, 1024 bytes", {"12345", 0x24, 0, 1024, false}},
    };
    for (const auto& c : cases)
        std::printf("frame check, %-26s %8.1f ns/frame\n", c.name, NanosPerFrame(BuildFrame(c.layout), reader, quick));
    return 0;
}
