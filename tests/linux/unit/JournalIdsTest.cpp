// Each audit event has its own fixed journal MESSAGE_ID, and the catalog
// explains every one of them in both languages.
#include "JournalIds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

using namespace tolvane;

namespace {

constexpr AuditEvent kLastEvent = AuditEvent::SessionQueryFailed;

std::string Catalog()
{
    std::ifstream in(TOLVANE_CATALOG);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(JournalIds, EveryEventHasItsOwnWellFormedId)
{
    std::set<std::string> ids;
    std::set<int> events;
    for (const JournalId& row : kJournalIds) {
        const std::string id = row.id;
        EXPECT_EQ(32u, id.size()) << id;
        EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdef")) << id;
        EXPECT_TRUE(ids.insert(id).second) << "used twice: " << id;
        EXPECT_TRUE(events.insert(static_cast<int>(row.event)).second) << AuditEventName(row.event);
    }
    for (int event = 0; event <= static_cast<int>(kLastEvent); ++event) {
        const AuditEvent named = static_cast<AuditEvent>(event);
        EXPECT_EQ(1u, events.count(event)) << AuditEventName(named) << " has no journal id";
        EXPECT_EQ(named, JournalIdOf(named).event);
    }
}

TEST(JournalIds, TheCatalogExplainsEachIdInEnglishAndChinese)
{
    const std::string catalog = Catalog();
    ASSERT_FALSE(catalog.empty()) << TOLVANE_CATALOG;
    for (const JournalId& row : kJournalIds) {
        const std::string id = row.id;
        EXPECT_NE(std::string::npos, catalog.find("\n-- " + id + "\nSubject: ")) << id;
        EXPECT_NE(std::string::npos, catalog.find("\n-- " + id + " zh_CN\nSubject: ")) << id;
        // The entry names its event cell, so an admin finds the file's line.
        const std::string entry = catalog.substr(catalog.find("\n-- " + id + "\n"), 400);
        EXPECT_NE(std::string::npos, entry.find('"' + std::string(AuditEventName(row.event)) + '"')) << id;
    }
}
