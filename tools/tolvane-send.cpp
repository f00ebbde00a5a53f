// tolvane-send: sends the shutdown frame of a central-control unit, so a room
// can be tested without the device; with --survey it asks the room's agents
// instead and lists their answers.
#include "HexFormat.h"
#include "SendOptions.h"
#include "SurveyMessage.h"
#include "SurveyReport.h"
#include "UdpSender.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

// Copies of the request, so one lost datagram loses no agent; agents answer
// the first copy they get and drop the others by its nonce.
constexpr int kSurveyCopies = 3;
constexpr std::chrono::milliseconds kSurveyCopyGap{100};

int RunSurvey(const SendOptions& options)
{
    SurveyNonce nonce{};
    std::random_device random;
    for (std::size_t i = 0; i < nonce.size(); i += 4) {
        const unsigned value = random();
        for (std::size_t k = 0; k < 4; ++k)
            nonce[i + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
    const std::vector<std::uint8_t> request = EncodeSurveyRequest({nonce, options.surveyIdentity});
    SurveyReport report(nonce, options.surveyIdentity);

    UdpSender sender;
    std::string error;
    if (!sender.Open(options.ttl, error)) {
        std::fprintf(stderr, "tolvane-send: %s\n", error.c_str());
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(options.waitSeconds);
    int sent = 0;
    while (true) {
        const Clock::time_point now = Clock::now();
        if (sent < kSurveyCopies && now >= start + sent * kSurveyCopyGap) {
            if (!sender.SendTo(options.to, options.port, request, error)) {
                std::fprintf(stderr, "tolvane-send: %s (to %s:%u)\n", error.c_str(), options.to.c_str(), options.port);
                return 1;
            }
            ++sent;
            continue;
        }
        if (now >= end)
            break;
        const Clock::time_point until = sent < kSurveyCopies ? start + sent * kSurveyCopyGap : end;
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        std::vector<std::uint8_t> datagram;
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        if (sender.Receive(datagram, address, port, static_cast<int>(waitMs), error))
            report.Add(address, port, datagram.data(), datagram.size());
        else if (!error.empty())
            std::fprintf(stderr, "tolvane-send: %s\n", error.c_str());
    }

    if (options.json) {
        std::fputs(report.Json().c_str(), stdout);
    } else {
        std::printf("survey sent %d times to %s:%u, %zu bytes each; answers collected for %lu s\n", kSurveyCopies,
                    options.to.c_str(), options.port, request.size(), options.waitSeconds);
        if (report.Answered() != 0)
            std::fputs(report.Table().c_str(), stdout);
        std::printf("%s\n", report.Summary().c_str());
    }
    return 0;
}

} // namespace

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

    if (options.survey)
        return RunSurvey(options);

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
