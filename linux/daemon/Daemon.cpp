#include "Daemon.h"

#include "AuditRotation.h"
#include "AuditTexts.h"
#include "ConfigFile.h"
#include "LogTexts.h"
#include "TextFormat.h"
#include "Utf8Text.h"

#include <systemd/sd-daemon.h>

#include <net/if.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifndef TOLVANE_VERSION
#define TOLVANE_VERSION "0"
#endif

namespace tolvane {

namespace {

constexpr char kAuditFileName[] = "Tolvane.log";
// Refusal counts appear at most this long after their minute.
constexpr std::uint64_t kDueCheckUsec = 10ULL * 1000 * 1000;
constexpr std::uint64_t kSocketRetryUsec = 1000ULL * 1000;
// The delay is what spreads a room's answers: not the default 250 ms slack,
// in which sd-event would send them all at one instant.
constexpr std::uint64_t kAnswerAccuracyUsec = 1000;
// How long past its delay a survey answer waits for logind to say whether a tray is there.
constexpr std::uint64_t kTrayWaitUsec = 1000ULL * 1000;

std::string ReadAtStart(const std::string& configPath, SettingKey key)
{
    const SettingRow& row = SettingRowOf(key);
    return ReadConfigFile(configPath).Get(row.section, row.key);
}

AuditFile MakeAuditFile(const DaemonOptions& options)
{
    // The unit's LogsDirectory makes it; run by hand, tolvaned does.
    ::mkdir(options.logDir.c_str(), 0755);
    const std::string cap = ReadAtStart(options.configPath, SettingKey::AuditMaxBytes);
    return AuditFile(options.logDir + "/" + kAuditFileName, AuditCapFromSetting(cap.c_str()));
}

} // namespace

Daemon::Daemon(sd_event* loop, const DaemonOptions& options)
    : m_loop(loop), m_audit(MakeAuditFile(options)),
      m_settings(
          options.configPath,
          [this, path = options.configPath](const std::string& error) { OnSettingsReadFailed(path, error); },
          [this, path = options.configPath](const std::string& error) {
              const std::string text = FormatText(kAuditSettingsWriteFailed, path.c_str(), error.c_str());
              m_audit.RecordUtf8(AuditEvent::SettingsWriteFailed, text);
              LogText(Cp936FromUtf8(text));
          }),
      m_logind(loop),
      m_trays(loop, options.socketPath, options.trayPaths,
              TrayServer::Handlers{
                  [this](std::uint64_t client) {
                      SendListenState(client);
                      if (m_trays.IsTray(client))
                          m_trays.Send(client, {PipeKind::LogText, 0, Utf8FromCp936(kTextServiceConnected)});
                  },
                  [this](std::uint64_t client, const PipeMessage& message) { m_prompts.OnAnswer(client, message); },
                  [this](std::uint64_t client) { m_prompts.OnGone(client); },
                  [this](const std::string& row) { LogText(row); },
              }),
      m_prompts(
          loop, m_trays, m_logind, [this](const std::string& row) { LogText(row); },
          [this](const std::string& text) {
              m_audit.RecordUtf8(AuditEvent::SessionQueryFailed, text);
              LogText(Cp936FromUtf8(text));
          }),
      m_powerOff(loop, m_logind, m_audit, m_settings),
      m_engine(AgentPorts{m_settings, m_prompts, m_powerOff, m_audit, *this, m_clock}, AgentEngine::CancelRow::Written),
      m_receiver(
          loop, ReadAtStart(options.configPath, SettingKey::MulticastRecvPort),
          MulticastReceiver::Handlers{
              [this](const sockaddr_in& from, bool onArrivalNetwork, const std::uint8_t* data, std::size_t length) {
                  OnDatagram(from, onArrivalNetwork, data, length);
              },
              [this](bool listening, const std::string& reason) { OnListenState(listening, reason); },
              [this](const std::string& address, unsigned index) { OnJoined(address, index); },
              [this](unsigned seconds) { m_audit.Record(AuditEvent::ListenRetry, FormatText(kTextRetrying, seconds)); },
          }),
      m_started(m_clock.Now()), m_survey({m_settings, m_clock, [this] { return Facts(); }, nullptr, nullptr})
{
    m_prompts.SetEngine(&m_engine);
}

int Daemon::Run()
{
    m_audit.RecordStart(TOLVANE_VERSION);
    m_audit.RecordUtf8(AuditEvent::ServiceStarted, {});

    const int signals[] = {SIGTERM, SIGINT};
    sigset_t mask;
    sigemptyset(&mask);
    for (int signal : signals)
        sigaddset(&mask, signal);
    // sd-event takes a signal only while it is blocked.
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    for (int i = 0; i < 2; ++i) {
        sd_event_source* source = nullptr;
        if (sd_event_add_signal(m_loop, &source, signals[i], OnStopSignal, this) >= 0)
            m_stopSignals[i].reset(source);
    }
    sd_event_source* timer = nullptr;
    if (sd_event_add_time_relative(m_loop, &timer, CLOCK_MONOTONIC, kDueCheckUsec, 0, OnDueRefusals, this) >= 0) {
        m_dueTimer.reset(timer);
        sd_event_source_set_enabled(timer, SD_EVENT_ON);
    }

    m_settings.CheckWritable();
    OpenTraySocket();
    m_receiver.Start();
    return sd_event_loop(m_loop) < 0 ? 1 : 0;
}

void Daemon::OpenTraySocket()
{
    const int error = m_trays.Open();
    if (error == 0) {
        if (m_socketFailed) {
            m_socketFailed = false;
            m_audit.RecordUtf8(AuditEvent::PipeRegained, m_trays.Path());
        }
        return;
    }
    // Meanwhile commands power off without a countdown, as with nobody
    // logged on; told once, tried again every second.
    if (!m_socketFailed) {
        m_socketFailed = true;
        const std::string details = FormatText(kAuditSocketFailed, m_trays.Path().c_str(), std::strerror(error));
        m_audit.RecordUtf8(AuditEvent::PipeTaken, details);
        std::fprintf(stderr, "tolvaned: %s\n", details.c_str());
    }
    sd_event_source* timer = nullptr;
    if (sd_event_add_time_relative(m_loop, &timer, CLOCK_MONOTONIC, kSocketRetryUsec, 0, OnSocketRetry, this) >= 0)
        m_socketRetry.reset(timer);
}

int Daemon::OnSocketRetry(sd_event_source*, uint64_t, void* self)
{
    static_cast<Daemon*>(self)->OpenTraySocket();
    return 0;
}

int Daemon::OnDueRefusals(sd_event_source* timer, uint64_t, void* self)
{
    static_cast<Daemon*>(self)->m_audit.WriteDueRefusals();
    std::uint64_t now = 0;
    sd_event_now(sd_event_source_get_event(timer), CLOCK_MONOTONIC, &now);
    sd_event_source_set_time(timer, now + kDueCheckUsec);
    sd_event_source_set_enabled(timer, SD_EVENT_ON);
    return 0;
}

int Daemon::OnStopSignal(sd_event_source* source, const struct signalfd_siginfo*, void* self)
{
    static_cast<Daemon*>(self)->m_audit.RecordUtf8(AuditEvent::ServiceStopped, {});
    sd_notify(0, "STOPPING=1");
    return sd_event_exit(sd_event_source_get_event(source), 0);
}

void Daemon::OnDatagram(const sockaddr_in& from, bool onArrivalNetwork, const std::uint8_t* data, std::size_t length)
{
    if (HandleSurvey(from, onArrivalNetwork, data, length))
        return;
    m_powerOff.Handling(from.sin_addr.s_addr);
    m_powerOff.Handled(m_engine.HandleFrame(from.sin_addr.s_addr, data, length) == 0);
    if (!m_trays.AnyTray())
        return;
    // The datagram as it came, shown as hex by each tray.
    m_trays.Broadcast(
        {PipeKind::LogFrame, 0, std::string(reinterpret_cast<const char*>(data), std::min(length, kPipePayloadMax))},
        true);
}

bool Daemon::HandleSurvey(const sockaddr_in& from, bool onArrivalNetwork, const std::uint8_t* data, std::size_t length)
{
    const SurveyReply reply = m_survey.Handle(from.sin_addr.s_addr, onArrivalNetwork, data, length);
    if (reply.action == SurveyReply::Action::NotSurvey)
        return false;
    if (!reply.logText.empty())
        LogText(reply.logText);
    if (reply.action != SurveyReply::Action::Answer)
        return true;
    // The loop never waits: a timer sends it, once logind has said whether a
    // tray is there. The responder's rate limit bounds how many wait at once.
    PendingAnswer& pending = m_answers.emplace_back(PendingAnswer{this, from, reply.answer, {}});
    const auto delayUsec = std::chrono::duration_cast<std::chrono::microseconds>(reply.delay).count();
    sd_event_source* timer = nullptr;
    if (sd_event_add_time_relative(m_loop, &timer, CLOCK_MONOTONIC, static_cast<std::uint64_t>(delayUsec),
                                   kAnswerAccuracyUsec, OnAnswerDue, &pending) < 0) {
        m_answers.pop_back();
        return true;
    }
    pending.timer.reset(timer);
    m_prompts.FindTrayThere([this](bool there) { OnTrayFound(there); });
    return true;
}

void Daemon::OnTrayFound(bool there)
{
    for (auto it = m_answers.begin(); it != m_answers.end();) {
        PendingAnswer& pending = *it++; // SendAnswer removes it
        if (pending.trayKnown)
            continue;
        pending.answer.tray = there ? SurveyTray::Present : SurveyTray::Absent;
        pending.trayKnown = true;
        if (pending.due)
            SendAnswer(pending);
    }
}

int Daemon::OnAnswerDue(sd_event_source* timer, uint64_t, void* context)
{
    auto* pending = static_cast<PendingAnswer*>(context);
    if (!pending->trayKnown && !pending->due) {
        // A slow logind holds the answer a little, never for long: after
        // that it tells what the last search found.
        pending->due = true;
        std::uint64_t now = 0;
        sd_event_now(sd_event_source_get_event(timer), CLOCK_MONOTONIC, &now);
        sd_event_source_set_time(timer, now + kTrayWaitUsec);
        sd_event_source_set_enabled(timer, SD_EVENT_ONESHOT);
        return 0;
    }
    pending->daemon->SendAnswer(*pending);
    return 0;
}

void Daemon::SendAnswer(PendingAnswer& pending)
{
    if (!pending.trayKnown)
        pending.answer.tray = m_prompts.TrayThereLastKnown() ? SurveyTray::Present : SurveyTray::Absent;
    const std::vector<std::uint8_t> bytes = EncodeSurveyAnswer(pending.answer);
    // A socket of its own: the receiving one may be closed and opened again meanwhile.
    const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket)
        ::sendto(socket.Get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&pending.to),
                 sizeof pending.to);
    // sd-event lets a source go while its own callback runs.
    m_answers.remove_if([&pending](const PendingAnswer& item) { return &item == &pending; });
}

namespace {

std::string InterfaceName(unsigned index)
{
    char name[IF_NAMESIZE] = {};
    return ::if_indextoname(index, name) != nullptr ? std::string(name) : std::string();
}

} // namespace

void Daemon::OnJoined(const std::string& address, unsigned index)
{
    m_audit.RecordUtf8(AuditEvent::InterfaceJoined, address);
    // The interfaces there at the start are simply where it listens.
    if (m_receiver.Listening())
        LogText(FormatText(kTextJoinedInterface, address.c_str()));
    if (!SwitchIsOn(SettingKey::WakeOnLan, m_settings.Read(SettingKey::WakeOnLan)))
        return;
    const std::string line = WakeTurnOnLine(m_wake, InterfaceName(index));
    if (line.empty())
        return;
    std::fprintf(stderr, "tolvaned: %s\n", line.c_str());
    LogText(Cp936FromUtf8(line));
}

SurveyFacts Daemon::Facts()
{
    SurveyFacts facts;
    facts.platform = SurveyPlatform::Linux;
    facts.role = SurveyRole::Service;
    facts.listening = m_receiver.Listening();
    for (const InterfaceAddress& joined : m_receiver.JoinedInterfaces()) {
        facts.addresses.push_back(joined.address);
        facts.adapters.push_back(m_wake.Describe(InterfaceName(joined.index)));
    }
    facts.wakeSetting = SwitchIsOn(SettingKey::WakeOnLan, m_settings.Read(SettingKey::WakeOnLan)) ? SurveyToggle::On
                                                                                                  : SurveyToggle::Off;
    facts.version = TOLVANE_VERSION;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        facts.host = host;
    // Until logind answers; HandleSurvey asks it.
    facts.tray = m_prompts.TrayThereLastKnown() ? SurveyTray::Present : SurveyTray::Absent;
    const auto now = m_clock.Now();
    const AgentEngine::CommandRecord last = m_engine.LastCommand();
    facts.lastOutcome = last.outcome;
    if (last.outcome != SurveyOutcome::None) {
        const auto ago = std::chrono::duration_cast<std::chrono::seconds>(now - last.at);
        facts.lastTime = static_cast<std::int64_t>(std::time(nullptr)) - ago.count();
    }
    facts.uptimeSeconds =
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now - m_started).count());
    return facts;
}

void Daemon::OnSettingsReadFailed(const std::string& path, const std::string& error)
{
    const std::string details = FormatText(kAuditSettingsReadFailed, path.c_str(), error.c_str());
    m_audit.RecordUtf8(AuditEvent::SettingsReadFailed, details);
    LogText(Cp936FromUtf8(details));
}

void Daemon::OnListenState(bool listening, const std::string& reason)
{
    m_triedListening = true;
    if (listening) {
        const std::string port = m_receiver.PortText();
        m_audit.RecordUtf8(AuditEvent::Listening, FormatText(kAuditListen, port.c_str(), kMulticastGroup));
        if (m_wasNotListening)
            LogText(FormatText(kTextListeningAgain, static_cast<unsigned>(std::atoi(port.c_str()))));
    } else {
        m_audit.Record(AuditEvent::ListenFailed, reason);
        const std::string row = FormatText(kTextNotListening, reason.c_str());
        LogText(row);
        std::fprintf(stderr, "tolvaned: %s\n", Utf8FromCp936(row).c_str());
    }
    m_wasNotListening = !listening;
    SendListenState(0);
    Notify();
}

void Daemon::SendListenState(std::uint64_t client)
{
    if (!m_triedListening)
        return; // not tried yet: the first try tells
    const bool listening = m_receiver.Listening();
    const PipeMessage message{listening ? PipeKind::Listening : PipeKind::NotListening, 0,
                              listening ? std::string() : CutUtf8(Utf8FromCp936(m_receiver.Reason()), kPipePayloadMax)};
    if (client == 0)
        m_trays.Broadcast(message, false);
    else
        m_trays.Send(client, message);
}

void Daemon::Notify()
{
    // Ready once the receiver listens or has said why not: a service that
    // waits for the network would hold up the boot.
    const std::string port = m_receiver.PortText();
    const std::string status =
        m_receiver.Listening()
            ? FormatText(kStatusListening, FormatText(kAuditListen, port.c_str(), kMulticastGroup).c_str())
            : FormatText(kStatusNotListening, Utf8FromCp936(m_receiver.Reason()).c_str());
    sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void Daemon::LogText(const std::string& text)
{
    // Converted only for a tray that shows it: under a flood of refused
    // datagrams, often none is connected.
    if (!m_trays.AnyTray())
        return;
    m_trays.Broadcast({PipeKind::LogText, 0, CutUtf8(Utf8FromCp936(text), kPipePayloadMax)}, true);
}

} // namespace tolvane
