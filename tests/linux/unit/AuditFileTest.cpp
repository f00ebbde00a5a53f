// Tolvane.log on Linux: lines appended whole, a full file renamed to
// Tolvane.log.1 (the one old file kept), a failure reported, not hidden.
#include "AuditFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

class AuditFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tolvane-audit-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string PathOf(const std::string& name) const { return (m_folder / name).string(); }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_folder;
};

} // namespace

TEST_F(AuditFileTest, AppendsAndRotatesWhenALineWouldPassTheCap)
{
    const std::string path = PathOf("Tolvane.log");
    AuditFile file(path, 20);
    std::deque<std::string> lines{"first line\r\n", "second\r\n"}; // 18 bytes
    ASSERT_EQ(0, file.Append(lines, false));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ("first line\r\nsecond\r\n", Read(path));
    // Every line of a batch counts: the second of these takes the file past 20.
    lines = {"x\r\n", "third\r\n"};
    ASSERT_EQ(0, file.Append(lines, true));
    EXPECT_EQ("first line\r\nsecond\r\n", Read(path + ".1"));
    EXPECT_EQ("x\r\nthird\r\n", Read(path));
    // The older file is replaced, never a .2.
    lines = {"a line longer than the cap\r\n"};
    ASSERT_EQ(0, file.Append(lines, false));
    EXPECT_EQ("x\r\nthird\r\n", Read(path + ".1"));
    EXPECT_EQ("a line longer than the cap\r\n", Read(path));
    EXPECT_FALSE(fs::exists(path + ".2"));
}

TEST_F(AuditFileTest, AFileMovedAwayIsMadeAnew)
{
    const std::string path = PathOf("Tolvane.log");
    AuditFile file(path, 1024);
    std::deque<std::string> lines{"one\r\n"};
    ASSERT_EQ(0, file.Append(lines, false));
    fs::rename(path, PathOf("moved"));
    lines = {"two\r\n"};
    ASSERT_EQ(0, file.Append(lines, false));
    EXPECT_EQ("two\r\n", Read(path));
}

TEST_F(AuditFileTest, AFolderThatIsNotThereIsReportedAndTheLinesKept)
{
    AuditFile file(PathOf("missing/Tolvane.log"), 1024);
    std::deque<std::string> lines{"line\r\n"};
    EXPECT_EQ(ENOENT, file.Append(lines, true));
    EXPECT_EQ(1u, lines.size());
}
