// tolvane-send: sends the shutdown frame of a central-control unit, so a room
// can be tested without the device; with --survey it asks the room's agents
// instead and lists their answers; with --wake it switches PCs on.
#include "HexFormat.h"
#include "SendOptions.h"
#include "SurveyMessage.h"
#include "SurveyReport.h"
#include "RoomFile.h"
#include "UdpSender.h"
#include "WakePacket.h"
#include "WakeReport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

using Clock = std::chrono::steady_clock;

// One socket and where it sends from.
struct Route {
    std::string interfaceName; // empty: as the routing table says
    std::string address;       // the local address it is bound to, or empty
    std::unique_ptr<UdpSender> socket;
    std::vector<std::string> destinations; // for wake-up packets
};

bool IsMulticast(const std::string& dotted)
{
    const int first = std::atoi(dotted.c_str());
    return first >= 224 && first <= 239;
}

std::string Describe(const std::vector<Route>& routes)
{
    std::string text;
    for (const Route& route : routes)
        if (!route.address.empty())
            text += (text.empty() ? "" : ", ") + route.interfaceName + " " + route.address;
    return text;
}

// The sockets a frame or a survey leaves by. A multicast goes out of every
// interface that can carry it (a PC with a VPN or a virtual switch has
// several, and the routing table picks only one), or out of the one
// --interface names; anything else, and a PC with no such interface, as
// the routing table says.
bool OpenRoutes(const SendOptions& options, std::vector<Route>& routes)
{
    std::string error;
    const std::vector<LocalNetwork> networks = ListLocalNetworks(error);
    auto open = [&options, &routes](const std::string& name, const std::string& address, std::string& error) {
        Route route{name, address, std::make_unique<UdpSender>(), {}};
        if (!route.socket->Open(options.ttl, error) ||
            (!address.empty() && !route.socket->UseInterface(address, error)))
            return false;
        routes.push_back(std::move(route));
        return true;
    };
    if (!options.interfaceAddress.empty()) {
        std::string name = "interface";
        for (const LocalNetwork& network : networks)
            if (network.address == options.interfaceAddress)
                name = network.interfaceName;
        if (!open(name, options.interfaceAddress, error)) {
            std::fprintf(stderr, "tolvane-send: --interface %s: %s\n", options.interfaceAddress.c_str(), error.c_str());
            return false;
        }
        return true;
    }
    // One copy per interface, from its first address: an interface with two
    // addresses would otherwise carry each datagram twice, and each copy is
    // a command of its own to the agents.
    std::vector<std::string> used;
    if (IsMulticast(options.to))
        for (const LocalNetwork& network : networks) {
            if (std::find(used.begin(), used.end(), network.interfaceName) != used.end())
                continue;
            used.push_back(network.interfaceName);
            if (!open(network.interfaceName, network.address, error))
                std::fprintf(stderr, "tolvane-send: %s %s: %s (skipped)\n", network.interfaceName.c_str(),
                             network.address.c_str(), error.c_str());
        }
    if (routes.empty() && !open("", "", error)) {
        std::fprintf(stderr, "tolvane-send: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Sends data to address:port out of every route; says why a route failed
// the first time it does. False when it went out of none.
bool SendOutOfEvery(std::vector<Route>& routes, const std::string& to, unsigned port,
                    const std::vector<std::uint8_t>& data, std::vector<bool>& failedBefore)
{
    failedBefore.resize(routes.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        std::string error;
        if (routes[i].socket->SendTo(to, port, data, error)) {
            any = true;
        } else if (!failedBefore[i]) {
            failedBefore[i] = true;
            std::fprintf(stderr, "tolvane-send: %s (to %s:%u%s%s)\n", error.c_str(), to.c_str(), port,
                         routes[i].address.empty() ? "" : " from ", routes[i].address.c_str());
        }
    }
    return any;
}

// Copies of the request, so one lost datagram loses no agent; agents answer
// the first copy they get and drop the others by its nonce.
constexpr int kSurveyCopies = 3;
constexpr std::chrono::milliseconds kSurveyCopyGap{100};

SurveyNonce NewNonce()
{
    SurveyNonce nonce{};
    std::random_device random;
    for (std::size_t i = 0; i < nonce.size(); i += 4) {
        const unsigned value = random();
        for (std::size_t k = 0; k < 4; ++k)
            nonce[i + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
    return nonce;
}

// Takes one datagram that came back: its source, in network order, and port.
// True when no more are wanted.
using AnswerTaker = std::function<bool(std::uint32_t, std::uint16_t, const std::vector<std::uint8_t>&)>;

// Sends requests (one copy: the request in every version of the form)
// kSurveyCopies times out of every route and hands what comes
// back to any of them to take until end. False when no copy went out.
bool SurveyRound(std::vector<Route>& routes, const std::string& to, unsigned port,
                 const std::vector<std::vector<std::uint8_t>>& requests, Clock::time_point end, const AnswerTaker& take)
{
    std::vector<UdpSender*> sockets;
    for (Route& route : routes)
        sockets.push_back(route.socket.get());
    std::vector<bool> failedBefore;
    const Clock::time_point start = Clock::now();
    int sent = 0;
    bool anySent = false;
    std::string error;
    while (true) {
        const Clock::time_point now = Clock::now();
        if (sent < kSurveyCopies && now >= start + sent * kSurveyCopyGap) {
            for (const std::vector<std::uint8_t>& request : requests)
                anySent = SendOutOfEvery(routes, to, port, request, failedBefore) || anySent;
            if (!anySent)
                return false;
            ++sent;
            continue;
        }
        if (now >= end)
            return true;
        const Clock::time_point until = sent < kSurveyCopies ? std::min(end, start + sent * kSurveyCopyGap) : end;
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        const int ready = UdpSender::WaitForAny(sockets, static_cast<int>(waitMs), error);
        if (!error.empty())
            std::fprintf(stderr, "tolvane-send: %s\n", error.c_str());
        if (ready < 0)
            continue;
        std::vector<std::uint8_t> datagram;
        std::uint32_t address = 0;
        std::uint16_t from = 0;
        if (sockets[static_cast<std::size_t>(ready)]->Receive(datagram, address, from, 0, error)) {
            if (take(address, from, datagram))
                return true;
        } else if (!error.empty()) {
            std::fprintf(stderr, "tolvane-send: %s\n", error.c_str());
        }
    }
}

// A room file that cannot be read is left as it is, and says where it is wrong.
bool LoadRoomOrSay(const std::string& path, Room& room, bool& exists)
{
    std::string error;
    if (LoadRoom(path, room, exists, error))
        return true;
    std::fprintf(stderr,
                 "tolvane-send: room file %s\ntolvane-send: the file was left as it is; correct it or give "
                 "another --room\n",
                 error.c_str());
    return false;
}

int RunSurvey(const SendOptions& options)
{
    Room room;
    bool roomExists = false;
    if (!options.roomFile.empty() && !LoadRoomOrSay(options.roomFile, room, roomExists))
        return 1;

    const SurveyNonce nonce = NewNonce();
    // Each copy in every version of the form, newest first: see SurveyMessage.h.
    const std::vector<std::vector<std::uint8_t>> requests = EncodeSurveyRequests({nonce, options.surveyIdentity});
    SurveyReport report(nonce, options.surveyIdentity);
    std::vector<Route> routes;
    if (!OpenRoutes(options, routes))
        return 1;
    // Answers to the copies sent out of several interfaces are one report:
    // an agent that hears two answers once, by the nonce, and the report
    // counts a second answer from one agent once.
    const AnswerTaker take = [&report](std::uint32_t address, std::uint16_t port,
                                       const std::vector<std::uint8_t>& datagram) {
        report.Add(address, port, datagram.data(), datagram.size());
        return false;
    };
    if (!SurveyRound(routes, options.to, options.port, requests,
                     Clock::now() + std::chrono::seconds(options.waitSeconds), take))
        return 1;

    if (options.json) {
        std::fputs(report.Json().c_str(), stdout);
    } else {
        const std::string from = Describe(routes);
        std::printf("survey sent %d times to %s:%u%s%s%s, %zu and %zu bytes; answers collected for %lu s\n",
                    kSurveyCopies, options.to.c_str(), options.port, from.empty() ? "" : " (from ", from.c_str(),
                    from.empty() ? "" : ")", requests[0].size(), requests[1].size(), options.waitSeconds);
        if (report.Answered() != 0)
            std::fputs(report.Table().c_str(), stdout);
        std::printf("%s\n", report.Summary().c_str());
    }
    std::fflush(stdout);

    if (!options.roomFile.empty()) {
        const std::size_t before = room.pcs.size();
        const std::vector<std::string> unconfirmed = MergeSurvey(room, report.Sorted(), UtcTime(std::time(nullptr)));
        std::string error;
        if (!SaveRoom(options.roomFile, room, error)) {
            std::fprintf(stderr, "tolvane-send: room file not saved: %s\n", error.c_str());
            return 1;
        }
        if (!options.json)
            std::printf("room file %s: %zu PCs, %zu new, %zu answered, %zu kept as they were\n",
                        options.roomFile.c_str(), room.pcs.size(), room.pcs.size() - before, report.Answered(),
                        room.pcs.size() - std::min(room.pcs.size(), report.Answered()));
        // Someone else may be using a switched-off PC's name: the admin decides.
        for (const std::string& host : unconfirmed) {
            const RoomPc& pc = *room.Find(host);
            std::string from;
            for (const std::string& address : pc.unconfirmed)
                from += (from.empty() ? "" : ", ") + address;
            std::fprintf(options.json ? stderr : stdout,
                         "not confirmed: %s answered from %s, neither its address nor with its adapter; its entry "
                         "was kept (remove the entry from the file to take the new one)\n",
                         host.c_str(), from.c_str());
        }
    }
    return 0;
}

// A switched-off adapter hears only its own segment, and a sleeping PC has
// no address a router could find: every copy goes out as a broadcast, on
// every interface, a few times in case one is lost.
constexpr int kWakeCopies = 3;
constexpr std::chrono::milliseconds kWakeCopyGap{100};
// How often the wait after waking asks the room again: agents that start
// between two surveys answer the next.
constexpr std::chrono::seconds kWakeSurveyGap{2};

bool OpenWakeRoutes(const SendOptions& options, std::vector<Route>& routes)
{
    std::string error;
    if (!options.to.empty()) {
        const std::string from = options.interfaceAddress.empty() ? "0.0.0.0" : options.interfaceAddress;
        routes.push_back({"", from, std::make_unique<UdpSender>(), {options.to}});
        if (!routes.back().socket->Open(options.ttl, error) || !routes.back().socket->BindForBroadcast(from, error)) {
            std::fprintf(stderr, "tolvane-send: %s\n", error.c_str());
            return false;
        }
        return true;
    }
    const std::vector<LocalNetwork> networks = ListLocalNetworks(error);
    if (!error.empty()) {
        std::fprintf(stderr, "tolvane-send: %s\n", error.c_str());
        return false;
    }
    for (const LocalNetwork& network : networks) {
        if (network.broadcast.empty() ||
            (!options.interfaceAddress.empty() && network.address != options.interfaceAddress))
            continue;
        Route route{network.interfaceName,
                    network.address,
                    std::make_unique<UdpSender>(),
                    {network.broadcast, "255.255.255.255"}};
        // One socket per address: the limited broadcast leaves by the
        // interface of the address it was sent from.
        if (!route.socket->Open(options.ttl, error) || !route.socket->BindForBroadcast(network.address, error)) {
            std::fprintf(stderr, "tolvane-send: %s: %s (skipped)\n", network.interfaceName.c_str(), error.c_str());
            continue;
        }
        routes.push_back(std::move(route));
    }
    if (routes.empty()) {
        if (!options.interfaceAddress.empty())
            std::fprintf(stderr,
                         "tolvane-send: --interface %s: no interface that is up has this address and a "
                         "broadcast address\n",
                         options.interfaceAddress.c_str());
        else
            std::fprintf(stderr, "tolvane-send: no network to wake on: no interface is up with an IPv4 broadcast "
                                 "address\n");
        return false;
    }
    return true;
}

// The room file's PCs to wake: all, or those --only names.
bool ChooseFromRoom(const SendOptions& options, const Room& room, std::vector<RoomPc>& chosen)
{
    if (options.only.empty()) {
        chosen = room.pcs;
        return true;
    }
    std::string error;
    if (ChooseRoomPcs(room, options.only, options.roomFile, chosen, error))
        return true;
    std::fprintf(stderr, "tolvane-send: %s\n", error.c_str());
    return false;
}

// After the packets: survey the room until the wait is over or every PC is
// back, and report.
void WaitForRoom(const SendOptions& options, const std::vector<RoomPc>& pcs, Clock::time_point sentAt)
{
    WakeReport report(pcs, options.waitSeconds);
    SendOptions surveyOptions;
    surveyOptions.ttl = options.ttl;
    surveyOptions.interfaceAddress = options.interfaceAddress;
    std::vector<Route> routes;
    const Clock::time_point end = sentAt + std::chrono::seconds(options.waitSeconds);
    if (OpenRoutes(surveyOptions, routes)) {
        while (!report.AllBack() && Clock::now() < end) {
            const SurveyNonce nonce = NewNonce();
            const AnswerTaker take = [&](std::uint32_t address, std::uint16_t, const std::vector<std::uint8_t>& data) {
                SurveyAnswer answer;
                if (DecodeSurveyAnswer(data.data(), data.size(), answer) && answer.nonce == nonce)
                    report.Seen(answer, address, std::chrono::duration<double>(Clock::now() - sentAt).count());
                return report.AllBack();
            };
            if (!SurveyRound(routes, surveyOptions.to, surveyOptions.port, EncodeSurveyRequests({nonce, ""}),
                             std::min(end, Clock::now() + kWakeSurveyGap), take))
                break;
        }
    }
    if (options.json) {
        std::fputs(report.Json().c_str(), stdout);
        return;
    }
    std::printf("wake report:\n%s%s\n", report.Table().c_str(), report.Summary().c_str());
}

int RunWake(const SendOptions& options)
{
    std::vector<MacAddress> macs = options.macs;
    std::vector<RoomPc> pcs;
    if (!options.roomFile.empty()) {
        Room room;
        bool exists = false;
        if (!LoadRoomOrSay(options.roomFile, room, exists))
            return 1;
        if (!exists) {
            std::fprintf(stderr, "tolvane-send: no room file %s; make one with --survey --room %s\n",
                         options.roomFile.c_str(), options.roomFile.c_str());
            return 1;
        }
        if (!ChooseFromRoom(options, room, pcs))
            return 2;
        for (const RoomPc& pc : pcs) {
            if (pc.macs.empty())
                std::fprintf(stderr, "tolvane-send: %s: the room file knows no adapter of it; not woken\n",
                             CleanText(pc.host).c_str());
            for (const MacAddress& mac : pc.macs)
                if (std::find(macs.begin(), macs.end(), mac) == macs.end())
                    macs.push_back(mac);
        }
        if (macs.empty()) {
            std::fprintf(stderr, "tolvane-send: nothing to wake: the room file knows no adapter of these PCs\n");
            return 1;
        }
    }

    std::vector<Route> routes;
    if (!OpenWakeRoutes(options, routes))
        return 1;
    std::string where;
    for (const Route& route : routes) {
        where += where.empty() ? "" : "; ";
        where += route.interfaceName.empty() ? std::string() : route.interfaceName + " ";
        for (std::size_t i = 0; i < route.destinations.size(); ++i)
            where += (i ? " " : "") + route.destinations[i];
    }
    std::FILE* out = options.json ? stderr : stdout; // --json: stdout holds the report alone
    std::fprintf(out, "wake-up packets, %d times each, UDP port %u: %s\n", kWakeCopies, options.port, where.c_str());

    unsigned long sent = 0;
    std::string error;
    const Clock::time_point start = Clock::now();
    for (int copy = 0; copy < kWakeCopies; ++copy) {
        std::this_thread::sleep_until(start + copy * kWakeCopyGap);
        for (const MacAddress& mac : macs) {
            const std::vector<std::uint8_t> packet = BuildMagicPacket(mac);
            for (const Route& route : routes)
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
    for (const MacAddress& mac : macs)
        std::fprintf(out, "sent for %s\n", FormatMacAddress(mac).c_str());
    std::fflush(out);
    if (options.waitGiven)
        WaitForRoom(options, pcs, start);
    return 0;
}

int RunFrame(const SendOptions& options)
{
    const std::vector<std::uint8_t> frame = BuildFrame(ToFrameLayout(options));
    std::string hex = FormatHex(frame.data(), frame.size());
    if (!hex.empty())
        hex.pop_back();

    std::vector<Route> routes;
    if (!OpenRoutes(options, routes))
        return 1;
    std::vector<bool> failedBefore;
    const auto start = Clock::now();
    for (unsigned long i = 0; i < options.count; ++i) {
        if (i > 0 && (options.intervalMs > 0 || options.rate > 0))
            std::this_thread::sleep_until(start + SendDueTime(options, i));
        if (!SendOutOfEvery(routes, options.to, options.port, frame, failedBefore)) {
            std::fprintf(stderr, "tolvane-send: nothing sent to %s:%u after %lu copies\n", options.to.c_str(),
                         options.port, i);
            return 1;
        }
        if (i == 0) { // every copy is the same frame
            std::printf("sent %zu bytes to %s:%u: %s\n", frame.size(), options.to.c_str(), options.port, hex.c_str());
            if (const std::string from = Describe(routes); !from.empty())
                std::printf("from %s\n", from.c_str());
            std::fflush(stdout);
        }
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
    if (options.wake)
        return RunWake(options);
    return RunFrame(options);
}
