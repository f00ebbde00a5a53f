// The audit lines held while the file cannot be written: kept in order, capped,
// and written with the line that ends the outage once the file takes them.
#include "AuditBacklog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

// A file that takes lines while open, and fails with kError after
// acceptBeforeFailing more lines while shut.
struct FakeFile {
    static constexpr std::uint32_t kError = 32;
    std::vector<std::string> written;
    bool shut = false;
    std::size_t acceptBeforeFailing = 0;
    std::vector<bool> flushes;

    AuditBacklog::Writer Writer()
    {
        return [this](std::deque<std::string>& lines, bool flush) -> std::uint32_t {
            flushes.push_back(flush);
            std::size_t accepted = 0;
            while (!lines.empty()) {
                if (shut && accepted++ >= acceptBeforeFailing)
                    return kError;
                written.push_back(lines.front());
                lines.pop_front();
            }
            return 0;
        };
    }
};

std::string Restored(std::size_t held, std::uint64_t lost)
{
    return "restored " + std::to_string(held) + " " + std::to_string(lost);
}

} // namespace

TEST(AuditBacklog, WritesThroughWhileTheFileTakesLines)
{
    AuditBacklog backlog;
    FakeFile file;
    const auto result = backlog.Write({"a", "b"}, true, file.Writer(), Restored);
    EXPECT_EQ(0u, result.error);
    EXPECT_FALSE(result.outageBegan || result.outageEnded);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), file.written);
    EXPECT_EQ(std::vector<bool>{true}, file.flushes);
    EXPECT_TRUE(backlog.Empty());
}

TEST(AuditBacklog, HoldsLinesThroughAnOutageAndWritesThemInOrderAfter)
{
    AuditBacklog backlog;
    FakeFile file;
    file.shut = true;
    const auto first = backlog.Write({"a"}, false, file.Writer(), Restored);
    EXPECT_EQ(FakeFile::kError, first.error);
    EXPECT_TRUE(first.outageBegan);
    // Told once per outage.
    EXPECT_FALSE(backlog.Write({"b"}, false, file.Writer(), Restored).outageBegan);
    EXPECT_TRUE(file.written.empty());

    file.shut = false;
    const auto after = backlog.Write({"c"}, false, file.Writer(), Restored);
    EXPECT_EQ(0u, after.error);
    EXPECT_TRUE(after.outageEnded);
    EXPECT_EQ(2u, after.heldWritten);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "restored 2 0", "c"}), file.written);
    EXPECT_FALSE(backlog.InOutage());
}

TEST(AuditBacklog, APartialWriteKeepsTheRestInOrder)
{
    AuditBacklog backlog;
    FakeFile file;
    file.shut = true;
    file.acceptBeforeFailing = 1;
    EXPECT_EQ(FakeFile::kError, backlog.Write({"a", "b", "c"}, false, file.Writer(), Restored).error);
    EXPECT_EQ(std::vector<std::string>{"a"}, file.written);
    file.shut = false;
    backlog.Write({}, false, file.Writer(), Restored);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "restored 2 0"}), file.written);
}

TEST(AuditBacklog, BeyondTheCapTheNewestAreCountedAsLost)
{
    AuditBacklog backlog;
    FakeFile file;
    file.shut = true;
    std::vector<std::string> many;
    for (std::size_t i = 0; i < AuditBacklog::kMaxHeldLines + 5; ++i)
        many.push_back(std::to_string(i));
    backlog.Write(many, false, file.Writer(), Restored);
    backlog.Write({"late"}, false, file.Writer(), Restored);

    file.shut = false;
    const auto after = backlog.Write({}, false, file.Writer(), Restored);
    EXPECT_EQ(6u, after.lost);
    ASSERT_EQ(AuditBacklog::kMaxHeldLines + 1, file.written.size());
    EXPECT_EQ("0", file.written.front());
    EXPECT_EQ(std::to_string(AuditBacklog::kMaxHeldLines - 1), file.written[AuditBacklog::kMaxHeldLines - 1]);
    EXPECT_EQ("restored 1000 6", file.written.back());
}
