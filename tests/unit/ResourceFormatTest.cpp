// Formats read at run time: filled only when they take the arguments given.
#include "ResourceFormat.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using tolvane::FillFormat;
using tolvane::FillFormatOrShow;
using tolvane::FormatConversions;

// Each row gives the conversions in written order, or nullopt when the format holds one that is
// refused. "%%" is text and adds no entry, so "100%% done" gives an empty list, which is a
// different answer from nullopt.
TEST(ResourceFormat, ConversionsAsWritten)
{
    struct Case {
        const char* format;
        std::optional<std::vector<std::string>> conversions;
    };
    // Flags, width, precision and length stay part of each entry, as in "%08lX". "%n" would have
    // snprintf write through a pointer, and "%*d" would take one more argument for its width; both
    // make the whole format nullopt.
    const Case cases[] = {
        {"no conversion", std::vector<std::string>{}},
        {"100%% done", std::vector<std::string>{}},
        {"%s: error %lu, %s", std::vector<std::string>{"%s", "%lu", "%s"}},
        {"code 0x%08lX", std::vector<std::string>{"%08lX"}},
        {"%-5d|%.3s|%llu", std::vector<std::string>{"%-5d", "%.3s", "%llu"}},
        {"%n", std::nullopt},
        {"%*d", std::nullopt},
        {"%p", std::nullopt},
        {"%f", std::nullopt},
        {"%lls", std::vector<std::string>{"%lls"}}, // taken, and filled as %s
        {"ends in %", std::nullopt},
        {"%lll", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FormatConversions(c.format), c.conversions);
    }
}

TEST(ResourceFormat, FillsWhatMatchesAndRefusesTheRest)
{
    struct Case {
        const char* name;
        std::string format;
        // A lambda without captures converts to this plain function pointer, so each row can pass
        // a list of its own length and types while one loop checks them all.
        std::optional<std::string> (*fill)(const std::string& format);
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"texts", "%s and %s",
         [](const std::string& f) {
             return FillFormat(f, {"a", std::string("b")});
         },
         "a and b"},
        {"error code", "%s: %lu, %s",
         [](const std::string& f) {
             return FillFormat(f, {"Open", 5ul, "denied"});
         },
         "Open: 5, denied"},
        {"negative status", "(%ld)", [](const std::string& f) { return FillFormat(f, {-2L}); }, "(-2)"},
        {"hex", "0x%08lX", [](const std::string& f) { return FillFormat(f, {0x80070005ul}); }, "0x80070005"},
        {"largest unsigned", "%lu", [](const std::string& f) { return FillFormat(f, {ULONG_MAX}); },
         std::to_string(ULONG_MAX)},
        {"percent kept", "%u%% left", [](const std::string& f) { return FillFormat(f, {40u}); }, "40% left"},
        {"width and precision", "[%5s|%-3u|%.2s]",
         [](const std::string& f) {
             // Width pads and precision cuts: "%5s" puts three spaces before "ab", "%-3u" two
             // after 7, and "%.2s" keeps "xy" of "xyz".
             return FillFormat(f, {"ab", 7u, "xyz"});
         },
         "[   ab|7  |xy]"},
        // An edited resource: a text where the caller gives a number, and the
        // reverse, would be undefined behaviour in snprintf.
        {"number for %s", "%s", [](const std::string& f) { return FillFormat(f, {5ul}); }, std::nullopt},
        {"text for %lu", "%lu", [](const std::string& f) { return FillFormat(f, {"x"}); }, std::nullopt},
        {"signed for %u", "%u", [](const std::string& f) { return FillFormat(f, {-1}); }, std::nullopt},
        {"too few", "%s %s", [](const std::string& f) { return FillFormat(f, {"a"}); }, std::nullopt},
        {"too many", "%s",
         [](const std::string& f) {
             return FillFormat(f, {"a", "b"});
         },
         std::nullopt},
        {"%n", "%s%n",
         [](const std::string& f) {
             // The count of arguments fits here, so the refusal comes from %n itself.
             return FillFormat(f, {"a", 1});
         },
         std::nullopt},
        {"empty resource", "", [](const std::string& f) { return FillFormat(f, {"a"}); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fill(c.format), c.expected);
    }
}

// On a mismatch the result is the format untouched, a space, and the arguments in brackets parted
// by "; ". No argument is lost: the surplus "denied" is shown too, and an empty format still
// leaves the leading space.
TEST(ResourceFormat, AMismatchShowsTheFormatAndEveryArgument)
{
    EXPECT_EQ(FillFormatOrShow("%s (%lu)", {"Open", 5ul}), "Open (5)");
    EXPECT_EQ(FillFormatOrShow("%s", {5ul, "denied"}), "%s [5; denied]");
    EXPECT_EQ(FillFormatOrShow("", {"C:\\x"}), " [C:\\x]");
}

} // namespace
