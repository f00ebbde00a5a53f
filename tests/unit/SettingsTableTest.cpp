// The one table of Config.ini's keys, and the readings every part of the
// program shares: switches, a stored port against a port the installer takes.
#include "InstallerProperties.h"
#include "PortSetting.h"
#include "SettingsTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <set>
#include <string>

using namespace tolvane;

TEST(SettingsTable, EveryKeyHasOneRowUnderOneNameWithAnInitialValueItsKindReads)
{
    std::set<int> ids;
    std::set<std::string> names;
    for (const SettingRow& row : SettingRows()) {
        const std::string label = std::string(row.section) + "/" + row.key;
        EXPECT_TRUE(ids.insert(static_cast<int>(row.id)).second) << label << ": a key with two rows";
        // Key names are case-insensitive in the file: one name, one key.
        std::string lower = row.key;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(names.insert(lower).second) << label << ": a name given twice";
        EXPECT_EQ(&SettingRowOf(row.id), &row) << label;
        EXPECT_TRUE(row.section == SECTION_SYSTEM || row.section == SECTION_COMM || row.section == SECTION_AUDIT ||
                    row.section == SECTION_SURVEY)
            << label;
        EXPECT_GT(row.fieldSize, 1u) << label;
        if (row.initial == nullptr)
            continue;
        const std::string initial = row.initial;
        switch (row.kind) {
        case SettingKind::Switch:
        case SettingKind::NonZero:
            EXPECT_TRUE(initial == "0" || initial == "1") << label;
            break;
        case SettingKind::Port:
            EXPECT_TRUE(ParsePortSetting(row.initial)) << label;
            EXPECT_TRUE(IsPortPropertyValue(initial)) << label;
            break;
        default:
            ADD_FAILURE() << label << ": a key of this kind gets no initial value";
        }
    }
    // Every enumerator up to the last has its row.
    const int last = static_cast<int>(SettingKey::HybridShutdown);
    for (int id = 0; id <= last; ++id)
        EXPECT_EQ(ids.count(id), 1u) << "key " << id << " has no row";
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(last + 1));
}

TEST(SettingsTable, EachInstallerPropertySetsItsOwnKey)
{
    std::set<int> keys;
    for (const InstallerProperty& property : InstallerProperties())
        EXPECT_TRUE(keys.insert(static_cast<int>(property.setting)).second) << property.name;
    EXPECT_EQ(std::strcmp(SettingRowOf(SettingKey::MulticastRecvPort).section, SECTION_COMM), 0);
}

// AutoStart reads as the form shows it, by the same rule as Enable; only
// AutoShutDown is on for any number but 0.
TEST(SettingsTable, SwitchesReadTheSameEverywhere)
{
    struct Case {
        SettingKey key;
        const char* text;
        bool on;
    };
    const Case cases[] = {
        {SettingKey::AutoStart, "1", true},
        {SettingKey::AutoStart, "2", false},
        {SettingKey::AutoStart, "-1", false},
        {SettingKey::AutoStart, "0", false},
        {SettingKey::AutoStart, "", false},
        {SettingKey::AutoStart, "yes", false},
        {SettingKey::AutoStart, " 1", true},
        {SettingKey::AutoStart, "01", true},
        {SettingKey::AutoStart, "1x", true},
        {SettingKey::AutoStart, "4294967297", false}, // saturates, never wraps to 1
        {SettingKey::WakeOnLan, "1", true},
        {SettingKey::WakeOnLan, "2", false},
        {SettingKey::WakeOnLan, "", false},
        {SettingKey::Enable, "1", true},
        {SettingKey::Enable, "2", false},
        {SettingKey::Enable, "", false},
        {SettingKey::AutoShutDown, "1", true},
        {SettingKey::AutoShutDown, "2", true},
        {SettingKey::AutoShutDown, "-1", true},
        {SettingKey::AutoShutDown, "0", false},
        {SettingKey::AutoShutDown, "", false},
        {SettingKey::AutoShutDown, "abc", false},
        // Not switches at all.
        {SettingKey::CentralID, "1", false},
        {SettingKey::MulticastRecvPort, "1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SwitchIsOn(c.key, c.text), c.on) << SettingRowOf(c.key).key << "=" << c.text;
}

// One reading of a stored port, for the receiver and /firewall-add alike; a
// port given to the installer must also be plain digits, five at most. A
// value the installer takes is always a stored port of the same number.
TEST(PortSetting, AStoredPortIsReadAsTheReceiverReadsItAndAGivenOneMustBePlain)
{
    struct Case {
        const char* text;
        int stored; // what the receiver and /firewall-add read; 0: no port
        bool given; // taken as PORT=text
    };
    const Case cases[] = {
        {"8001", 8001, true},
        {"08001", 8001, true},
        {"65535", 65535, true},
        {"1", 1, true},
        // Written by hand: the receiver listens on 8003, so the rule opens 8003.
        {"008003", 8003, false},
        {"0000000008003", 8003, false},
        {" 8003", 8003, false},
        {"8003\t", 8003, false},
        {"0", 0, false},
        {"00000", 0, false},
        {"65536", 0, false},
        {"", 0, false},
        {"+80", 0, false},
        {"80 03", 0, false},
        {"8003x", 0, false},
        {"99999999999999999999", 0, false},
    };
    for (const Case& c : cases) {
        const std::optional<std::uint16_t> stored = ParsePortSetting(c.text);
        EXPECT_EQ(stored.value_or(0), c.stored) << '"' << c.text << '"';
        EXPECT_EQ(IsPortPropertyValue(c.text), c.given) << '"' << c.text << '"';
        if (c.given) {
            const ParsedProperties parsed = ParseInstallerProperties({std::string("PORT=") + c.text});
            ASSERT_EQ(parsed.given.size(), 1u) << c.text;
            EXPECT_EQ(parsed.given[0].value, std::to_string(c.stored)) << c.text;
        }
    }
}
