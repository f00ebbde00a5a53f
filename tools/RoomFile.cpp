/*
 * Keeps the list of a room's PCs in a JSON file and brings it up to date from survey answers.
 * LoadRoom reads the bounded file and hands it to ParseRoom, whose Reader checks types, names,
 * lengths and counts while it fills a Room; SaveRoom writes FormatRoom's text back in one step.
 * MergeSurvey changes a Room in memory and must keep it within the limits the Reader enforces, or
 * a saved file would be refused at the next load. ChooseRoomPcs and DescribeWake serve the command
 * line, matching names and showing texts in their cleaned form.
 */
#include "RoomFile.h"

#include "FileReplace.h"
#include "JsonReader.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

namespace tolvane {

namespace {

bool IsDottedQuad(const std::string& text)
{
    unsigned o[4];
    char end = 0;
    if (text.size() > 15 || std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &o[0], &o[1], &o[2], &o[3], &end) != 4)
        return false;
    return o[0] < 256 && o[1] < 256 && o[2] < 256 && o[3] < 256 &&
           text.find_first_not_of("0123456789.") == std::string::npos;
}

// "YYYY-MM-DDTHH:MM:SSZ" with its fields in range.
bool IsUtcTime(const std::string& text)
{
    // A 'd' stands for a digit and any other character for itself. The length and shape are
    // settled before the fields are read, so stoi below meets two digits each time and cannot
    // throw.
    static const char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != sizeof kShape - 1)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (kShape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != kShape[i])
            return false;
    // Takes the two digits at an offset: in 2026-12-15T17:02:11Z the month is at 5, the day at 8,
    // the hour at 11, the minute at 14 and the second at 17. A second of 60 is let through for
    // leap seconds.
    const auto field = [&text](std::size_t at) { return std::stoi(text.substr(at, 2)); };
    return field(5) >= 1 && field(5) <= 12 && field(8) >= 1 && field(8) <= 31 && field(11) <= 23 && field(14) <= 59 &&
           field(17) <= 60;
}

// Reads one object's members into the fields the reader's steps name; every
// mistake is reported with its line, column and place.
class Reader {
public:
    explicit Reader(std::string& error) : m_error(error) {}

    // Returns false so that a check can end with "return Fail(...)". The position is that of the
    // value passed in, so a missing member is reported at the object that lacks it.
    bool Fail(const JsonValue& value, const std::string& place, const std::string& what)
    {
        m_error = "line " + std::to_string(value.line) + ", column " + std::to_string(value.column) + " (" + place +
                  "): " + what;
        return false;
    }

    // Has to come before a value's text, items, members or integer are used, as those mean
    // something only for the matching type.
    bool Expect(const JsonValue& value, const std::string& place, JsonValue::Type type)
    {
        if (value.type == type)
            return true;
        return Fail(value, place,
                    std::string("expected ") + JsonTypeName(type) + ", found " + JsonTypeName(value.type));
    }

    // Refuses members other than the known ones: a misspelt name would
    // otherwise lose what it holds at the next save.
    bool OnlyKnown(const JsonValue& object, const std::string& place, std::initializer_list<const char*> known)
    {
        for (const auto& member : object.members) {
            bool found = false;
            for (const char* name : known)
                found = found || member.name == name;
            if (!found)
                return Fail(member.value, place, "unknown member \"" + member.name + "\"");
        }
        return true;
    }

    // An absent optional member leaves out untouched, so the default of the struct being filled
    // stands. The limit counts bytes, not characters.
    bool Text(const JsonValue& object, const std::string& place, const char* name, std::string& out,
              bool required = false)
    {
        const JsonValue* value = object.Find(name);
        if (!value) {
            if (required)
                return Fail(object, place, std::string("\"") + name + "\" is missing");
            return true;
        }
        if (!Expect(*value, place + "." + name, JsonValue::Type::String))
            return false;
        if (value->text.size() > kRoomMaxText)
            return Fail(*value, place + "." + name, "longer than " + std::to_string(kRoomMaxText) + " bytes");
        out = value->text;
        return true;
    }

    // An empty text passes as "not known"; anything else must have the exact form UtcTime writes.
    bool Time(const JsonValue& object, const std::string& place, const char* name, std::string& out)
    {
        if (!Text(object, place, name, out))
            return false;
        if (!out.empty() && !IsUtcTime(out))
            return Fail(*object.Find(name), place + "." + name,
                        "expected a UTC time like 2026-12-15T17:02:11Z or \"\", found \"" + out + "\"");
        return true;
    }

    // The list for the message is built while searching and is dropped as soon as a word matches.
    // An empty word in allowed lets the member be present but blank.
    bool OneOf(const JsonValue& object, const std::string& place, const char* name, std::string& out,
               std::initializer_list<const char*> allowed)
    {
        if (!Text(object, place, name, out))
            return false;
        std::string list;
        for (const char* word : allowed) {
            if (out == word)
                return true;
            list += std::string(list.empty() ? "" : ", ") + "\"" + word + "\"";
        }
        return Fail(*object.Find(name), place + "." + name, "expected one of " + list + ", found \"" + out + "\"");
    }

    // Points at the first item too many: with a limit of 2 and three items, the error names [2].
    // The caller has already checked that the value is an array.
    bool Bounded(const JsonValue& list, const std::string& place, std::size_t most, const char* what)
    {
        if (list.items.size() <= most)
            return true;
        return Fail(list.items[most], place + "[" + std::to_string(most) + "]",
                    "more than " + std::to_string(most) + " " + what);
    }

    // Appends to out as it goes, so a bad item leaves the earlier ones there; ParseRoom throws the
    // whole room away in that case.
    bool Addresses(const JsonValue& object, const std::string& place, const char* name, std::vector<std::string>& out)
    {
        const JsonValue* list = object.Find(name);
        if (!list)
            return true;
        const std::string where = place + "." + name;
        if (!Expect(*list, where, JsonValue::Type::Array) || !Bounded(*list, where, kRoomMaxAddresses, "addresses"))
            return false;
        for (std::size_t i = 0; i < list->items.size(); ++i) {
            const std::string at = where + "[" + std::to_string(i) + "]";
            const JsonValue& item = list->items[i];
            if (!Expect(item, at, JsonValue::Type::String))
                return false;
            if (!IsDottedQuad(item.text))
                return Fail(item, at, "expected an IPv4 address like 10.0.0.11, found \"" + item.text + "\"");
            out.push_back(item.text);
        }
        return true;
    }

    // The checks are chained with &&, so the first mistake stops the reading and its message is
    // not overwritten by a later one.
    bool Wake(const JsonValue& value, const std::string& place, RoomWake& wake)
    {
        if (!Expect(value, place, JsonValue::Type::Object) ||
            !OnlyKnown(value, place, {"state", "adapter", "reason", "since"}))
            return false;
        return OneOf(value, place, "state", wake.state, {"ready", "off", "unsupported", "unknown"}) &&
               Text(value, place, "adapter", wake.adapter) && Text(value, place, "reason", wake.reason) &&
               Time(value, place, "since", wake.since);
    }

    // Fills one entry, of which only the host is required. The object's type and member names are
    // checked before any value is taken, and absent members keep the defaults of RoomPc.
    bool Pc(const JsonValue& value, const std::string& place, RoomPc& pc)
    {
        if (!Expect(value, place, JsonValue::Type::Object) ||
            !OnlyKnown(
                value, place,
                {"host", "addresses", "macs", "platform", "role", "version", "wake", "last_seen", "unconfirmed"}) ||
            !Text(value, place, "host", pc.host, true))
            return false;
        // Text accepts a present but empty string, so an empty host needs its own refusal. The
        // host is the key by which entries are found and merged.
        if (pc.host.empty())
            return Fail(*value.Find("host"), place + ".host", "a PC needs a host name");
        if (!Addresses(value, place, "addresses", pc.addresses) ||
            !Addresses(value, place, "unconfirmed", pc.unconfirmed))
            return false;
        if (const JsonValue* list = value.Find("macs")) {
            if (!Expect(*list, place + ".macs", JsonValue::Type::Array) ||
                !Bounded(*list, place + ".macs", kRoomMaxAddresses, "adapters"))
                return false;
            for (std::size_t i = 0; i < list->items.size(); ++i) {
                const std::string at = place + ".macs[" + std::to_string(i) + "]";
                const JsonValue& item = list->items[i];
                if (!Expect(item, at, JsonValue::Type::String))
                    return false;
                // Stored in parsed form, so two spellings that parse to the same address compare
                // equal in IsFromKnownPc.
                const std::optional<MacAddress> mac = ParseMacAddress(item.text);
                if (!mac)
                    return Fail(item, at,
                                "expected an adapter's hardware address like 00:1a:2b:3c:4d:5e, found \"" + item.text +
                                    "\"");
                pc.macs.push_back(*mac);
            }
        }
        // Looked up first, so an entry without the member keeps its default and is not held
        // against the list of words.
        if (value.Find("platform") && !OneOf(value, place, "platform", pc.platform, {"linux", "windows", ""}))
            return false;
        if (value.Find("role") && !OneOf(value, place, "role", pc.role, {"service", "tray", ""}))
            return false;
        if (const JsonValue* wake = value.Find("wake"); wake && !Wake(*wake, place + ".wake", pc.wake))
            return false;
        return Text(value, place, "version", pc.version) && Time(value, place, "last_seen", pc.lastSeen);
    }

    // The order decides which mistake is told. Format and version come before the check for
    // unknown members, so a file of another version is reported as such and not by the first new
    // member it holds.
    bool Document(const JsonValue& root, Room& room)
    {
        if (!Expect(root, "the file", JsonValue::Type::Object))
            return false;
        std::string format;
        if (!Text(root, "the file", "format", format, true))
            return false;
        if (format != kRoomFormat)
            return Fail(*root.Find("format"), "format",
                        std::string("this is no room file: expected \"") + kRoomFormat + "\", found \"" + format +
                            "\"");
        const JsonValue* version = root.Find("version");
        if (!version)
            return Fail(root, "the file", "\"version\" is missing");
        if (!Expect(*version, "version", JsonValue::Type::Integer))
            return false;
        if (version->integer != kRoomVersion)
            return Fail(*version, "version",
                        "version " + std::to_string(version->integer) + " is not known here (this program reads " +
                            std::to_string(kRoomVersion) + ")");
        if (!OnlyKnown(root, "the file", {"format", "version", "pcs"}))
            return false;
        const JsonValue* pcs = root.Find("pcs");
        if (!pcs)
            return Fail(root, "the file", "\"pcs\" is missing");
        if (!Expect(*pcs, "pcs", JsonValue::Type::Array) || !Bounded(*pcs, "pcs", kRoomMaxPcs, "PCs"))
            return false;
        std::unordered_set<std::string> hosts; // a search of room.pcs each time would take quadratic time
        for (std::size_t i = 0; i < pcs->items.size(); ++i) {
            const std::string place = "pcs[" + std::to_string(i) + "]";
            RoomPc pc;
            if (!Pc(pcs->items[i], place, pc))
                return false;
            // Points at the second of the two entries. One entry per host is what Room::Find and
            // the index in MergeSurvey rely on, as both stop at the first match.
            if (!hosts.insert(pc.host).second)
                return Fail(*pcs->items[i].Find("host"), place + ".host", "\"" + pc.host + "\" is in the file twice");
            room.pcs.push_back(std::move(pc));
        }
        return true;
    }

private:
    // The caller's string, not a copy: a Reader must not outlive it.
    std::string& m_error;
};

// Writes a JSON array on one line; an empty list gives [].
std::string StringList(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& text : texts)
        out += (out.empty() ? "" : ", ") + JsonQuoted(text);
    return "[" + out + "]";
}

// The words here and in RoleName must stay among those Reader::Pc allows, or a saved room could
// not be read back.
const char* PlatformName(SurveyPlatform platform)
{
    return platform == SurveyPlatform::Linux ? "linux" : "windows";
}

const char* RoleName(SurveyRole role)
{
    return role == SurveyRole::Service ? "service" : "tray";
}

// What an answer says of the PC's wake readiness.
RoomWake WakeOf(const SurveyAnswer& answer)
{
    // The time is left empty because the answer alone cannot tell since when the state holds;
    // MergeSurvey sets it by comparing with the entry.
    const PcWakeFacts facts = PcWakeOf(answer);
    return RoomWake{facts.state, facts.adapter, facts.reason, ""};
}

// Beyond kRoomMaxAddresses new items are dropped without a word, which keeps the list within what
// the Reader accepts for addresses and adapters.
template <typename T> void AddOnce(std::vector<T>& list, const T& item)
{
    if (list.size() < kRoomMaxAddresses && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

// Whether an answer from address, telling macs, is from the PC the entry
// knows: from one of its addresses or with one of its adapters. An entry with
// neither (only a name, as typed by hand) takes the first answer.
bool IsFromKnownPc(const RoomPc& pc, const std::string& address, const std::vector<MacAddress>& macs)
{
    // This also covers the entry MergeSurvey has just added for a new host, which is still blank.
    if (pc.addresses.empty() && pc.macs.empty())
        return true;
    if (std::find(pc.addresses.begin(), pc.addresses.end(), address) != pc.addresses.end())
        return true;
    // A shared adapter is enough, so a PC that was given a new address is still known by its
    // hardware.
    return std::any_of(macs.begin(), macs.end(), [&pc](const MacAddress& mac) {
        return std::find(pc.macs.begin(), pc.macs.end(), mac) != pc.macs.end();
    });
}

// A cleaned text without what CleanText writes out as <U+200B>: what is
// left to see of it.
std::string VisiblePart(const std::string& shown)
{
    std::string out;
    for (std::size_t i = 0; i < shown.size();) {
        const std::size_t close = shown.compare(i, 3, "<U+") == 0 ? shown.find('>', i) : std::string::npos;
        // Counts from '<' to '>': three characters of "<U+" and four to six hex digits put '>' 7
        // to 9 places on. <U+200B> has it at 7 and is dropped, while <U+12> has it at 5 and is
        // kept as plain text.
        if (close != std::string::npos && close - i >= 7 && close - i <= 9 &&
            shown.find_first_not_of("0123456789ABCDEF", i + 3) == close) {
            i = close + 1;
            continue;
        }
        out += shown[i++];
    }
    return out;
}

} // namespace

// Compares the name byte for byte. The pointer goes into pcs, so adding or removing entries can
// leave it dangling.
RoomPc* Room::Find(const std::string& host)
{
    for (RoomPc& pc : pcs)
        if (pc.host == host)
            return &pc;
    return nullptr;
}

// Gives the form IsUtcTime checks, in UTC whatever the local zone: 0 becomes 1970-01-01T00:00:00Z.
std::string UtcTime(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
#ifdef _WIN32
    // The two platforms take the same arguments in opposite order.
    gmtime_s(&parts, &time);
#else
    gmtime_r(&time, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// On failure room is empty, never half filled: the Reader writes straight into it, so whatever it
// added before the mistake is cleared again. The error comes from ParseJson or from the Reader.
bool ParseRoom(const std::string& text, Room& room, std::string& error)
{
    room = Room{};
    JsonValue root;
    if (!ParseJson(text, root, error))
        return false;
    if (Reader(error).Document(root, room))
        return true;
    room = Room{};
    return false;
}

std::string FormatRoom(const Room& room)
{
    // Sorts a copy by host, so the caller's order is left alone and the file's order does not
    // depend on which PC answered first.
    std::vector<RoomPc> pcs = room.pcs;
    std::sort(pcs.begin(), pcs.end(), [](const RoomPc& a, const RoomPc& b) { return a.host < b.host; });
    std::string text = std::string("{\n  \"format\": \"") + kRoomFormat +
                       "\",\n  \"version\": " + std::to_string(kRoomVersion) + ",\n  \"pcs\": [";
    for (std::size_t i = 0; i < pcs.size(); ++i) {
        const RoomPc& pc = pcs[i];
        std::vector<std::string> macs;
        for (const MacAddress& mac : pc.macs)
            macs.push_back(FormatMacAddress(mac));
        // Each member written here must be known to Reader::Pc, and a new one has to be added in
        // both places. Texts go through JsonQuoted, so quotes or backslashes in them cannot break
        // the file.
        text += std::string(i ? "," : "") + "\n    {\"host\": " + JsonQuoted(pc.host) +
                ", \"addresses\": " + StringList(pc.addresses) + ", \"macs\": " + StringList(macs) +
                ",\n     \"platform\": " + JsonQuoted(pc.platform) + ", \"role\": " + JsonQuoted(pc.role) +
                ", \"version\": " + JsonQuoted(pc.version) +
                ",\n     \"wake\": {\"state\": " + JsonQuoted(pc.wake.state) +
                ", \"adapter\": " + JsonQuoted(pc.wake.adapter) + ", \"reason\": " + JsonQuoted(pc.wake.reason) +
                ", \"since\": " + JsonQuoted(pc.wake.since) + "},\n     \"last_seen\": " + JsonQuoted(pc.lastSeen) +
                (pc.unconfirmed.empty() ? "" : ", \"unconfirmed\": " + StringList(pc.unconfirmed)) + "}";
    }
    // With no PCs the array closes on the same line, as "pcs": [].
    return text + (pcs.empty() ? "" : "\n  ") + "]\n}\n";
}

// Updates the entries of the PCs that answered and leaves the others as they are. Returns, each
// once, the hosts for which an answer did not fit the known PC. Within one call the first accepted
// answer for a host replaces the entry's data, and later ones only add to it.
std::vector<std::string> MergeSurvey(Room& room, const std::vector<SurveyEntry>& answers, const std::string& now)
{
    // By name, so that a survey of a large room takes no quadratic time.
    std::unordered_map<std::string, std::size_t> index;
    // Holds positions, not pointers, because push_back below may move the entries.
    for (std::size_t i = 0; i < room.pcs.size(); ++i)
        index.emplace(room.pcs[i].host, i);
    std::unordered_set<std::string> merged; // hosts already updated by this survey
    std::vector<std::string> unconfirmed;
    for (const SurveyEntry& entry : answers) {
        const SurveyAnswer& a = entry.answer;
        const std::string from = DottedAddress(entry.address);
        // The name comes from the network: stored cleaned, so the file stays
        // UTF-8 the reader takes back; a PC without one goes by its address.
        std::string host = CleanText(a.host);
        if (host.empty())
            host = from;
        std::vector<std::string> addresses;
        for (std::uint32_t address : a.addresses)
            AddOnce(addresses, DottedAddress(address));
        // An agent that tells no addresses is entered under the one its answer came from, so the
        // entry has something to be known by next time.
        if (addresses.empty())
            addresses.push_back(from);
        // Only what the reader takes back: a group address (ff:ff:...) would
        // make the file unreadable to every later run.
        std::vector<MacAddress> macs;
        // Formats and parses each address back, which is the very test the file will meet when it
        // is read.
        for (const SurveyAdapter& adapter : a.adapters)
            if (ParseMacAddress(FormatMacAddress(adapter.mac)))
                AddOnce(macs, MacAddress(adapter.mac));
        auto found = index.find(host);
        if (found == index.end()) {
            room.pcs.push_back(RoomPc{});
            room.pcs.back().host = host;
            found = index.emplace(host, room.pcs.size() - 1).first;
        }
        // Taken only after a possible push_back, which would have left an earlier reference
        // dangling.
        RoomPc& pc = room.pcs[found->second];
        if (!IsFromKnownPc(pc, from, macs)) {
            AddOnce(pc.unconfirmed, from);
            if (std::find(unconfirmed.begin(), unconfirmed.end(), host) == unconfirmed.end())
                unconfirmed.push_back(host);
            continue;
        }
        const RoomWake wake = WakeOf(a);
        // insert gives false when this survey has already updated the host.
        if (!merged.insert(host).second) {
            // The second agent of one PC: one entry with what both said.
            for (const std::string& address : addresses)
                AddOnce(pc.addresses, address);
            for (const MacAddress& mac : macs)
                AddOnce(pc.macs, mac);
            // The service wins in either order: after a tray answer it replaces the role, and a
            // tray answer after it changes nothing.
            if (a.role == SurveyRole::Service)
                pc.role = RoleName(a.role);
            continue;
        }
        // Replaces the list instead of adding to it, so addresses the PC no longer tells go away.
        pc.addresses = addresses;
        if (!macs.empty()) // an older agent tells none: keep what was known
            pc.macs = macs;
        pc.platform = PlatformName(a.platform);
        pc.role = RoleName(a.role);
        pc.version = CleanText(a.version);
        // since marks the start of the present state, not the last look. If a PC is found ready on
        // Monday and again on Tuesday with the same adapter and reason, since stays Monday while
        // last_seen moves to Tuesday.
        if (wake.state != pc.wake.state || wake.adapter != pc.wake.adapter || wake.reason != pc.wake.reason ||
            pc.wake.since.empty())
            pc.wake = RoomWake{wake.state, wake.adapter, wake.reason, now};
        pc.lastSeen = now;
    }
    return unconfirmed;
}

std::string DescribeWake(const RoomWake& wake)
{
    // The file may have been edited by anyone: its texts are printed cleaned.
    const std::string reason = wake.reason.empty() ? "" : " (" + CleanText(wake.reason) + ")";
    // An unknown state is told with its reason alone, without adapter or time.
    if (wake.state == "unknown")
        return "unknown" + reason;
    std::string text = "wake " + wake.state;
    if (!wake.adapter.empty())
        text += " on " + CleanText(wake.adapter);
    text += reason;
    // The first ten characters are the date: 2026-12-15T17:02:11Z is shown as 2026-12-15.
    if (!wake.since.empty())
        text += " since " + wake.since.substr(0, 10);
    return text;
}

// Copies the PCs named into chosen, in the order of the names; no names give an empty choice and
// true. Each name is compared twice, by its full cleaned form and by what can be seen of it. After
// false, chosen may still hold PCs matched by earlier names, so it is of use only after true.
bool ChooseRoomPcs(const Room& room, const std::vector<std::string>& names, const std::string& fileName,
                   std::vector<RoomPc>& chosen, std::string& error)
{
    chosen.clear();
    for (const std::string& name : names) {
        const std::string wanted = CleanText(name);
        std::vector<const RoomPc*> alike;
        const RoomPc* exact = nullptr;
        std::size_t exactCount = 0; // two PCs that show alike are no choice either
        for (const RoomPc& pc : room.pcs) {
            const std::string shown = CleanText(pc.host);
            if (VisiblePart(shown) == VisiblePart(wanted))
                alike.push_back(&pc);
            if (shown == wanted) {
                exact = &pc;
                ++exactCount;
            }
        }
        // A name with no hidden character picks nothing while another PC looks
        // the same; one written as the table shows it picks that PC.
        const bool plain = VisiblePart(wanted) == wanted;
        // Say one PC is shown as lab1 and another as lab1<U+200B>. Asking for lab1 finds two alike
        // and is refused, even though one matches exactly. Asking for lab1<U+200B> is not plain
        // and has one exact match, so it goes on and picks the second.
        if (exactCount > 1 || (alike.size() > 1 && plain)) {
            std::string list;
            for (const RoomPc* pc : alike)
                list += (list.empty() ? "" : ", ") + CleanText(pc->host);
            error = "--only " + wanted + ": more than one PC in " + fileName + " looks like it (" + list +
                    "); name one as the table shows it";
            return false;
        }
        if (!exact && alike.size() == 1)
            exact = alike[0]; // the one PC that looks so: no doubt which
        // Also reached when the name has a hidden character that matches no PC exactly while
        // several look like it.
        if (!exact) {
            std::string known;
            for (const RoomPc& pc : room.pcs)
                known += (known.empty() ? "" : ", ") + CleanText(pc.host);
            error = "--only " + wanted + ": no PC of that name in " + fileName +
                    " (it has: " + (known.empty() ? "none" : known) + ")";
            return false;
        }
        // Naming the same PC twice chooses it once.
        if (std::none_of(chosen.begin(), chosen.end(), [exact](const RoomPc& pc) { return pc.host == exact->host; }))
            chosen.push_back(*exact);
    }
    return true;
}

// A missing file is a fresh start: true, an empty room and exists false. An unreadable or invalid
// one gives false, so a caller can tell the two apart before saving over it.
bool LoadRoom(const std::string& path, Room& room, bool& exists, std::string& error)
{
    room = Room{};
    std::string text;
    if (!ReadPlainFile(path, kRoomMaxBytes, text, exists, error))
        return false;
    if (!exists)
        return true;
    if (!ParseRoom(text, room, error)) {
        // Only the parser's message needs the path in front, since those of ReadPlainFile already
        // begin with it.
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool SaveRoom(const std::string& path, const Room& room, std::string& error)
{
    return ReplaceFileAtomically(path, FormatRoom(room), error);
}

} // namespace tolvane
