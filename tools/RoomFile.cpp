#include "RoomFile.h"

#include "FileReplace.h"
#include "JsonReader.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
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
    static const char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != sizeof kShape - 1)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (kShape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != kShape[i])
            return false;
    const auto field = [&text](std::size_t at) { return std::stoi(text.substr(at, 2)); };
    return field(5) >= 1 && field(5) <= 12 && field(8) >= 1 && field(8) <= 31 && field(11) <= 23 && field(14) <= 59 &&
           field(17) <= 60;
}

// Reads one object's members into the fields the reader's steps name; every
// mistake is reported with its line, column and place.
class Reader {
public:
    explicit Reader(std::string& error) : m_error(error) {}

    bool Fail(const JsonValue& value, const std::string& place, const std::string& what)
    {
        m_error = "line " + std::to_string(value.line) + ", column " + std::to_string(value.column) + " (" + place +
                  "): " + what;
        return false;
    }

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

    bool Time(const JsonValue& object, const std::string& place, const char* name, std::string& out)
    {
        if (!Text(object, place, name, out))
            return false;
        if (!out.empty() && !IsUtcTime(out))
            return Fail(*object.Find(name), place + "." + name,
                        "expected a UTC time like 2026-12-15T17:02:11Z or \"\", found \"" + out + "\"");
        return true;
    }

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

    bool Bounded(const JsonValue& list, const std::string& place, std::size_t most, const char* what)
    {
        if (list.items.size() <= most)
            return true;
        return Fail(list.items[most], place + "[" + std::to_string(most) + "]",
                    "more than " + std::to_string(most) + " " + what);
    }

    bool Wake(const JsonValue& value, const std::string& place, RoomWake& wake)
    {
        if (!Expect(value, place, JsonValue::Type::Object) ||
            !OnlyKnown(value, place, {"state", "adapter", "reason", "since"}))
            return false;
        return OneOf(value, place, "state", wake.state, {"ready", "off", "unsupported", "unknown"}) &&
               Text(value, place, "adapter", wake.adapter) && Text(value, place, "reason", wake.reason) &&
               Time(value, place, "since", wake.since);
    }

    bool Pc(const JsonValue& value, const std::string& place, RoomPc& pc)
    {
        if (!Expect(value, place, JsonValue::Type::Object) ||
            !OnlyKnown(value, place,
                       {"host", "addresses", "macs", "platform", "role", "version", "wake", "last_seen"}) ||
            !Text(value, place, "host", pc.host, true))
            return false;
        if (pc.host.empty())
            return Fail(*value.Find("host"), place + ".host", "a PC needs a host name");
        if (const JsonValue* list = value.Find("addresses")) {
            if (!Expect(*list, place + ".addresses", JsonValue::Type::Array) ||
                !Bounded(*list, place + ".addresses", kRoomMaxAddresses, "addresses"))
                return false;
            for (std::size_t i = 0; i < list->items.size(); ++i) {
                const std::string at = place + ".addresses[" + std::to_string(i) + "]";
                const JsonValue& item = list->items[i];
                if (!Expect(item, at, JsonValue::Type::String))
                    return false;
                if (!IsDottedQuad(item.text))
                    return Fail(item, at, "expected an IPv4 address like 10.0.0.11, found \"" + item.text + "\"");
                pc.addresses.push_back(item.text);
            }
        }
        if (const JsonValue* list = value.Find("macs")) {
            if (!Expect(*list, place + ".macs", JsonValue::Type::Array) ||
                !Bounded(*list, place + ".macs", kRoomMaxAddresses, "adapters"))
                return false;
            for (std::size_t i = 0; i < list->items.size(); ++i) {
                const std::string at = place + ".macs[" + std::to_string(i) + "]";
                const JsonValue& item = list->items[i];
                if (!Expect(item, at, JsonValue::Type::String))
                    return false;
                const std::optional<MacAddress> mac = ParseMacAddress(item.text);
                if (!mac)
                    return Fail(item, at,
                                "expected an adapter's hardware address like 00:1a:2b:3c:4d:5e, found \"" + item.text +
                                    "\"");
                pc.macs.push_back(*mac);
            }
        }
        if (value.Find("platform") && !OneOf(value, place, "platform", pc.platform, {"linux", "windows", ""}))
            return false;
        if (value.Find("role") && !OneOf(value, place, "role", pc.role, {"service", "tray", ""}))
            return false;
        if (const JsonValue* wake = value.Find("wake"); wake && !Wake(*wake, place + ".wake", pc.wake))
            return false;
        return Text(value, place, "version", pc.version) && Time(value, place, "last_seen", pc.lastSeen);
    }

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
            if (!hosts.insert(pc.host).second)
                return Fail(*pcs->items[i].Find("host"), place + ".host", "\"" + pc.host + "\" is in the file twice");
            room.pcs.push_back(std::move(pc));
        }
        return true;
    }

private:
    std::string& m_error;
};

std::string StringList(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& text : texts)
        out += (out.empty() ? "" : ", ") + JsonQuoted(text);
    return "[" + out + "]";
}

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
    const PcWakeFacts facts = PcWakeOf(answer);
    return RoomWake{facts.state, facts.adapter, facts.reason, ""};
}

} // namespace

RoomPc* Room::Find(const std::string& host)
{
    for (RoomPc& pc : pcs)
        if (pc.host == host)
            return &pc;
    return nullptr;
}

std::string UtcTime(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &time);
#else
    gmtime_r(&time, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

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
    std::vector<RoomPc> pcs = room.pcs;
    std::sort(pcs.begin(), pcs.end(), [](const RoomPc& a, const RoomPc& b) { return a.host < b.host; });
    std::string text = std::string("{\n  \"format\": \"") + kRoomFormat +
                       "\",\n  \"version\": " + std::to_string(kRoomVersion) + ",\n  \"pcs\": [";
    for (std::size_t i = 0; i < pcs.size(); ++i) {
        const RoomPc& pc = pcs[i];
        std::vector<std::string> macs;
        for (const MacAddress& mac : pc.macs)
            macs.push_back(FormatMacAddress(mac));
        text +=
            std::string(i ? "," : "") + "\n    {\"host\": " + JsonQuoted(pc.host) +
            ", \"addresses\": " + StringList(pc.addresses) + ", \"macs\": " + StringList(macs) +
            ",\n     \"platform\": " + JsonQuoted(pc.platform) + ", \"role\": " + JsonQuoted(pc.role) +
            ", \"version\": " + JsonQuoted(pc.version) + ",\n     \"wake\": {\"state\": " + JsonQuoted(pc.wake.state) +
            ", \"adapter\": " + JsonQuoted(pc.wake.adapter) + ", \"reason\": " + JsonQuoted(pc.wake.reason) +
            ", \"since\": " + JsonQuoted(pc.wake.since) + "},\n     \"last_seen\": " + JsonQuoted(pc.lastSeen) + "}";
    }
    return text + (pcs.empty() ? "" : "\n  ") + "]\n}\n";
}

void MergeSurvey(Room& room, const std::vector<SurveyEntry>& answers, const std::string& now)
{
    std::vector<std::string> merged; // hosts already updated by this survey
    for (const SurveyEntry& entry : answers) {
        const SurveyAnswer& a = entry.answer;
        // The name comes from the network: stored cleaned, so the file stays
        // UTF-8 the reader takes back; a PC without one goes by its address.
        std::string host = CleanText(a.host);
        if (host.empty())
            host = DottedAddress(entry.address);
        RoomPc* pc = room.Find(host);
        if (!pc) {
            room.pcs.push_back(RoomPc{});
            pc = &room.pcs.back();
            pc->host = host;
        }
        std::vector<std::string> addresses;
        for (std::uint32_t address : a.addresses)
            addresses.push_back(DottedAddress(address));
        if (addresses.empty())
            addresses.push_back(DottedAddress(entry.address));
        std::vector<MacAddress> macs;
        for (const SurveyAdapter& adapter : a.adapters)
            if (adapter.mac != SurveyMac{} && std::find(macs.begin(), macs.end(), adapter.mac) == macs.end())
                macs.push_back(adapter.mac);
        const RoomWake wake = WakeOf(a);
        const bool again = std::find(merged.begin(), merged.end(), host) != merged.end();
        if (again) {
            // The second agent of one PC: one entry with what both said.
            for (const std::string& address : addresses)
                if (std::find(pc->addresses.begin(), pc->addresses.end(), address) == pc->addresses.end())
                    pc->addresses.push_back(address);
            for (const MacAddress& mac : macs)
                if (std::find(pc->macs.begin(), pc->macs.end(), mac) == pc->macs.end())
                    pc->macs.push_back(mac);
            if (a.role == SurveyRole::Service)
                pc->role = RoleName(a.role);
            continue;
        }
        merged.push_back(host);
        pc->addresses = addresses;
        if (!macs.empty()) // an older agent tells none: keep what was known
            pc->macs = macs;
        pc->platform = PlatformName(a.platform);
        pc->role = RoleName(a.role);
        pc->version = CleanText(a.version);
        if (wake.state != pc->wake.state || wake.adapter != pc->wake.adapter || wake.reason != pc->wake.reason ||
            pc->wake.since.empty())
            pc->wake = RoomWake{wake.state, wake.adapter, wake.reason, now};
        pc->lastSeen = now;
    }
}

std::string DescribeWake(const RoomWake& wake)
{
    const std::string reason = wake.reason.empty() ? "" : " (" + wake.reason + ")";
    if (wake.state == "unknown")
        return "unknown" + reason;
    std::string text = "wake " + wake.state;
    if (!wake.adapter.empty())
        text += " on " + wake.adapter;
    text += reason;
    if (!wake.since.empty())
        text += " since " + wake.since.substr(0, 10);
    return text;
}

bool LoadRoom(const std::string& path, Room& room, bool& exists, std::string& error)
{
    room = Room{};
    std::string text;
    if (!ReadPlainFile(path, kRoomMaxBytes, text, exists, error))
        return false;
    if (!exists)
        return true;
    if (!ParseRoom(text, room, error)) {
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
