// The engine's prompt host in the service: the countdown is shown by a
// tolvane-tray of the active user session on seat0, asked over the tray
// socket. An answer counts only for the open prompt and from the tray that
// was asked (core/PromptExchange); no answer within the countdown and a
// margin, or a link that breaks, ends the prompt with NoAnswer.
#pragma once

#include "AgentEngine.h"
#include "LogindClient.h"
#include "PipeMessage.h"
#include "PromptExchange.h"
#include "SdObjects.h"
#include "TrayServer.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tolvane {

class TrayPrompts : public PromptHost {
public:
    // droppedAnswer: a row (code page 936) for an answer that did not count,
    // or for a session query logind did not answer.
    TrayPrompts(sd_event* loop, TrayServer& trays, LogindClient& logind,
                std::function<void(const std::string&)> droppedAnswer);

    void SetEngine(AgentEngine* engine) { m_engine = engine; }

    bool CanAsk() override;
    // Whether a tray would be asked now, for the room survey.
    bool TrayThere() { return FindTray(nullptr) != 0; }
    void Ask(std::uint32_t number) override;

    // From the tray server.
    void OnAnswer(std::uint64_t client, const PipeMessage& message);
    void OnGone(std::uint64_t client);

private:
    // The tray to ask (0: none): the latest that runs in the active seat0
    // session as that session's user. failure: the first logind query that
    // failed, if any.
    std::uint64_t FindTray(std::string* failure);
    static int OnDeadline(sd_event_source*, uint64_t, void* self);
    // Closes the open prompt without an answer, unless it has one already.
    void GiveUp();
    void End(PromptOutcome outcome);

    sd_event* const m_loop;
    TrayServer& m_trays;
    LogindClient& m_logind;
    const std::function<void(const std::string&)> m_droppedAnswer;
    AgentEngine* m_engine = nullptr;
    PromptExchange m_exchange;
    std::uint64_t m_candidate = 0; // the tray CanAsk found
    std::uint64_t m_askedClient = 0;
    std::uint32_t m_prompt = 0; // the engine's number, on the socket too
    SdEventSource m_deadline;
};

} // namespace tolvane
