// An agent's side of the room survey, the same in every role: takes a
// datagram before the frame checks, and when it is a survey request decides
// whether to answer and builds the answer. The role sends the answer by
// unicast to the request's source address and port after the delay given,
// and writes the row given.
//
// Anyone on the network can send a request, so the answer tells nothing the
// request did not ask for (never the bound identity), is never larger than
// the request (it takes the request's version), and goes out at most once
// per nonce, whatever the version, once a second per source
// address and kSurveyAnswersPerSecond times a second in all.
#pragma once

#include "AgentPorts.h"
#include "SurveyMessage.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tolvane {

inline constexpr std::size_t kSurveyAnswersPerSecond = 5;
inline constexpr std::size_t kSurveyNoncesKept = 64;
inline constexpr std::chrono::milliseconds kSurveyMaxDelay{500};

// What the role knows of itself at the time of a request; the responder adds
// what the settings say (bound, would obey, at once).
struct SurveyFacts {
    SurveyPlatform platform = SurveyPlatform::Windows;
    SurveyRole role = SurveyRole::Tray;
    bool listening = false;
    std::vector<std::uint32_t> addresses; // the interfaces it listens on, network order
    // adapters[i]: the adapter of addresses[i] (name, hardware address, wake
    // readiness); missing ones are sent as unknown.
    std::vector<SurveyAdapter> adapters;
    SurveyToggle fastStartup = SurveyToggle::Unknown; // Windows: hybrid shutdown on
    SurveyToggle wakeSetting = SurveyToggle::Unknown; // the agent's own wake setting
    std::string version;                              // UTF-8
    std::string host;                                 // UTF-8
    SurveyTray tray = SurveyTray::NotService;
    SurveyOutcome lastOutcome = SurveyOutcome::None;
    std::int64_t lastTime = 0; // seconds since 1970, 0: no command yet
    std::uint32_t uptimeSeconds = 0;
};

struct SurveyReply {
    enum class Action {
        NotSurvey, // not a request: on to the frame checks
        Dropped,   // a request, not answered and not logged: a copy, over a rate, or from off the network
        Silent,    // a request that is logged but not answered (Answer=0, sender not allowed)
        Answer,    // log, wait delay, send bytes
    };
    Action action = Action::NotSurvey;
    std::string logText; // code page 936, for Silent and Answer
    std::vector<std::uint8_t> bytes;
    // What bytes encode, for a role that learns a fact only later (whether a
    // tray is there) and encodes it again before sending.
    SurveyAnswer answer;
    std::chrono::milliseconds delay{0};
};

// Not safe across threads: each role calls it from its one receive thread.
class SurveyResponder {
public:
    struct Ports {
        SettingsStore& settings;
        SteadyClock& clock;
        std::function<SurveyFacts()> facts;
        // A number of milliseconds from 0 to kSurveyMaxDelay.
        std::function<std::chrono::milliseconds()> delay;
        // Whether this address (network order) may be answered; null: as the
        // settings' AllowedSenders says for a command (CheckSender), so a
        // list that does not read lets nobody in.
        std::function<bool(std::uint32_t sender)> senderAllowed;
    };

    explicit SurveyResponder(Ports ports);

    // sender: the source IPv4 address in network byte order; onArrivalNetwork:
    // whether it lies on a network of the interface the datagram arrived on
    // (SourceOnArrivalNetwork).
    SurveyReply Handle(std::uint32_t sender, bool onArrivalNetwork, const std::uint8_t* data, std::size_t length);

    // A random delay up to kSurveyMaxDelay, for Ports::delay.
    static std::chrono::milliseconds RandomDelay();

private:
    bool NonceSeen(const SurveyNonce& nonce) const;
    void RememberNonce(const SurveyNonce& nonce);
    bool OverRate(std::uint32_t sender, std::chrono::steady_clock::time_point now);
    void FillFromSettings(const SurveyRequest& request, SurveyAnswer& answer);

    Ports m_ports;
    std::deque<SurveyNonce> m_nonces;
    std::map<std::uint32_t, std::chrono::steady_clock::time_point> m_lastBySender;
    std::deque<std::chrono::steady_clock::time_point> m_recent; // answers of the last second
};

} // namespace tolvane
