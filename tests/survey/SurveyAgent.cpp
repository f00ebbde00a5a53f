// tolvane-survey-agent: a stand-in agent that only answers room surveys, built
// from the agents' own responder, so a room of many PCs fits on one machine.
//
//   tolvane-survey-agent [--config FILE] [--port N] [--host NAME] [--listen ADDRESS]
//                        [--adapter NAME,MAC,WAKE]
//
// Joins 231.10.5.84 on the interface with ADDRESS (any when not given),
// reads FILE afresh for each request as the agents do, and prints one line
// per request it takes: "answered A:P", "silent A:P" or "dropped A:P".
// --adapter tells of the adapter behind ADDRESS: its name, hardware address
// and wake readiness (ready, off or unsupported); any six bytes are told, a
// group address too, as a hostile agent would.
#include "IniFile.h"
#include "SettingsTable.h"
#include "SurveyResponder.h"
#include "WakePacket.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace tolvane;

namespace {

class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

struct FileSettings : SettingsStore {
    std::string path;
    std::string Read(SettingKey key) override
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const SettingRow& row = SettingRowOf(key);
        return IniFile(text.str()).Get(row.section, row.key);
    }
    void Write(SettingKey, const std::string&) override {}
};

struct Pending {
    std::chrono::steady_clock::time_point due;
    sockaddr_in to;
    std::vector<std::uint8_t> bytes;
};

// "ff:ff:ff:ff:ff:ff" as its six bytes; unlike ParseMacAddress, a group or
// zero address is taken.
std::optional<MacAddress> AnyMacAddress(const std::string& text)
{
    MacAddress mac{};
    char end = 0;
    if (std::sscanf(text.c_str(), "%2hhx:%2hhx:%2hhx:%2hhx:%2hhx:%2hhx%c", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4],
                    &mac[5], &end) != 6)
        return std::nullopt;
    return mac;
}

} // namespace

int main(int argc, char** argv)
{
    FileSettings settings;
    settings.path = "Config.ini";
    unsigned port = 8001;
    std::string host = "survey-agent";
    std::string listen;
    std::string adapter;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--config")
            settings.path = argv[i + 1];
        else if (name == "--port")
            port = static_cast<unsigned>(std::stoul(argv[i + 1]));
        else if (name == "--host")
            host = argv[i + 1];
        else if (name == "--listen")
            listen = argv[i + 1];
        else if (name == "--adapter")
            adapter = argv[i + 1];
        else {
            std::fprintf(stderr, "tolvane-survey-agent: unknown option %s\n", name.c_str());
            return 2;
        }
    }

    Socket socket(::socket(AF_INET, SOCK_DGRAM, 0));
    const int on = 1;
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(static_cast<std::uint16_t>(port));
    ip_mreq join{};
    ::inet_pton(AF_INET, "231.10.5.84", &join.imr_multiaddr);
    if (!listen.empty())
        ::inet_pton(AF_INET, listen.c_str(), &join.imr_interface);
    if (::bind(socket.Fd(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
        ::setsockopt(socket.Fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        std::perror("tolvane-survey-agent");
        return 1;
    }

    SystemSteadyClock clock;
    const auto started = clock.Now();
    SurveyFacts facts;
    facts.platform = SurveyPlatform::Linux;
    facts.role = SurveyRole::Service;
    facts.listening = true;
    if (!listen.empty())
        facts.addresses = {join.imr_interface.s_addr};
    if (!adapter.empty()) {
        const std::size_t first = adapter.find(',');
        const std::size_t second = first == std::string::npos ? first : adapter.find(',', first + 1);
        const std::optional<MacAddress> mac =
            second == std::string::npos ? std::nullopt : AnyMacAddress(adapter.substr(first + 1, second - first - 1));
        const std::string wake = second == std::string::npos ? "" : adapter.substr(second + 1);
        if (!mac || (wake != "ready" && wake != "off" && wake != "unsupported")) {
            std::fprintf(stderr, "tolvane-survey-agent: --adapter NAME,MAC,ready|off|unsupported\n");
            return 2;
        }
        SurveyAdapter told;
        told.name = adapter.substr(0, first);
        told.mac = *mac;
        told.wake = wake == "ready" ? SurveyWake::Ready : wake == "off" ? SurveyWake::Off : SurveyWake::Unsupported;
        told.reason = static_cast<std::uint8_t>(wake == "ready" ? SurveyWakeReason::None
                                                : wake == "off" ? SurveyWakeReason::MagicOff
                                                                : SurveyWakeReason::NoWake);
        facts.adapters = {told};
    }
    facts.version = "survey-agent";
    facts.host = host;
    facts.tray = SurveyTray::Absent;
    SurveyResponder responder({settings, clock,
                               [&] {
                                   facts.uptimeSeconds = static_cast<std::uint32_t>(
                                       std::chrono::duration_cast<std::chrono::seconds>(clock.Now() - started).count());
                                   return facts;
                               },
                               nullptr, nullptr});
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<Pending> pending;
    while (true) {
        int timeout = -1;
        const auto now = clock.Now();
        for (const Pending& p : pending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count();
            timeout = timeout < 0 || left < timeout ? static_cast<int>(left < 0 ? 0 : left) : timeout;
        }
        pollfd ready{socket.Fd(), POLLIN, 0};
        if (::poll(&ready, 1, timeout) > 0) {
            std::uint8_t data[2048];
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t got =
                ::recvfrom(socket.Fd(), data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (got >= 0) {
                // Every source counts as on the network: the agents check that
                // against the arriving interface, which this stand-in does not learn.
                const SurveyReply reply =
                    responder.Handle(from.sin_addr.s_addr, true, data, static_cast<std::size_t>(got));
                char address[INET_ADDRSTRLEN];
                ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
                const char* what = reply.action == SurveyReply::Action::Answer    ? "answered"
                                   : reply.action == SurveyReply::Action::Silent  ? "silent"
                                   : reply.action == SurveyReply::Action::Dropped ? "dropped"
                                                                                  : "other";
                std::printf("%s %s:%u %zu\n", what, address, ntohs(from.sin_port), static_cast<std::size_t>(got));
                std::fflush(stdout);
                if (reply.action == SurveyReply::Action::Answer)
                    pending.push_back({clock.Now() + reply.delay, from, reply.bytes});
            }
        }
        const auto after = clock.Now();
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->due > after) {
                ++it;
                continue;
            }
            ::sendto(socket.Fd(), it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<const sockaddr*>(&it->to),
                     sizeof it->to);
            it = pending.erase(it);
        }
    }
}
