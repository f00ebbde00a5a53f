// Every string resource that holds a printf format, checked against the
// arguments its caller gives: an edited conversion would otherwise reach
// snprintf unseen. A new format must be added here with its conversions.
#include "ResourceFormat.h"
#include "ResourceText.h"
#include "resource.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

using tolvane::FormatConversions;
using tolvane::LoadText;

// The conversions each caller fills, in order.
const std::map<UINT, std::string> kFormats = {
    {IDS_AUDIT_STARTED, "%s %s %s"},
    {IDS_AUDIT_LISTEN, "%s %s"},
    {IDS_AUDIT_ERROR, "%s %lu %s"},
    {IDS_AUDIT_REFUSED_COUNT, "%s %s"},
    {IDS_AUDIT_POWER_OFF, "%08lX"},
    {IDS_AUDIT_FILE_FAILED, "%s %s"},
    {IDS_AUDIT_FILE_RESTORED, "%s %s %s"},
    {IDS_AUDIT_SETTINGS_WRITE_FAILED, "%s %s"},
    {IDS_AUDIT_SETTINGS_READ_FAILED, "%s %s"},
    {IDS_AUDIT_SESSION_QUERY_FAILED, "%s"},
    {IDS_EVENTLOG_REGISTER_FAILED, "%ld %s"},
    {IDS_LOG_LEFT_OUT, "%u"},
    {IDS_TRAY_TIP, "%s"},
    {IDS_TRAY_TIP_SERVICE, "%s"},
    {IDS_SAVE_CONFIG_FAILED, "%s"},
    {IDS_SAVE_AUTOSTART_FAILED, "%ld"},
    {IDS_SAVE_BAD_SENDERS, "%s"},
    {IDS_SERVICE_INSTALLED, "%s"},
    {IDS_SERVICE_RESTARTED, "%s %s"},
    {IDS_SERVICE_INSTALL_FAILED, "%s %lu %s"},
    {IDS_SERVICE_UNINSTALL_FAILED, "%s %lu %s"},
    {IDS_SERVICE_NOT_STARTED, "%lu %s"},
    {IDS_SERVICE_NO_RECOVERY, "%s %lu %s"},
    {IDS_SETUP_NOT_NAME_VALUE, "%s %s"},
    {IDS_SETUP_UNKNOWN_PROPERTY, "%s %s"},
    {IDS_SETUP_BAD_SENDERS, "%s %s %s"},
    {IDS_SETUP_GIVEN_TWICE, "%s %s"},
    {IDS_SETUP_BAD_CENTRALID, "%s %s"},
    {IDS_SETUP_BAD_PORT, "%s %s"},
    {IDS_SETUP_BAD_SWITCH, "%s %s"},
    {IDS_SETUP_WRITE_FAILED, "%s %s"},
    {IDS_SETUP_CONFIGURED, "%s %s"},
    {IDS_SETUP_AUTOSTART_FAILED, "%s"},
    {IDS_FIREWALL_ADDED, "%s %s"},
    {IDS_FIREWALL_FAILED, "%s %s"},
    {IDS_FIREWALL_BAD_PORT, "%s %s"},
    {IDS_FIREWALL_BLOCK_LEFT, "%s"},
    {IDS_UNKNOWN_SWITCH, "%s"},
};

// Puts one space between conversions and none at the ends, the form kFormats uses: "%s" and "%lu"
// become "%s %lu".
std::string Joined(const std::vector<std::string>& conversions)
{
    std::string text;
    for (const std::string& conversion : conversions)
        text += (text.empty() ? "" : " ") + conversion;
    return text;
}

// The last parameter carries the address of the caller's vector through the Windows callback.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK AddBlock(HMODULE, LPCSTR, LPSTR name, LONG_PTR blocks)
{
    // String blocks are named by number, and the number sits in the pointer itself. It must be
    // converted, never read as text.
    if (IS_INTRESOURCE(name))
        reinterpret_cast<std::vector<UINT>*>(blocks)->push_back(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
    return TRUE;
}

// The ids of every string of the exe's string table that holds a '%'.
std::vector<UINT> IdsWithPercent()
{
    // Windows stores strings in blocks of 16, numbered from 1, and lists only the blocks. Block 7,
    // for instance, holds the ids 96 to 111, so each id has to be tried in turn.
    std::vector<UINT> blocks;
    ::EnumResourceNamesA(nullptr, RT_STRING, AddBlock, reinterpret_cast<LONG_PTR>(&blocks));
    std::vector<UINT> ids;
    for (UINT block : blocks)
        for (UINT id = (block - 1) * 16; id < block * 16; ++id)
            if (LoadText(id).find('%') != std::string::npos)
                ids.push_back(id);
    return ids;
}

TEST(ResourceFormats, EveryFormatTakesWhatItsCallerGives)
{
    const std::vector<UINT> found = IdsWithPercent();
    // With nothing found, the loop below would check nothing and still pass.
    ASSERT_FALSE(found.empty());
    for (UINT id : found) {
        SCOPED_TRACE("string " + std::to_string(id) + ": " + LoadText(id));
        const auto expected = kFormats.find(id);
        // Has to stop the test here, because expected is dereferenced further down.
        ASSERT_NE(expected, kFormats.end()) << "a format without a row here";
        const auto conversions = FormatConversions(LoadText(id));
        ASSERT_TRUE(conversions.has_value()) << "a conversion the helper does not take";
        // Order and length modifiers count: "%s %lu" does not match "%lu %s" or "%s %u".
        EXPECT_EQ(Joined(*conversions), expected->second);
    }
    // The other direction: a row in the table whose string is gone or no longer holds a '%' fails
    // too.
    for (const auto& [id, conversions] : kFormats)
        EXPECT_NE(std::find(found.begin(), found.end(), id), found.end()) << "no format " << id << " in the exe";
}

TEST(ResourceFormats, FormatResourceFillsAndShowsAMismatch)
{
    EXPECT_EQ(tolvane::FormatResource(IDS_SERVICE_INSTALLED, {"C:\\tolvane.exe"}),
              tolvane::FillFormatOrShow(LoadText(IDS_SERVICE_INSTALLED), {"C:\\tolvane.exe"}));
    // The comparison above would also hold if both calls left the text unfilled; this one proves
    // that the path got in.
    EXPECT_NE(tolvane::FormatResource(IDS_SERVICE_INSTALLED, {"C:\\tolvane.exe"}).find("C:\\tolvane.exe"),
              std::string::npos);
    // A number where the text wants a path: shown, not printed through %s.
    const std::string shown = tolvane::FormatResource(IDS_SERVICE_INSTALLED, {5ul});
    // On a mismatch the format comes back unfilled, with the arguments in brackets behind it, so
    // the caller still gets a readable text that includes the value.
    EXPECT_EQ(shown, LoadText(IDS_SERVICE_INSTALLED) + " [5]");
}

} // namespace
