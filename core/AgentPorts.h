// What the agent engine needs from the role it runs in: the tray program,
// the service, or a test. Each role implements these small interfaces; the
// engine decides, they carry out.
#pragma once

#include "AuditEvent.h"
#include "SettingsTable.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvane {

// How a countdown prompt ended.
enum class PromptOutcome {
    Confirmed, // the user pressed shut-down
    Cancelled, // the user cancelled
    RanOut,    // the countdown ran out
    NoAnswer,  // whoever was asked never answered
};

struct SettingsStore {
    virtual ~SettingsStore() = default;
    // Empty text when the key is absent.
    virtual std::string Read(SettingKey key) = 0;
    virtual void Write(SettingKey key, const std::string& value) = 0;
};

// Who is shown the countdown of a command.
enum class Asker {
    Here,      // this host's user
    Nobody,    // nobody could cancel: the computer powers off at once
    Elsewhere, // another program of this computer handles the command, and this one stands aside
};

struct AskAnswer {
    Asker asker = Asker::Here;
    std::uint32_t session = 0; // Elsewhere: the session that program runs in
};

struct PromptHost {
    virtual ~PromptHost() = default;
    // Who can be shown the countdown, told through answer exactly once:
    // within the call, or later from the role's own loop when finding out
    // means asking another process that may be slow.
    virtual void CanAsk(std::function<void(AskAnswer)> answer) = 0;
    // Shows the countdown for prompt number; its end comes back through
    // AgentEngine::PromptEnded or PromptFailed, from any thread, possibly
    // before Ask returns.
    virtual void Ask(std::uint32_t number) = 0;
    // Runs what follows a prompt's end. A host that answers from a window's
    // thread runs it on another, so that its windows stay free to answer the
    // system while it powers off.
    virtual void RunAside(std::function<void()> work) { work(); }
};

struct PowerOffResult {
    std::uint32_t error = 0; // 0: the system took the request
    std::string reason;      // the system's words for error
    // The system said nothing within kPowerOffDeadline: neither taken nor refused.
    bool unanswered = false;
};

// How long after a power-off request the system took the agent may still run
// before it tells that the computer stayed on.
inline constexpr std::chrono::seconds kPowerOffDeadline{60};

struct PowerOffSwitch {
    virtual ~PowerOffSwitch() = default;
    // Records the request in the audit trail and asks the system to power
    // off; answered gets what the system said, exactly once: within the call,
    // or later from the role's own loop.
    virtual void PowerOff(std::function<void(const PowerOffResult&)> answered) = 0;
    // After a request the system took: runs stillOn once, kPowerOffDeadline
    // later, should this process still be running then. Never from within
    // the call.
    virtual void WatchPowerOff(std::function<void()> stillOn) = 0;
};

struct AuditSink {
    virtual ~AuditSink() = default;
    virtual void Record(AuditEvent event, const std::string& details) = 0;
    // sender: IPv4 address in network byte order, as it sits in memory.
    virtual void RecordFrame(AuditEvent event, std::uint32_t sender, const std::uint8_t* data, std::size_t length,
                             const std::string& details) = 0;
    virtual void RecordRefused(int verdict, std::uint32_t sender, const std::uint8_t* data, std::size_t length,
                               const std::string& verdictText) = 0;
};

struct LogSink {
    virtual ~LogSink() = default;
    // One text row of the log window, code page 936.
    virtual void LogText(const std::string& text) = 0;
};

struct SteadyClock {
    virtual ~SteadyClock() = default;
    virtual std::chrono::steady_clock::time_point Now() = 0;
};

// The real clock, for every role but the tests.
struct SystemSteadyClock : SteadyClock {
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
};

struct AgentPorts {
    SettingsStore& settings;
    PromptHost& prompts;
    PowerOffSwitch& powerOff;
    AuditSink& audit;
    LogSink& log;
    SteadyClock& clock;
};

} // namespace tolvane
