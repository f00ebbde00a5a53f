// tolvaned itself: one sd-event loop drives the receiver, the tray socket,
// the timers and the signals; the engine decides, the ports here carry out.
#pragma once

#include "AgentEngine.h"
#include "AuditTrail.h"
#include "EthtoolPort.h"
#include "IniSettingsStore.h"
#include "LogindClient.h"
#include "LogindPowerOff.h"
#include "MulticastReceiver.h"
#include "SdObjects.h"
#include "SurveyResponder.h"
#include "TrayPrompts.h"
#include "TrayServer.h"
#include "WakeReadiness.h"

#include <netinet/in.h>

#include <chrono>
#include <list>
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
    // A survey answer waiting out its delay, and for logind to say whether a
    // tray is there.
    struct PendingAnswer {
        Daemon* daemon;
        sockaddr_in to;
        SurveyAnswer answer;
        SdEventSource timer;
        bool trayKnown = false;
        bool due = false; // the delay is over
    };

    static int OnAnswerDue(sd_event_source*, uint64_t, void* pending);
    void OnTrayFound(bool there);
    void SendAnswer(PendingAnswer& pending);
    static int OnDueRefusals(sd_event_source*, uint64_t, void* self);
    static int OnSocketRetry(sd_event_source*, uint64_t, void* self);
    static int OnStopSignal(sd_event_source*, const struct signalfd_siginfo*, void* self);

    void OpenTraySocket();
    void OnDatagram(const sockaddr_in& from, bool onArrivalNetwork, const std::uint8_t* data, std::size_t length);
    // Whether it was a survey request (answered, or not, here).
    bool HandleSurvey(const sockaddr_in& from, bool onArrivalNetwork, const std::uint8_t* data, std::size_t length);
    SurveyFacts Facts();
    void OnJoined(const std::string& address, unsigned index);
    void OnListenState(bool listening, const std::string& reason);
    void OnSettingsReadFailed(const std::string& path, const std::string& error);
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
    const std::chrono::steady_clock::time_point m_started;
    SurveyResponder m_survey;
    KernelEthtool m_ethtool;
    WakeReadiness m_wake{m_ethtool};
    std::list<PendingAnswer> m_answers;
    SdEventSource m_dueTimer;
    SdEventSource m_stopSignals[2];
    SdEventSource m_socketRetry;
    bool m_socketFailed = false;
    bool m_triedListening = false;
    bool m_wasNotListening = false;
};

} // namespace tolvane
