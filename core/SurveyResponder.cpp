#include "SurveyResponder.h"

#include "FrameBuilder.h"
#include "FrameCheck.h"
#include "IpAddress.h"
#include "LogTexts.h"
#include "ProfileInt.h"
#include "TextFormat.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace tolvane {

namespace {

constexpr std::chrono::seconds kSenderPause{1};
constexpr std::chrono::seconds kRateWindow{1};

std::string AddressText(std::uint32_t sender)
{
    std::uint8_t octets[4];
    std::memcpy(octets, &sender, sizeof octets);
    return FormatSenderAddress(octets);
}

// Missing or anything but a number 0: answer, so agents installed before the
// survey answer it without a new key.
bool AnsweringOn(const std::string& text)
{
    return text.empty() || ParseProfileInt(text.c_str()) != 0;
}

bool SenderListLetsIn(std::uint32_t sender, SettingsStore& settings)
{
    std::uint8_t octets[4];
    std::memcpy(octets, &sender, sizeof octets);
    return !CheckSender(octets, [&settings](SettingKey key) { return settings.Read(key); }).Rejected();
}

} // namespace

SurveyResponder::SurveyResponder(Ports ports) : m_ports(std::move(ports)) {}

std::chrono::milliseconds SurveyResponder::RandomDelay()
{
    static thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> spread(0, static_cast<int>(kSurveyMaxDelay.count()));
    return std::chrono::milliseconds(spread(engine));
}

SurveyReply SurveyResponder::Handle(std::uint32_t sender, bool onArrivalNetwork, const std::uint8_t* data,
                                    std::size_t length)
{
    SurveyReply reply;
    SurveyRequest request;
    if (!DecodeSurveyRequest(data, length, request))
        return reply;

    reply.action = SurveyReply::Action::Dropped;
    // Before the nonce and the rates: a forged request uses up neither, so
    // it cannot silence the real surveyor either.
    if (!onArrivalNetwork)
        return reply;
    // A copy dropped over the rate leaves its nonce unseen, so the
    // surveyor's next copy of the same request is still answered.
    if (NonceSeen(request.nonce) || OverRate(sender, m_ports.clock.Now()))
        return reply;
    RememberNonce(request.nonce);

    reply.logText = FormatText(kTextSurveyReceived, AddressText(sender).c_str());
    reply.action = SurveyReply::Action::Silent;
    if (!AnsweringOn(m_ports.settings.Read(SettingKey::SurveyAnswer)))
        return reply;
    if (m_ports.senderAllowed ? !m_ports.senderAllowed(sender) : !SenderListLetsIn(sender, m_ports.settings))
        return reply;

    const SurveyFacts facts = m_ports.facts();
    SurveyAnswer answer;
    answer.form = request.form;
    answer.nonce = request.nonce;
    answer.platform = facts.platform;
    answer.role = facts.role;
    answer.listening = facts.listening;
    answer.addresses = facts.addresses;
    answer.version = facts.version;
    answer.host = facts.host;
    answer.tray = facts.tray;
    answer.lastOutcome = facts.lastOutcome;
    answer.lastTime = facts.lastTime;
    answer.uptimeSeconds = facts.uptimeSeconds;
    answer.adapters = facts.adapters;
    answer.fastStartup = facts.fastStartup;
    answer.wakeSetting = facts.wakeSetting;
    FillFromSettings(request, answer);

    reply.action = SurveyReply::Action::Answer;
    reply.bytes = EncodeSurveyAnswer(answer);
    reply.answer = std::move(answer);
    reply.delay = std::clamp(m_ports.delay ? m_ports.delay() : RandomDelay(), std::chrono::milliseconds(0),
                             std::chrono::milliseconds(kSurveyMaxDelay));
    return reply;
}

bool SurveyResponder::NonceSeen(const SurveyNonce& nonce) const
{
    return std::find(m_nonces.begin(), m_nonces.end(), nonce) != m_nonces.end();
}

void SurveyResponder::RememberNonce(const SurveyNonce& nonce)
{
    m_nonces.push_back(nonce);
    if (m_nonces.size() > kSurveyNoncesKept)
        m_nonces.pop_front();
}

bool SurveyResponder::OverRate(std::uint32_t sender, std::chrono::steady_clock::time_point now)
{
    while (!m_recent.empty() && now - m_recent.front() >= kRateWindow)
        m_recent.pop_front();
    // Only senders of the last second are kept, so the map stays as small as the overall rate.
    std::erase_if(m_lastBySender, [now](const auto& entry) { return now - entry.second >= kSenderPause; });
    if (m_recent.size() >= kSurveyAnswersPerSecond || m_lastBySender.count(sender) != 0)
        return true;
    m_recent.push_back(now);
    m_lastBySender[sender] = now;
    return false;
}

// Whether it would obey is the frame checks' own verdict on the frame the
// unit would send, so the answer can never disagree with what a press does.
void SurveyResponder::FillFromSettings(const SurveyRequest& request, SurveyAnswer& answer)
{
    SettingsStore& settings = m_ports.settings;
    answer.bound = !settings.Read(SettingKey::CentralID).empty();
    answer.atOnce = PowersOffAtOnce(settings.Read(SettingKey::AutoShutDown));
    if (request.identity.empty()) {
        answer.obey = SurveyObey::NotAsked;
        return;
    }
    FrameLayout layout;
    layout.identity = request.identity;
    const std::vector<std::uint8_t> frame = BuildFrame(layout);
    const FrameDecision decision =
        CheckFrame(frame.data(), frame.size(), [&settings](SettingKey key) { return settings.Read(key); });
    switch (decision.verdict) {
    case FrameVerdict::WrongIdentity:
    case FrameVerdict::NoIdentity:
        answer.obey = SurveyObey::OtherIdentity;
        break;
    case FrameVerdict::NotEnabled:
        answer.obey = SurveyObey::ConsentOff;
        break;
    default:
        answer.obey = answer.listening ? SurveyObey::Yes : SurveyObey::NotListening;
        break;
    }
}

} // namespace tolvane
