#include "CountdownHost.h"

#include "SystemError.h"

#include <utility>

namespace tolvane {

namespace {

PromptOutcome OutcomeOf(CDlgShutDown::Outcome outcome)
{
    switch (outcome) {
    case CDlgShutDown::Outcome::Cancelled:
        return PromptOutcome::Cancelled;
    case CDlgShutDown::Outcome::RanOut:
        return PromptOutcome::RanOut;
    default:
        return PromptOutcome::Confirmed;
    }
}

} // namespace

void CCountdownHost::Show(DecidedHandler decided, std::function<void(DWORD)> failed)
{
    auto tell = [decided = std::move(decided)](CDlgShutDown::Outcome outcome) { decided(OutcomeOf(outcome)); };
    if (m_pCountdown != nullptr && !m_pCountdown->Decided()) {
        m_pCountdown->OnDecided(std::move(tell));
        return;
    }
    CDlgShutDown dialog;
    dialog.OnDecided(std::move(tell));
    m_pCountdown = &dialog;
    const INT_PTR result = dialog.DoModal(nullptr);
    const DWORD error = ::GetLastError();
    if (m_pCountdown == &dialog)
        m_pCountdown = nullptr;
    if (result == -1)
        failed(error);
    else
        dialog.Decide(CDlgShutDown::Outcome::Cancelled); // the loop ended undecided: the program is ending
}

void CCountdownHost::ShowFor(AgentEngine& engine, std::uint32_t number)
{
    Show([&engine, number](PromptOutcome outcome) { engine.PromptEnded(number, outcome); },
         [&engine, number](DWORD error) { engine.PromptFailed(number, SystemErrorText(error)); });
}

void CCountdownHost::CancelOpen()
{
    if (m_pCountdown != nullptr)
        m_pCountdown->Decide(CDlgShutDown::Outcome::Cancelled);
}

} // namespace tolvane
