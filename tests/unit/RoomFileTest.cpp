/*
 * Checks the way of a room's data from JSON text to a list of PCs, through survey answers, back to
 * a file and into a report of which PCs woke. ParseJson feeds ParseRoom, MergeSurvey updates the
 * Room, ChooseRoomPcs picks from it, and FormatRoom or SaveRoom writes it out. A WakeReport starts
 * from the room's PCs and takes answers through Seen before its summary, table and JSON are read.
 * Rooms are mostly compared by their FormatRoom text, so one comparison covers what the file would
 * hold. Tests that write files work in folders of their own below the temporary directory and
 * clear them before and after.
 */
#include "FileReplace.h"
#include "JsonReader.h"
#include "RoomFile.h"
#include "WakeReport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;

namespace {

// Gives the address with its bytes in memory in the written order, which is network order, and not
// as a number that can be compared by size.
std::uint32_t Address(const char* dotted)
{
    // Parts that the scan does not fill stay 0, and a part above 255 would lose its high bits in
    // the casts below, so callers pass complete dotted addresses.
    unsigned o[4] = {};
    std::sscanf(dotted, "%u.%u.%u.%u", &o[0], &o[1], &o[2], &o[3]);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(o[0]), static_cast<std::uint8_t>(o[1]),
                                   static_cast<std::uint8_t>(o[2]), static_cast<std::uint8_t>(o[3])};
    std::uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

// Builds an answer whose sender is also the one address it lists. It has no adapters, so a test
// that needs a PC to be known by its adapter adds them itself. Platform and version differ from
// those in kGoodRoom, which makes a merge visible.
SurveyEntry Answer(const std::string& host, const char* from, SurveyRole role = SurveyRole::Service)
{
    SurveyEntry entry;
    entry.address = Address(from);
    entry.port = 8001;
    entry.answer.host = host;
    entry.answer.platform = SurveyPlatform::Windows;
    entry.answer.role = role;
    entry.answer.version = "2.1";
    entry.answer.addresses = {Address(from)};
    return entry;
}

const char kGoodRoom[] = R"({
  "format": "tolvane-room", "version": 1,
  "pcs": [{"host": "pc-01", "addresses": ["10.0.0.11"], "macs": ["02:00:00:00:00:11"],
           "platform": "linux", "role": "service", "version": "1.4",
           "wake": {"state": "off", "adapter": "eth0", "since": "2026-12-15T17:02:11Z"},
           "last_seen": "2026-12-15T17:02:11Z"},
          {"host": "pc-02", "macs": ["02-00-00-00-00-12"]}]
})";

} // namespace

TEST(JsonReader, ReadsEveryKindOfValue)
{
    JsonValue value;
    std::string error;
    ASSERT_TRUE(ParseJson(" {\"a\": [1, -20, true, false, null, \"x\\u00e9\\ud83d\\ude00\\n\\\"\"], \"b\": {}}\n",
                          value, error))
        << error;
    const JsonValue* a = value.Find("a");
    ASSERT_TRUE(a && a->items.size() == 6);
    EXPECT_EQ(a->items[1].integer, -20);
    EXPECT_TRUE(a->items[2].boolean);
    EXPECT_EQ(a->items[4].type, JsonValue::Type::Null);
    EXPECT_EQ(a->items[5].text, "x\xC3\xA9\xF0\x9F\x98\x80\n\"");
    EXPECT_EQ(value.Find("b")->type, JsonValue::Type::Object);
    // Columns count from 1 and the leading space counts too: "[" is at 8, the 1 at 9, and the
    // minus sign of -20 at 12.
    EXPECT_EQ(a->items[1].column, 12);

    // Another tool may write its escapes in upper-case hexadecimal.
    ASSERT_TRUE(ParseJson("\"caf\\u00E9 \\uD83D\\uDE00 \\u00aB\"", value, error)) << error;
    EXPECT_EQ(value.text, "caf\xC3\xA9 \xF0\x9F\x98\x80 \xC2\xAB");

    // What JsonQuoted writes, the reader takes back unchanged.
    const std::string awkward = "a\"b\\c\x01\x7F\xE4\xB8\xAD";
    ASSERT_TRUE(ParseJson(JsonQuoted(awkward), value, error)) << error;
    // value still held the text of the parse before, so equality also shows that ParseJson
    // replaces an earlier result instead of adding to it.
    EXPECT_EQ(value.text, awkward);
}

TEST(JsonReader, RefusesWhatAHandEditGetsWrongWithLineAndColumn)
{
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"", "line 1, column 1: the file ends where a value should be"},
        {"{\"a\": 1,}", "line 1, column 9: expected a member name"},
        {"[1, 2,]", "line 1, column 7: a value should start here"},
        {"{\"a\": 1\n \"b\": 2}", "line 2, column 2: expected ',' or '}'"},
        {"{\"a\": 1, \"a\": 2}", "\"a\" is given twice"},
        {"{\"a\" 1}", "expected ':'"},
        {"{'a': 1}", "expected a member name in double quotes"},
        {"[1.5]", "only whole numbers"},
        {"[1e3]", "only whole numbers"},
        {"[01]", "may not start with 0"},
        {"[-]", "expected a digit"},
        {"[99999999999999999999]", "too large"},
        {"[\"a\nb\"]", "line 1, column 4: the string is not closed on its line"},
        {"[\"a\tb\"]", "a control character"},
        {"[\"\\x\"]", "an unknown escape"},
        {"[\"\\u12g4\"]", "four hexadecimal digits"},
        {"[\"\\ud800\"]", "a high surrogate without its low one"},
        {"[\"\\udc00\"]", "a lone low surrogate"},
        {"[\"\\u0000\"]", "a zero character"},
        {"[\"caf\xE9\"]", "not UTF-8"},          // Latin-1, as an old editor saves
        {"[\"\xC0\xAF\"]", "not UTF-8"},         // overlong
        {"[\"\xED\xA0\x80\"]", "not UTF-8"},     // a surrogate in UTF-8
        {"[\"\xF4\x90\x80\x80\"]", "not UTF-8"}, // past U+10FFFF
        {"[\"abc", "the file ends inside a string"},
        {"{\"a\": [1, 2", "the file ends inside a list"},
        {"{\"a\": 1", "the file ends inside an object"},
        {"{} {}", "line 1, column 4: more after the end"},
        {"nul", "a value should start here"},
        {"\xEF\xBB\xBF{}", "a value should start here"}, // a byte-order mark
        {std::string(40, '[') + std::string(40, ']'), "nested deeper than 32"},
    };
    for (const Case& c : cases) {
        JsonValue value;
        std::string error;
        EXPECT_FALSE(ParseJson(c.text, value, error)) << c.text;
        // Looking for a part of the message lets a row leave out the place where only the reason
        // matters.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
}

// The second formatting is compared with the first, not with kGoodRoom, because the writer has its
// own layout and need not keep that of a hand-written file.
TEST(RoomFile, ReadsAHandWrittenFileAndWritesWhatItReadsBack)
{
    Room room;
    std::string error;
    ASSERT_TRUE(ParseRoom(kGoodRoom, room, error)) << error;
    ASSERT_EQ(room.pcs.size(), 2u);
    const RoomPc& pc = room.pcs[0];
    EXPECT_EQ(pc.host, "pc-01");
    EXPECT_EQ(pc.addresses, std::vector<std::string>{"10.0.0.11"});
    ASSERT_EQ(pc.macs.size(), 1u);
    // An adapter is held as bytes and shown with colons. The file may also use dashes, as its
    // second PC does.
    EXPECT_EQ(FormatMacAddress(pc.macs[0]), "02:00:00:00:00:11");
    EXPECT_EQ(pc.wake.state, "off");
    // Only the day of "since" is shown; the time of day is left out.
    EXPECT_EQ(DescribeWake(pc.wake), "wake off on eth0 since 2026-12-15");
    // A PC added by hand with only its adapter: never seen, readiness unknown.
    EXPECT_EQ(room.pcs[1].lastSeen, "");
    EXPECT_EQ(DescribeWake(room.pcs[1].wake), "unknown");

    Room again;
    const std::string text = FormatRoom(room);
    ASSERT_TRUE(ParseRoom(text, again, error)) << error << "\n" << text;
    EXPECT_EQ(FormatRoom(again), text);
}

// Each row makes one change to a good file, so the error can come from that change alone. The
// messages name the member by its path, with PCs and list items counted from 0.
TEST(RoomFile, RefusesADamagedFileNamingThePlace)
{
    struct Case {
        std::string from, to; // kGoodRoom with this one change; no from: to is the whole text
        const char* error;
    };
    const Case cases[] = {
        {"\"version\": 1", "\"version\": 2", "line 2, column 40 (version): version 2 is not known here"},
        {"\"version\": 1", "\"version\": \"1\"", "(version): expected a number, found a string"},
        {"\"version\": 1,", "", "\"version\" is missing"},
        {"tolvane-room", "something-else", "(format): this is no room file"},
        {"", "{\"format\": \"tolvane-room\", \"version\": 1, \"pcs\": {}}", "(pcs): expected a list, found an object"},
        {"\"host\": \"pc-02\"", "\"host\": \"pc-01\"", "(pcs[1].host): \"pc-01\" is in the file twice"},
        {"\"host\": \"pc-02\"", "\"host\": \"\"", "(pcs[1].host): a PC needs a host name"},
        {"\"host\": \"pc-02\", ", "", "(pcs[1]): \"host\" is missing"},
        {"\"host\": \"pc-02\"", "\"host\": 2", "(pcs[1].host): expected a string, found a number"},
        {"02-00-00-00-00-12", "02-00-00-00-00", "line 7, column 38 (pcs[1].macs[0]): expected an adapter's"},
        {"[\"02-00-00-00-00-12\"]", "\"02-00-00-00-00-12\"", "(pcs[1].macs): expected a list, found a string"},
        {"10.0.0.11", "10.0.0.256", "(pcs[0].addresses[0]): expected an IPv4 address"},
        {"\"linux\"", "\"Linux\"", "(pcs[0].platform): expected one of \"linux\", \"windows\""},
        {"\"state\": \"off\"", "\"state\": \"maybe\"", "(pcs[0].wake.state): expected one of"},
        {"\"last_seen\": \"2026-12-15T17:02:11Z\"", "\"last_seen\": \"yesterday\"",
         "(pcs[0].last_seen): expected a UTC"},
        {"17:02:11Z\"}", "25:02:11Z\"}", "(pcs[0].wake.since): expected a UTC"},
        {"\"role\"", "\"rolle\"", "(pcs[0]): unknown member \"rolle\""},
        {"\"pcs\":", "\"pc\": [], \"pcs\":", "(the file): unknown member \"pc\""},
        {"{\"state\": \"off\", \"adapter\": \"eth0\", \"since\": \"2026-12-15T17:02:11Z\"}", "\"off\"",
         "(pcs[0].wake): expected an object, found a string"},
        {"", "[]", "line 1, column 1 (the file): expected an object, found a list"},
        {"", "{\"format\": \"tolvane-room\", \"version\": 1}", "(the file): \"pcs\" is missing"},
    };
    for (const Case& c : cases) {
        const std::string good = kGoodRoom;
        // The first match is the one replaced: 17:02:11Z"} with its closing brace first occurs in
        // wake.since, not in last_seen. An empty from is found at 0, so rows that give a whole
        // text pass the next check too.
        const std::size_t at = good.find(c.from);
        // A row that no longer matches after an edit of kGoodRoom stops here; otherwise the pieces
        // would be joined into some unrelated text and refused for another reason.
        ASSERT_NE(at, std::string::npos) << c.from;
        const std::string text = c.from.empty() ? c.to : good.substr(0, at) + c.to + good.substr(at + c.from.size());
        Room room;
        std::string error;
        EXPECT_FALSE(ParseRoom(text, room, error)) << text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.to << " -> " << error;
        // The first PC is sound in many of these rows, yet it must not be left behind when a later
        // part is refused.
        EXPECT_TRUE(room.pcs.empty());
    }
}

TEST(RoomFile, MergingKeepsTheAbsentAndFoldsOnePcsTwoAgents)
{
    Room room;
    std::string error;
    ASSERT_TRUE(ParseRoom(kGoodRoom, room, error)) << error;
    // A copy and not a reference, as it has to keep pc-02 as it was before the merge.
    const RoomPc absent = room.pcs[1];

    // pc-01 answers from a new address (its adapter tells it is pc-01), with
    // its tray program too; a new PC with a hostile name and one with none
    // answer as well.
    std::vector<SurveyEntry> answers = {Answer("pc-01", "10.0.0.21", SurveyRole::Tray),
                                        Answer("pc-01", "10.0.0.21", SurveyRole::Service),
                                        Answer("evil\"\n\xFF\xE2\x80\xAE", "10.0.0.30"), Answer("", "10.0.0.31")};
    // Both pc-01 answers get the adapter that the file lists for it, since their address is new to
    // the room. Their readiness is Unknown where the file says "off", which is the change that
    // sets a new "since".
    for (int i : {0, 1})
        answers[i].answer.adapters = {{{0x02, 0, 0, 0, 0, 0x11}, SurveyWake::Unknown, 0, ""}};
    MergeSurvey(room, answers, "2026-12-16T08:00:00Z");
    // Four come from two known PCs and four answers: both pc-01 answers go into one entry, and the
    // other two add one each.
    ASSERT_EQ(room.pcs.size(), 4u);
    const RoomPc& pc = *room.Find("pc-01");
    EXPECT_EQ(pc.addresses, std::vector<std::string>{"10.0.0.21"});
    // The tray program's answer comes first in the list and the service's second; the entry tells
    // the service.
    EXPECT_EQ(pc.role, "service");
    EXPECT_EQ(pc.platform, "windows");
    EXPECT_EQ(pc.version, "2.1");
    EXPECT_EQ(pc.lastSeen, "2026-12-16T08:00:00Z");
    ASSERT_EQ(pc.macs.size(), 1u);
    EXPECT_EQ(pc.wake.since, "2026-12-16T08:00:00Z"); // the readiness changed from "off"
    EXPECT_EQ(FormatRoom(Room{{*room.Find("pc-02")}}), FormatRoom(Room{{absent}}));
    // The quote is kept, and each byte that cannot be shown becomes one question mark: the line
    // break, FF, and the three bytes of U+202E make five.
    EXPECT_NE(room.Find("evil\"?????"), nullptr);
    // An answer without a host name is entered under its address.
    EXPECT_NE(room.Find("10.0.0.31"), nullptr);

    // The same readiness again keeps its first time.
    MergeSurvey(room, {Answer("pc-01", "10.0.0.21")}, "2026-12-17T08:00:00Z");
    EXPECT_EQ(room.Find("pc-01")->macs.size(), 1u); // an answer without adapters keeps the known ones
    // This answer is taken as pc-01's by its address alone, which the first merge had put in the
    // entry.
    EXPECT_EQ(room.Find("pc-01")->wake.since, "2026-12-16T08:00:00Z");
    EXPECT_EQ(room.Find("pc-01")->lastSeen, "2026-12-17T08:00:00Z");

    // Whatever came from the network, the file reads back.
    Room again;
    ASSERT_TRUE(ParseRoom(FormatRoom(room), again, error)) << error;
    EXPECT_EQ(FormatRoom(again), FormatRoom(room));
}

// The file's times end in Z: they must be UTC whatever zone the PC is set to.
TEST(RoomFile, TimesAreWrittenInUtcWhateverTheLocalZone)
{
    const char* const zone = std::getenv("TZ");
    // The value is copied because the pointer from getenv may no longer hold once setenv has
    // changed the variable.
    const std::optional<std::string> saved = zone ? std::optional<std::string>(zone) : std::nullopt;
    ::setenv("TZ", "UTC+8", 1); // eight hours behind UTC
    ::tzset();

    // In the zone set above, local time would read 09:02:11, so a conversion by local time cannot
    // pass.
    EXPECT_EQ(UtcTime(1797354131), "2026-12-15T17:02:11Z");
    // Now, read back as UTC, is the clock's now.
    const std::time_t now = std::time(nullptr);
    const std::string written = UtcTime(now);
    std::tm parts{};
    ASSERT_NE(::strptime(written.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts), nullptr) << written;
    // timegm takes the parts as UTC, where mktime would apply the zone and be eight hours off.
    EXPECT_LE(std::abs(static_cast<long long>(::timegm(&parts) - now)), 1) << written;

    // With no TZ before, the variable is removed and not set empty, as an empty TZ means UTC and
    // not the system's zone.
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(RoomFile, SavedAtomicallyAndLoadedBack)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tolvane-room-test";
    // Clears what a run that stopped early may have left, which would upset the check for a
    // missing file and the count of files.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "room.json").string();

    Room room;
    // Starts as true so that the false expected below must come from LoadRoom. A missing file is
    // no error: the call succeeds and tells it through exists.
    bool exists = true;
    std::string error;
    ASSERT_TRUE(LoadRoom(path, room, exists, error)) << error;
    EXPECT_FALSE(exists);
    ASSERT_TRUE(ParseRoom(kGoodRoom, room, error));
    ASSERT_TRUE(SaveRoom(path, room, error)) << error;
    ASSERT_TRUE(SaveRoom(path, room, error)) << error; // replaces
    Room loaded;
    ASSERT_TRUE(LoadRoom(path, loaded, exists, error)) << error;
    EXPECT_TRUE(exists);
    EXPECT_EQ(FormatRoom(loaded), FormatRoom(room));
    // The one entry is room.json itself; a temporary file left by either save would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1); // no temporary file left

    // A damaged file names itself; a folder that is not there cannot be written.
    std::ofstream(path, std::ios::binary) << "{\"format\": \"tolvane-room\", \"version\": 7, \"pcs\": []}";
    EXPECT_FALSE(LoadRoom(path, loaded, exists, error));
    // rfind from position 0 matches at the very start only, so the path must come first. This text
    // is on one line without indentation, which puts the version number at column 39.
    EXPECT_EQ(error.rfind(path + ": line 1, column 39 (version)", 0), 0u) << error;
    EXPECT_FALSE(ReplaceFileAtomically((folder / "none" / "room.json").string(), "x", error));
    EXPECT_NE(error.find("none"), std::string::npos) << error;
    std::filesystem::remove_all(folder);
}

TEST(WakeReport, TimesThePcsThatCameBackAndSaysWhatWasKnownOfTheOthers)
{
    Room room;
    std::string error;
    ASSERT_TRUE(ParseRoom(kGoodRoom, room, error)) << error;
    // pc-02 has no address in kGoodRoom and needs one here, as the answer below carries another
    // name and no adapter.
    room.pcs[1].addresses = {"10.0.0.12"};
    WakeReport report(room.pcs, 60);
    EXPECT_FALSE(report.AllBack());

    SurveyAnswer answer;
    answer.host = "renamed"; // found by its address instead
    // The seconds are rounded to one decimal in both table and JSON: 14.26 becomes 14.3.
    report.Seen(answer, Address("10.0.0.12"), 14.26);
    report.Seen(answer, Address("10.0.0.12"), 20.0); // the first answer counts
    answer.host = "stranger";
    // Neither name nor address belongs to the room, so the answer changes no PC and is not
    // counted.
    report.Seen(answer, Address("10.0.0.99"), 3.0);
    EXPECT_EQ(report.Back(), 1u);
    EXPECT_EQ(report.Summary(), "1 of 2 PCs back within 60 s, 1 missing");
    const std::string table = report.Table();
    EXPECT_NE(table.find("pc-01  missing  "), std::string::npos) << table;
    EXPECT_NE(table.find("wake off on eth0 since 2026-12-15"), std::string::npos) << table;
    EXPECT_NE(table.find("pc-02  after 14.3 s  10.0.0.12"), std::string::npos) << table;

    const std::string json = report.Json();
    // A PC that has not answered has null for its time and address, so a reader of the JSON cannot
    // take it for one back after 0 s.
    EXPECT_NE(json.find("{\"host\": \"pc-01\", \"back\": false, \"after_s\": null, \"address\": null, "
                        "\"last_seen\": \"2026-12-15T17:02:11Z\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"readiness\": \"wake off on eth0 since 2026-12-15\""), std::string::npos) << json;
    EXPECT_NE(json.find("{\"host\": \"pc-02\", \"back\": true, \"after_s\": 14.3, \"address\": \"10.0.0.12\""),
              std::string::npos)
        << json;

    // pc-01 answers from pc-02's old address (the DHCP server swapped them):
    // the name decides, and pc-02 has not come back.
    WakeReport swapped(room.pcs, 60);
    // The check needs the new report: in the first one pc-02 is back already, which would hide a
    // wrong match by address.
    answer.host = "pc-01";
    swapped.Seen(answer, Address("10.0.0.12"), 5.0);
    EXPECT_NE(swapped.Table().find("pc-02  missing"), std::string::npos) << swapped.Table();
}

namespace {

// A room of count PCs, each with a host name and one adapter.
std::string RoomOf(std::size_t count)
{
    std::string text = "{\"format\": \"tolvane-room\", \"version\": 1, \"pcs\": [";
    for (std::size_t i = 0; i < count; ++i)
        text += std::string(i ? ",\n" : "\n") + "{\"host\": \"pc-" + std::to_string(i) +
                "\", \"macs\": [\"02:00:00:00:00:11\"]}";
    return text + "]}";
}

} // namespace

TEST(RoomFile, RefusesMoreThanItsBoundsSayWithThePlace)
{
    const std::string good = kGoodRoom;
    // Replaces the first match of from, which must occur in kGoodRoom, as its position is used
    // without a check.
    auto with = [&good](const std::string& from, const std::string& to) {
        return good.substr(0, good.find(from)) + to + good.substr(good.find(from) + from.size());
    };
    // One address more than the 16 allowed; counted from 0, the first beyond the bound is number
    // 16, as the expected path says.
    std::string seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen += std::string(i ? ", " : "") + "\"10.0.0." + std::to_string(i) + "\"";
    // The loop's last name is m159999, and the line after it gives that name again, so the repeat
    // shows only at the very end. Comparing each name with all before it would take about 12.8
    // billion comparisons.
    std::string manyMembers = "{";
    for (int i = 0; i < 160000; ++i)
        manyMembers += "\"m" + std::to_string(i) + "\": 0, ";
    manyMembers += "\"m159999\": 1}";
    struct Case {
        std::string text;
        const char* error; // empty: reads
    };
    const Case cases[] = {
        {RoomOf(20000), ""}, // a campus
        {RoomOf(kRoomMaxPcs + 1), "line 25002, column 1 (pcs[25000]): more than 25000 PCs"},
        {RoomOf(40000), "(pcs[25000]): more than 25000 PCs"},
        {with("[\"10.0.0.11\"]", "[" + seventeen + "]"), "(pcs[0].addresses[16]): more than 16 addresses"},
        {with("\"1.4\"", "\"" + std::string(257, 'v') + "\""), "(pcs[0].version): longer than 256 bytes"},
        {with("\"pc-02\"", "\"" + std::string(256, 'h') + "\""), ""},
        {manyMembers, "line 1, column 2128901: \"m159999\" is given twice"},
    };
    for (const Case& c : cases) {
        Room room;
        std::string error;
        const bool read = ParseRoom(c.text, room, error);
        if (*c.error == '\0') {
            EXPECT_TRUE(read) << error;
            continue;
        }
        // Some of these texts are megabytes long, so a failure prints just the beginning.
        EXPECT_FALSE(read) << c.text.substr(0, 80);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }

    // A long list of zeros ends at the bound, not when memory runs out.
    std::string zeros = "[0";
    for (std::size_t i = 0; i < kJsonMaxValues; ++i)
        zeros += ",0";
    JsonValue value;
    std::string error;
    EXPECT_FALSE(ParseJson(zeros + "]", value, error));
    // The list itself counts as one value, so the zero that exceeds the bound is the 500000th. The
    // first zero is at column 2 and each next one two further: 2 + 2 * 499999 = 1000000.
    EXPECT_EQ(error, "line 1, column 1000000: more than 500000 values in the file");
}

TEST(RoomFile, LoadRefusesWhatIsNoPlainFileAtOnce)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tolvane-room-kinds";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "a-folder");
    const std::string fifo = (folder / "fifo").string();
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so LoadRoom
    // has to find out the kind without that wait.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = (folder / "large.json").string();
    // The brackets make the file two bytes larger than the bound, and its content is valid JSON,
    // so its size is the reason for the refusal.
    std::ofstream(large, std::ios::binary) << "[" << std::string(kRoomMaxBytes, ' ') << "]";

    // Should the reader wait on the FIFO, a writer comes after 2 s so that
    // the test fails instead of hanging.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Waits in short steps instead of 2 s at once, so that join returns soon after done is
        // set.
        for (int i = 0; i < 20 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // O_NONBLOCK makes this open fail at once when nobody reads the FIFO, so the thread cannot
        // hang in its turn.
        if (!done)
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    });
    struct Case {
        std::string path;
        const char* error;
    };
    const Case cases[] = {
        {fifo, ": not a plain file but a FIFO"},
        {(folder / "a-folder").string(), ": not a plain file but a folder"},
        {"/dev/zero", ": not a plain file but a device"},
        {large, ": larger than the 16777216 bytes this file may hold"},
    };
    for (const Case& c : cases) {
        Room room;
        bool exists = false;
        std::string error;
        EXPECT_FALSE(LoadRoom(c.path, room, exists, error)) << c.path;
        EXPECT_EQ(error, c.path + c.error);
    }
    // Set before the join, which would otherwise last the full 2 s. The thread uses fifo and done
    // by reference and must end before they do.
    done = true;
    writer.join();
    std::filesystem::remove_all(folder);
}

TEST(RoomFile, SaveKeepsTheModeAndWritesThroughALink)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tolvane-room-link";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "kept");
    const std::string target = (folder / "kept" / "room.json").string();
    const std::string link = (folder / "room.json").string();
    std::ofstream(target) << "{}";
    // A mode without rights for group and others differs from what a new file usually gets, so a
    // save that makes a new file without copying the mode is noticed.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    std::filesystem::create_symlink(target, link);
    Room room;
    std::string error;
    ASSERT_TRUE(ParseRoom(kGoodRoom, room, error)) << error;

    ASSERT_TRUE(SaveRoom(link, room, error)) << error;
    // Renaming a new file onto the link's own path would put a plain file in its place and leave
    // the target with its old content.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The mask drops the bits for the kind of file and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    Room loaded;
    bool exists = false;
    ASSERT_TRUE(LoadRoom(link, loaded, exists, error)) << error;
    EXPECT_EQ(FormatRoom(loaded), FormatRoom(room));

    // A link to nothing is refused, and stays as it was.
    const std::string dangling = (folder / "dangling.json").string();
    std::filesystem::create_symlink(folder / "gone" / "room.json", dangling);
    // Success here would mean that a file was made in place of the link, or somewhere the link
    // does not lead.
    EXPECT_FALSE(SaveRoom(dangling, room, error));
    EXPECT_NE(error.find("a symbolic link to a file that cannot be found"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    std::filesystem::remove_all(folder);
}

namespace {

// Adds adapters to a plain answer, all ready to wake and named eth0; an empty list gives an answer
// that can be known by its address alone.
SurveyEntry AnswerWith(const std::string& host, const char* from, std::vector<MacAddress> macs)
{
    SurveyEntry entry = Answer(host, from);
    for (const MacAddress& mac : macs)
        entry.answer.adapters.push_back({mac, SurveyWake::Ready, 0, "eth0"});
    return entry;
}

// The lowest bit of the first byte marks a group address: it is set in 0xff and 0x01 and clear in
// 0x02, with which the single adapters here begin. A group address cannot tell one PC from
// another.
const MacAddress kBroadcastMac{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const MacAddress kMulticastMac{0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};

} // namespace

TEST(RoomFile, HostileAnswersNeitherBreakTheFileNorTakeOverAKnownPc)
{
    Room room;
    std::string error;
    ASSERT_TRUE(ParseRoom(kGoodRoom, room, error)) << error;
    // The entry's text before the merge, against which every written member is compared at once.
    const std::string before = FormatRoom(Room{{*room.Find("pc-01")}});

    // pc-01 is off; a stranger answers in its name, with its own adapter and
    // group addresses, and a new PC tells group addresses beside its own.
    MergeSurvey(room,
                {AnswerWith("pc-01", "10.0.0.99", {kBroadcastMac, kMulticastMac, {0x02, 0, 0, 0, 0, 0x99}}),
                 AnswerWith("pc-09", "10.0.0.40", {kBroadcastMac, {0x02, 0, 0, 0, 0, 0x40}, kMulticastMac})},
                "2026-12-16T08:00:00Z");
    RoomPc& pc = *room.Find("pc-01");
    // The name is known but neither address nor adapter is, so the answer leaves a note of where
    // it came from.
    EXPECT_EQ(pc.unconfirmed, std::vector<std::string>{"10.0.0.99"});
    // pc refers into room, so this takes the note out of the room itself; it is put back below for
    // the check of the file.
    pc.unconfirmed.clear();
    EXPECT_EQ(FormatRoom(Room{{pc}}), before); // nothing else of it changed
    ASSERT_NE(room.Find("pc-09"), nullptr);
    // Of the three addresses told, the two group addresses are dropped and the PC's own is kept,
    // although it stood between them.
    ASSERT_EQ(room.Find("pc-09")->macs.size(), 1u);
    EXPECT_EQ(FormatMacAddress(room.Find("pc-09")->macs[0]), "02:00:00:00:00:40");

    // The flag is in the file, which reads back; pc-01 itself, from its own
    // address, still updates its entry.
    room.Find("pc-01")->unconfirmed = {"10.0.0.99"};
    MergeSurvey(room, {AnswerWith("pc-01", "10.0.0.11", {})}, "2026-12-17T08:00:00Z");
    EXPECT_EQ(room.Find("pc-01")->lastSeen, "2026-12-17T08:00:00Z");
    const std::string text = FormatRoom(room);
    // The note is still there after pc-01 answered from its own address: a good answer updates the
    // entry without clearing it.
    EXPECT_NE(text.find("\"last_seen\": \"2026-12-17T08:00:00Z\", \"unconfirmed\": [\"10.0.0.99\"]}"),
              std::string::npos)
        << text;
    Room again;
    ASSERT_TRUE(ParseRoom(text, again, error)) << error << "\n" << text;
    EXPECT_EQ(FormatRoom(again), text);
}

TEST(RoomFile, OnlyPicksOnePcAsTheTableShowsItOrRefuses)
{
    const std::string text = R"({"format": "tolvane-room", "version": 1, "pcs": [
        {"host": "pc-01"}, {"host": "pc-01\u200b"}, {"host": "pc-02"}, {"host": "pc-03\u00AD"},
        {"host": "x\u001b[2J\u009b"}, {"host": "y\ufeff"}, {"host": "y\u2028"}]})";
    Room room;
    std::string error;
    ASSERT_TRUE(ParseRoom(text, room, error)) << error;
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> hosts; // chosen; none: refused with error
        const char* error;
    };
    const Case cases[] = {
        {{"pc-02", "pc-02"}, {"pc-02"}, ""},
        {{"pc-01<U+200B>"}, {"pc-01\xE2\x80\x8B"}, ""},
        {{"pc-01\xE2\x80\x8B"}, {"pc-01\xE2\x80\x8B"}, ""},
        {{"pc-03"}, {"pc-03\xC2\xAD"}, ""}, // one PC looks so: no doubt which
        {{"pc-01"},
         {},
         "--only pc-01: more than one PC in room.json looks like it (pc-01, pc-01<U+200B>); name one as the table "
         "shows it"},
        {{"y"},
         {},
         "--only y: more than one PC in room.json looks like it (y<U+FEFF>, y<U+2028>); name one as the table shows "
         "it"},
        {{"pc-07\x1b"},
         {},
         "--only pc-07?: no PC of that name in room.json (it has: pc-01, pc-01<U+200B>, pc-02, pc-03<U+00AD>, x?[2J??, "
         "y<U+FEFF>, y<U+2028>)"},
    };
    for (const Case& c : cases) {
        std::vector<RoomPc> chosen;
        const bool ok = ChooseRoomPcs(room, c.names, "room.json", chosen, error);
        // Rows with no hosts are the refusals, so one column tells both the expected result and
        // which PCs to expect.
        EXPECT_EQ(ok, c.hosts.size() != 0) << c.names[0];
        std::vector<std::string> hosts;
        for (const RoomPc& pc : chosen)
            hosts.push_back(pc.host);
        // After a refusal nothing may be chosen, or a caller could go on with part of the names.
        EXPECT_EQ(hosts, ok ? c.hosts : std::vector<std::string>{}) << c.names[0];
        if (!ok) {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(WakeReport, APcIsBackOnlyFromItsOwnAddressOrAdapter)
{
    Room room;
    std::string error;
    // The reader turns these escapes into real control characters, so the report gets an ESC
    // sequence and U+009B as a damaged or odd file could bring them.
    ASSERT_TRUE(ParseRoom(R"({"format": "tolvane-room", "version": 1, "pcs": [
        {"host": "pc-01", "addresses": ["10.0.0.11"], "macs": ["02:00:00:00:00:11"]},
        {"host": "pc-02", "addresses": ["10.0.0.12"], "macs": ["02:00:00:00:00:12"]},
        {"host": "pc-03", "addresses": ["10.0.0.13"], "macs": ["02:00:00:00:00:13"],
         "wake": {"state": "off", "adapter": "e\u001b]0;x\u0007", "reason": "\u009b2J"}}]})",
                          room, error))
        << error;
    WakeReport report(room.pcs, 60);
    SurveyAnswer forged;
    // These answers carry a known name, but no adapter and an address that belongs to none of the
    // three. The loop ends with pc-03 in forged, and the answer after it relies on that.
    for (const char* host : {"pc-01", "pc-02", "pc-03"}) {
        forged.host = host;
        report.Seen(forged, Address("10.0.0.99"), 1.0);
    }
    // pc-03's name from pc-01's address: pc-01 is not back by that.
    report.Seen(forged, Address("10.0.0.11"), 1.5);
    EXPECT_EQ(report.Back(), 0u);
    // The three are counted as PCs, not as answers: pc-03 was named twice, from two addresses, and
    // still counts once.
    EXPECT_EQ(report.Summary(),
              "0 of 3 PCs back within 60 s, 3 missing; 3 named by an answer from an address not its own");
    const std::string table = report.Table();
    EXPECT_NE(table.find("pc-01  missing (its name answered from 10.0.0.99)"), std::string::npos) << table;
    EXPECT_NE(report.Json().find("\"named_from\": \"10.0.0.99\"}"), std::string::npos) << report.Json();
    EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
    // C2 9B is U+009B in UTF-8, which some terminals take as the start of a control sequence just
    // like ESC with "[".
    EXPECT_EQ(table.find("\xC2\x9B"), std::string::npos) << table;

    // pc-02 woke with a new address: its adapter tells it is pc-02.
    SurveyAnswer moved;
    moved.host = "pc-02";
    moved.adapters = {{{0x02, 0, 0, 0, 0, 0x12}, SurveyWake::Ready, 0, "eth0"}};
    report.Seen(moved, Address("10.0.0.52"), 9.0);
    EXPECT_EQ(report.Back(), 1u);
    // Coming back does not remove the earlier note: the row shows the time, the address that gave
    // the name before, and the new address.
    EXPECT_NE(report.Table().find("pc-02  after 9.0 s (its name answered from 10.0.0.99)  10.0.0.52"),
              std::string::npos)
        << report.Table();
}
