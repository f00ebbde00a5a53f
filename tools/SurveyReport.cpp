#include "SurveyReport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tolvane {

namespace {

// Host order, for sorting.
std::uint32_t Ordered(std::uint32_t address)
{
    std::uint8_t o[4];
    std::memcpy(o, &address, sizeof o);
    return std::uint32_t{o[0]} << 24 | std::uint32_t{o[1]} << 16 | std::uint32_t{o[2]} << 8 | o[3];
}

// The marks that reorder how the text around them is shown: a host name
// holding U+202E would show the columns after it backwards.
bool IsBidiControl(std::uint32_t code)
{
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// Characters that show as nothing or as a plain space: "pc-01" followed by
// one would look like "pc-01" itself. Joiners, the soft hyphen, separators,
// byte-order marks, variation selectors, tag characters, Hangul fillers and
// the other spaces.
bool IsInvisible(std::uint32_t code)
{
    static const std::uint32_t kRanges[][2] = {
        {0x00A0, 0x00A0},   {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x115F, 0x1160},   {0x1680, 0x1680},
        {0x17B4, 0x17B5},   {0x180B, 0x180F}, {0x2000, 0x200D}, {0x2028, 0x2029},   {0x202F, 0x202F},
        {0x205F, 0x2065},   {0x206A, 0x206F}, {0x3000, 0x3000}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},
        {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
        {0xE0000, 0xE0FFF},
    };
    for (const auto& range : kRanges)
        if (code >= range[0] && code <= range[1])
            return true;
    return false;
}

// The texts come from anyone on the network: what is not printable UTF-8
// becomes '?', so an answer can neither break the JSON nor drive the
// terminal; what would not show is written out as <U+200B>.
std::string Clean(const std::string& text)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        bool good = length != 0 && i + length <= text.size();
        std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; good && k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            good = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        good = good && code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) && code >= 0x20 &&
               code != 0x7F && (code < 0x80 || code > 0x9F) && !IsBidiControl(code);
        if (good && IsInvisible(code)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "<U+%04X>", static_cast<unsigned>(code));
            out += escape;
        } else if (good) {
            out.append(text, i, length);
        } else {
            out += '?';
        }
        i += good ? length : 1;
    }
    return out;
}

// Columns on a terminal: East Asian characters take two.
std::size_t Width(const std::string& text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if ((byte & 0xC0) == 0x80)
            continue;
        width += byte >= 0xE3 ? 2 : 1; // U+3000 and up, where the wide scripts are
    }
    return width;
}

const char* PlatformName(SurveyPlatform platform)
{
    return platform == SurveyPlatform::Linux ? "linux" : "windows";
}

const char* RoleName(SurveyRole role)
{
    return role == SurveyRole::Service ? "service" : "tray";
}

const char* OutcomeName(SurveyOutcome outcome)
{
    switch (outcome) {
    case SurveyOutcome::PoweredOff:
        return "powered off";
    case SurveyOutcome::Confirmed:
        return "confirmed";
    case SurveyOutcome::Cancelled:
        return "cancelled";
    case SurveyOutcome::RanOut:
        return "ran out";
    case SurveyOutcome::NoAnswer:
        return "no answer";
    case SurveyOutcome::Refused:
        return "refused";
    case SurveyOutcome::CountingDown:
        return "counting down";
    case SurveyOutcome::PromptFailed:
        return "no countdown";
    case SurveyOutcome::NotPoweredOff:
        return "not powered off";
    case SurveyOutcome::None:
        break;
    }
    return "none";
}

// Null when it would obey or was not asked.
const char* WhyNot(SurveyObey obey)
{
    switch (obey) {
    case SurveyObey::OtherIdentity:
        return "another identity";
    case SurveyObey::ConsentOff:
        return "consent off";
    case SurveyObey::NotListening:
        return "not listening";
    default:
        return nullptr;
    }
}

const char* WakeName(SurveyWake wake)
{
    switch (wake) {
    case SurveyWake::Ready:
        return "ready";
    case SurveyWake::Off:
        return "off";
    case SurveyWake::Unsupported:
        return "unsupported";
    case SurveyWake::Unknown:
        break;
    }
    return "unknown";
}

std::string WakeReasonName(std::uint8_t reason)
{
    switch (static_cast<SurveyWakeReason>(reason)) {
    case SurveyWakeReason::None:
        return "";
    case SurveyWakeReason::NoWake:
        return "no wake support";
    case SurveyWakeReason::NoMagicPacket:
        return "no magic packet";
    case SurveyWakeReason::MagicOff:
        return "magic packet off";
    case SurveyWakeReason::TurnOnFailed:
        return "turning it on failed";
    case SurveyWakeReason::QueryFailed:
        return "not told";
    case SurveyWakeReason::DeviceWakeOff:
        return "device may not wake";
    case SurveyWakeReason::FastStartup:
        return "fast startup";
    }
    return "reason " + std::to_string(reason); // a newer agent's
}

// How bad a state is for waking the PC: an adapter switched off is the one
// an admin can fix, so it is named first.
int WakeRank(SurveyWake wake)
{
    switch (wake) {
    case SurveyWake::Ready:
        return 0;
    case SurveyWake::Unknown:
        return 1;
    case SurveyWake::Unsupported:
        return 2;
    case SurveyWake::Off:
        return 3;
    }
    return 1;
}

// The worst of a PC's adapters and its index; -1 when it told of none.
int WorstAdapter(const SurveyAnswer& answer)
{
    int worst = -1;
    for (std::size_t i = 0; i < answer.adapters.size(); ++i)
        if (worst < 0 || WakeRank(answer.adapters[i].wake) > WakeRank(answer.adapters[worst].wake))
            worst = static_cast<int>(i);
    return worst;
}

SurveyWake PcWake(const SurveyAnswer& answer)
{
    const int worst = WorstAdapter(answer);
    return worst < 0 ? SurveyWake::Unknown : answer.adapters[worst].wake;
}

// "ready", or the worst state with the adapter it is on: "off eth0".
std::string WakeCell(const SurveyAnswer& answer)
{
    const int worst = WorstAdapter(answer);
    if (worst < 0)
        return "unknown";
    const SurveyAdapter& adapter = answer.adapters[worst];
    std::string text = WakeName(adapter.wake);
    if (adapter.wake != SurveyWake::Ready && !adapter.name.empty())
        text += " " + Clean(adapter.name);
    return text;
}

std::string MacText(const SurveyMac& mac)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

const char* ToggleJson(SurveyToggle toggle)
{
    return toggle == SurveyToggle::On ? "true" : toggle == SurveyToggle::Off ? "false" : "null";
}

std::string Addresses(const SurveyAnswer& answer)
{
    std::string text;
    for (std::uint32_t address : answer.addresses) {
        if (!text.empty())
            text += ',';
        text += DottedAddress(address);
    }
    return text;
}

std::string LocalTime(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &time);
#else
    localtime_r(&time, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

std::string Duration(std::uint32_t seconds)
{
    char text[32];
    if (seconds >= 86400)
        std::snprintf(text, sizeof text, "%ud %uh", seconds / 86400, seconds % 86400 / 3600);
    else if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%uh %um", seconds / 3600, seconds % 3600 / 60);
    else
        std::snprintf(text, sizeof text, "%um %us", seconds / 60, seconds % 60);
    return text;
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : Clean(text)) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

SurveyReport::SurveyReport(SurveyNonce nonce, std::string identity) : m_nonce(nonce), m_identity(std::move(identity)) {}

bool SurveyReport::Add(std::uint32_t address, std::uint16_t port, const std::uint8_t* data, std::size_t size)
{
    SurveyEntry entry{address, port, {}};
    if (!DecodeSurveyAnswer(data, size, entry.answer) || entry.answer.nonce != m_nonce) {
        ++m_foreign;
        return false;
    }
    std::size_t fromAddress = 0;
    for (SurveyEntry& known : m_entries) {
        fromAddress += known.address == address;
        if (known.address == address && known.port == port) {
            // An agent answers one version per nonce; should both come, the
            // newer tells more.
            if (entry.answer.form > known.answer.form) {
                known = std::move(entry);
                return true;
            }
            ++m_duplicates;
            return false;
        }
    }
    if (fromAddress >= kSurveyMaxAnswersPerAddress) {
        ++m_crowded;
        return false;
    }
    m_entries.push_back(std::move(entry));
    return true;
}

std::vector<SurveyEntry> SurveyReport::Sorted() const
{
    std::vector<SurveyEntry> sorted = m_entries;
    std::sort(sorted.begin(), sorted.end(), [](const SurveyEntry& a, const SurveyEntry& b) {
        return Ordered(a.address) != Ordered(b.address) ? Ordered(a.address) < Ordered(b.address) : a.port < b.port;
    });
    return sorted;
}

std::string SurveyReport::Summary() const
{
    std::size_t obey = 0, consentOff = 0, otherUnit = 0, unbound = 0, deaf = 0, bound = 0;
    for (const SurveyEntry& entry : m_entries) {
        const SurveyAnswer& a = entry.answer;
        bound += a.bound;
        obey += a.obey == SurveyObey::Yes;
        consentOff += a.obey == SurveyObey::ConsentOff;
        otherUnit += a.obey == SurveyObey::OtherIdentity && a.bound;
        unbound += a.obey == SurveyObey::OtherIdentity && !a.bound;
        deaf += !a.listening;
    }
    std::string text = std::to_string(m_entries.size()) + " answered";
    std::vector<std::string> parts;
    auto part = [&parts](std::size_t count, const std::string& what, bool always = false) {
        if (count != 0 || always)
            parts.push_back(std::to_string(count) + " " + what);
    };
    if (!m_identity.empty()) {
        part(obey, "would obey " + m_identity, true);
        part(consentOff, "consent off");
        part(otherUnit, "bound to another unit");
        part(unbound, "not bound");
        part(deaf, "not listening");
    } else {
        part(bound, "bound to a unit", true);
        part(m_entries.size() - bound, "not bound");
        part(deaf, "not listening");
    }
    if (m_entries.empty())
        parts.clear();
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? ": " : ", ") + parts[i];
    const std::string wake = WakeSummary();
    if (!wake.empty())
        text += "; " + wake;
    if (m_duplicates != 0)
        text += "; " + std::to_string(m_duplicates) + " repeated answers left out";
    if (m_crowded != 0)
        text += "; " + std::to_string(m_crowded) + " answers left out from addresses that sent more than " +
                std::to_string(kSurveyMaxAnswersPerAddress);
    return text;
}

std::size_t SurveyReport::NotReadyToWake() const
{
    std::size_t count = 0;
    for (const SurveyEntry& entry : m_entries)
        count += PcWake(entry.answer) != SurveyWake::Ready;
    return count;
}

std::string SurveyReport::WakeSummary() const
{
    std::size_t counts[4] = {};
    for (const SurveyEntry& entry : m_entries)
        ++counts[static_cast<std::size_t>(PcWake(entry.answer))];
    const std::size_t notReady = NotReadyToWake();
    if (notReady == 0)
        return {};
    std::string text = std::to_string(notReady) + " not ready to wake (";
    bool first = true;
    for (const SurveyWake wake : {SurveyWake::Off, SurveyWake::Unsupported, SurveyWake::Unknown}) {
        const std::size_t count = counts[static_cast<std::size_t>(wake)];
        if (count == 0)
            continue;
        text += (first ? "" : ", ") + std::to_string(count) + " " + WakeName(wake);
        first = false;
    }
    return text + ")";
}

std::string SurveyReport::Table() const
{
    std::vector<std::vector<std::string>> rows = {{"PC", "address", "platform", "version", "listening", "would obey",
                                                   "prompt", "tray", "wake", "last command", "up"}};
    for (const SurveyEntry& entry : Sorted()) {
        const SurveyAnswer& a = entry.answer;
        std::string obey;
        if (a.obey == SurveyObey::NotAsked)
            obey = a.bound ? "bound" : "not bound";
        else if (a.obey == SurveyObey::Yes)
            obey = "yes";
        else
            obey =
                std::string("no: ") + (a.obey == SurveyObey::OtherIdentity && !a.bound ? "not bound" : WhyNot(a.obey));
        const std::string listening = a.listening ? (a.addresses.empty() ? "yes" : "yes " + Addresses(a)) : "no";
        const char* tray = a.tray == SurveyTray::Present ? "yes" : a.tray == SurveyTray::Absent ? "no" : "-";
        const std::string last = a.lastOutcome == SurveyOutcome::None || a.lastTime == 0
                                     ? std::string(OutcomeName(a.lastOutcome))
                                     : LocalTime(a.lastTime) + " " + OutcomeName(a.lastOutcome);
        rows.push_back({Clean(a.host), DottedAddress(entry.address),
                        std::string(PlatformName(a.platform)) + " " + RoleName(a.role), Clean(a.version), listening,
                        obey, a.atOnce ? "at once" : "prompt", tray, WakeCell(a), last, Duration(a.uptimeSeconds)});
    }
    return AlignedColumns(rows);
}

std::string SurveyReport::Json() const
{
    std::size_t obey = 0, consentOff = 0, otherUnit = 0, unbound = 0, deaf = 0;
    std::string answers;
    for (const SurveyEntry& entry : Sorted()) {
        const SurveyAnswer& a = entry.answer;
        obey += a.obey == SurveyObey::Yes;
        consentOff += a.obey == SurveyObey::ConsentOff;
        otherUnit += a.obey == SurveyObey::OtherIdentity && a.bound;
        unbound += a.obey == SurveyObey::OtherIdentity && !a.bound;
        deaf += !a.listening;
        std::string addresses;
        for (std::uint32_t address : a.addresses) {
            if (!addresses.empty())
                addresses += ',';
            addresses += Quoted(DottedAddress(address));
        }
        std::string adapters;
        for (std::size_t i = 0; i < a.adapters.size() && i < a.addresses.size(); ++i) {
            const SurveyAdapter& adapter = a.adapters[i];
            const std::string reason = WakeReasonName(adapter.reason);
            adapters += std::string(adapters.empty() ? "" : ", ") + "{\"address\": \"" + DottedAddress(a.addresses[i]) +
                        "\", \"name\": " + Quoted(adapter.name) + ", \"mac\": " +
                        (adapter.mac == SurveyMac{} ? std::string("null") : "\"" + MacText(adapter.mac) + "\"") +
                        ", \"wake\": \"" + WakeName(adapter.wake) +
                        "\", \"reason\": " + (reason.empty() ? std::string("null") : Quoted(reason)) + "}";
        }
        const char* whyNot = WhyNot(a.obey);
        const std::string wouldObey = a.obey == SurveyObey::NotAsked ? "null"
                                      : a.obey == SurveyObey::Yes    ? "true"
                                                                     : "false";
        const std::string tray = a.tray == SurveyTray::NotService ? "null"
                                 : a.tray == SurveyTray::Present  ? "true"
                                                                  : "false";
        const std::string last =
            a.lastOutcome == SurveyOutcome::None
                ? "null"
                : "{\"time\": " + std::to_string(a.lastTime) + ", \"outcome\": \"" + OutcomeName(a.lastOutcome) + "\"}";
        answers += std::string(answers.empty() ? "\n" : ",\n") + "    {\"address\": \"" + DottedAddress(entry.address) +
                   "\", \"port\": " + std::to_string(entry.port) + ", \"host\": " + Quoted(a.host) +
                   ", \"platform\": \"" + PlatformName(a.platform) + "\", \"role\": \"" + RoleName(a.role) +
                   "\", \"version\": " + Quoted(a.version) + ", \"listening\": " + (a.listening ? "true" : "false") +
                   ", \"addresses\": [" + addresses + "], \"bound\": " + (a.bound ? "true" : "false") +
                   ", \"would_obey\": " + wouldObey +
                   ", \"why_not\": " + (whyNot ? std::string("\"") + whyNot + "\"" : "null") +
                   ", \"at_once\": " + (a.atOnce ? "true" : "false") + ", \"tray\": " + tray +
                   ", \"last_command\": " + last + ", \"uptime_s\": " + std::to_string(a.uptimeSeconds) +
                   ", \"form\": " + std::to_string(a.form) + ", \"wake\": \"" + WakeName(PcWake(a)) +
                   "\", \"adapters\": [" + adapters + "], \"fast_startup\": " + ToggleJson(a.fastStartup) +
                   ", \"wake_on_lan\": " + ToggleJson(a.wakeSetting) + "}";
    }
    const std::string identity = m_identity.empty() ? "null" : "\"" + m_identity + "\"";
    return "{\n  \"answers\": [" + answers + (answers.empty() ? "" : "\n  ") +
           "],\n  \"summary\": {\"text\": " + Quoted(Summary()) +
           ", \"answered\": " + std::to_string(m_entries.size()) + ", \"identity\": " + identity +
           ", \"would_obey\": " + std::to_string(obey) + ", \"consent_off\": " + std::to_string(consentOff) +
           ", \"another_unit\": " + std::to_string(otherUnit) + ", \"not_bound\": " + std::to_string(unbound) +
           ", \"not_listening\": " + std::to_string(deaf) +
           ", \"not_ready_to_wake\": " + std::to_string(NotReadyToWake()) +
           ", \"duplicates\": " + std::to_string(m_duplicates) + ", \"crowded\": " + std::to_string(m_crowded) +
           "}\n}\n";
}

PcWakeFacts PcWakeOf(const SurveyAnswer& answer)
{
    const int worst = WorstAdapter(answer);
    if (worst < 0)
        return {"unknown", "", answer.form < kSurveyForm2 ? "the agent does not tell" : ""};
    const SurveyAdapter& adapter = answer.adapters[static_cast<std::size_t>(worst)];
    return {WakeName(adapter.wake), Clean(adapter.name), WakeReasonName(adapter.reason)};
}

std::string CleanText(const std::string& text)
{
    return Clean(text);
}

std::size_t TextWidth(const std::string& text)
{
    return Width(text);
}

std::string DottedAddress(std::uint32_t address)
{
    std::uint8_t o[4];
    std::memcpy(o, &address, sizeof o);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", o[0], o[1], o[2], o[3]);
    return text;
}

std::string AlignedColumns(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::size_t> widths(rows.empty() ? 0 : rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], Width(row[c]));
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size() && c < widths.size())
                line += std::string(widths[c] - Width(row[c]) + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

} // namespace tolvane
