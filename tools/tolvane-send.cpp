// tolvane-send: sends the shutdown frame of a central-control unit, so a room
// can be tested without the device; with --survey it asks the room's agents
// instead and lists their answers; with --wake it switches PCs on.
#include "HexFormat.h"
#include "SendOptions.h"
#include "SurveyMessage.h"
#include "SurveyReport.h"
#include "UdpSender.h"
#include "WakePacket.h"

#include <chrono>
#include <cstdio>
#include <memory>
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
    // Each copy in every version of the form, newest first: see SurveyMessage.h.
    const std::vector<std::vector<std::uint8_t>> requests = EncodeSurveyRequests({nonce, options.surveyIdentity});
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
            for (const std::vector<std::uint8_t>& request : requests)
                if (!sender.SendTo(options.to, options.port, request, error)) {
                    std::fprintf(stderr, "tolvane-send: %s (to %s:%u)\n", error.c_str(), options.to.c_str(),
                                 options.port);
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
        std::printf("survey sent %d times to %s:%u, %zu and %zu bytes; answers collected for %lu s\n", kSurveyCopies,
                    options.to.c_str(), options.port, requests[0].size(), requests[1].size(), options.waitSeconds);
        if (report.Answered() != 0)
            std::fputs(report.Table().c_str(), stdout);
        std::printf("%s\n", report.Summary().c_str());
    }
    return 0;
}

// A switched-off adapter hears only its own segment, and a sleeping PC has
// no address a router could find: every copy goes out as a broadcast, on
// every interface, a few times in case one is lost.
constexpr int kWakeCopies = 3;
constexpr std::chrono::milliseconds kWakeCopyGap{100};

struct WakeRoute {
    std::string interfaceName; // empty: as the routing table says
    std::unique_ptr<UdpSender> socket;
    std::vector<std::string> destinations;
};

int RunWake(const SendOptions& options)
{
    std::vector<WakeRoute> routes;
    std::string error;
    if (!options.to.empty()) {
        routes.push_back({"", std::make_unique<UdpSender>(), {options.to}});
        if (!routes.back().socket->Open(options.ttl, error) ||
            !routes.back().socket->BindForBroadcast("0.0.0.0", error)) {
            std::fprintf(stderr, "tolvane-send: %s\n", error.c_str());
            return 1;
        }
    } else {
        const std::vector<LocalNetwork> networks = ListLocalNetworks(error);
        if (!error.empty()) {
            std::fprintf(stderr, "tolvane-send: %s\n", error.c_str());
            return 1;
        }
        for (const LocalNetwork& network : networks) {
            WakeRoute route{
                network.interfaceName, std::make_unique<UdpSender>(), {network.broadcast, "255.255.255.255"}};
            // One socket per address: the limited broadcast leaves by the
            // interface of the address it was sent from.
            if (!route.socket->Open(options.ttl, error) || !route.socket->BindForBroadcast(network.address, error)) {
                std::fprintf(stderr, "tolvane-send: %s: %s (skipped)\n", network.interfaceName.c_str(), error.c_str());
                continue;
            }
            routes.push_back(std::move(route));
        }
        if (routes.empty()) {
            std::fprintf(stderr, "tolvane-send: no network to wake on: no interface is up with an IPv4 broadcast "
                                 "address\n");
            return 1;
        }
    }

    std::string where;
    for (const WakeRoute& route : routes) {
        where += where.empty() ? "" : "; ";
        where += route.interfaceName.empty() ? std::string() : route.interfaceName + " ";
        for (std::size_t i = 0; i < route.destinations.size(); ++i)
            where += (i ? " " : "") + route.destinations[i];
    }
    std::printf("wake-up packets, %d times each, UDP port %u: %s\n", kWakeCopies, options.port, where.c_str());

    unsigned long sent = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int copy = 0; copy < kWakeCopies; ++copy) {
        std::this_thread::sleep_until(start + copy * kWakeCopyGap);
        for (const MacAddress& mac : options.macs) {
            const std::vector<std::uint8_t> packet = BuildMagicPacket(mac);
            for (const WakeRoute& route : routes)
                for (const std::string& to : route.destinations) {
                    if (route.socket->SendTo(to, options.port, packet, error))
                        ++sent;
                    else if (copy == 0)
                        std::fprintf(stderr, "tolvane-send: %s (to %s%s%s)\n", error.c_str(), to.c_str(),
                                     route.interfaceName.empty() ? "" : " on ", route.interfaceName.c_str());
                }
        }
    }
    if (sent == 0)
        return 1;
    for (const MacAddress& mac : options.macs)
        std::printf("sent for %s\n", FormatMacAddress(mac).c_str());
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
    if (options.wake)
        return RunWake(options);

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
