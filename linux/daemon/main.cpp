// tolvaned: the Tolvane service. Runs in the foreground (systemd's
// Type=notify), or writes Config.ini with --configure and exits, or turns
// Wake-on-LAN on as the unit's privileged start step (--wake-on-lan).
#include "ConfigFile.h"
#include "ConfigureCommand.h"
#include "Daemon.h"
#include "WakeReadiness.h"

#include <net/if.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] = "usage: tolvaned [--config FILE] [--socket PATH] [--log-dir DIR]\n"
                          "       tolvaned [--config FILE] [--autostart FILE] --configure NAME=VALUE...\n"
                          "       tolvaned [--config FILE] --wake-on-lan\n";

std::string FolderOfOwnExe()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string exe(path, static_cast<std::size_t>(length));
    return exe.substr(0, exe.find_last_of('/'));
}

// With [SYSTEM] WakeOnLan=1, magic-packet wake on for every Ethernet
// interface there is, with or without an address yet. Run with the right to
// change adapters, which the service itself does not keep; what cannot be
// done is said, and the service starts all the same.
int TurnWakeOnEverywhere(const std::string& config)
{
    const tolvane::SettingRow& row = tolvane::SettingRowOf(tolvane::SettingKey::WakeOnLan);
    if (!tolvane::SwitchIsOn(row.id, tolvane::ReadConfigFile(config).Get(row.section, row.key)))
        return 0;
    tolvane::KernelEthtool ethtool;
    tolvane::WakeReadiness wake(ethtool);
    struct if_nameindex* names = ::if_nameindex();
    for (const struct if_nameindex* entry = names; entry != nullptr && entry->if_index != 0; ++entry) {
        tolvane::SurveyMac mac{};
        if (ethtool.HardwareAddress(entry->if_name, mac) != 0)
            continue;
        const std::string line = tolvane::WakeTurnOnLine(wake, entry->if_name);
        if (!line.empty())
            std::printf("tolvaned: %s\n", line.c_str());
    }
    if (names != nullptr)
        ::if_freenameindex(names);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string config = "/etc/tolvane/Config.ini";
    std::string socket = "/run/tolvane/tray.sock";
    std::string logDir = "/var/log/tolvane";
    std::string autostart = "/etc/xdg/autostart/tolvane-tray.desktop";
    bool configure = false;
    bool wakeOnLan = false;
    std::vector<std::string> words;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string* value = nullptr;
        if (arg == "--config")
            value = &config;
        else if (arg == "--socket")
            value = &socket;
        else if (arg == "--log-dir")
            value = &logDir;
        else if (arg == "--autostart")
            value = &autostart;
        if (value != nullptr) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tolvaned: %s needs a value\n%s", arg.c_str(), kUsage);
                return 2;
            }
            *value = argv[++i];
        } else if (arg == "--configure") {
            configure = true;
        } else if (arg == "--wake-on-lan" && !configure) {
            wakeOnLan = true;
        } else if (configure) {
            words.push_back(arg);
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "tolvaned: unknown argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (configure) {
        std::string message;
        const int status = tolvane::RunConfigure(words, config, autostart, message);
        if (!message.empty())
            std::fprintf(status == 0 ? stdout : stderr, "%s\n", message.c_str());
        return status;
    }

    if (wakeOnLan)
        return TurnWakeOnEverywhere(config);

    sd_event* loop = nullptr;
    if (sd_event_default(&loop) < 0) {
        std::fprintf(stderr, "tolvaned: cannot make the event loop\n");
        return 1;
    }
    const tolvane::SdEvent loopOwner(loop);
    tolvane::DaemonOptions options{
        config, socket, logDir, {FolderOfOwnExe() + "/tolvane-tray", "/usr/bin/tolvane-tray"}};
    tolvane::Daemon daemon(loop, options);
    return daemon.Run();
}
