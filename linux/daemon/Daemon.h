// tolvaned itself: one sd-event loop drives the receiver, the tray socket,
// the timers and the signals; the engine decides, the ports here carry out.
#pragma once

#include "AgentEngine.h"
#include "AuditTrail.h"
#include "IniSettingsStore.h"
#include "LogindClient.h"
#include "LogindPowerOff.h"
#include "MulticastReceiver.h"
#include "SdObjects.h"
#include "TrayPrompts.h"
#include "TrayServer.h"

#include <string>
#include <vector>

namespace tolvane {

struct DaemonOptions {
    std::string configPath;
    std::string socketPath;
    std::string logDir;
    std::vector<std::string> trayPaths; // where a tray that may be asked runs from
};

class Daemon : public LogSink {
public:
    Daemon(sd_event* loop, const DaemonOptions& options);
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Until SIGTERM or SIGINT; the exit status.
    int Run();

    // A row for every tray's log window (code page 936 in, UTF-8 out).
    void LogText(const std::string& text) override;

private:
    static int OnDueRefusals(sd_event_source*, uint64_t, void* self);
    static int OnSocketRetry(sd_event_source*, uint64_t, void* self);
    static int OnStopSignal(sd_event_source*, const struct signalfd_siginfo*, void* self);

    void OpenTraySocket();
    void OnFrame(std::uint32_t sender, const std::uint8_t* data, std::size_t length);
    void OnListenState(bool listening, const std::string& reason);
    void SendListenState(std::uint64_t client);
    void Notify();

    sd_event* const m_loop;
    AuditTrail m_audit;
    IniSettingsStore m_settings;
    LogindClient m_logind;
    TrayServer m_trays;
    TrayPrompts m_prompts;
    LogindPowerOff m_powerOff;
    SystemSteadyClock m_clock;
    AgentEngine m_engine;
    MulticastReceiver m_receiver;
    SdEventSource m_dueTimer;
    SdEventSource m_stopSignals[2];
    SdEventSource m_socketRetry;
    bool m_socketFailed = false;
    bool m_triedListening = false;
    bool m_wasNotListening = false;
};

} // namespace tolvane
