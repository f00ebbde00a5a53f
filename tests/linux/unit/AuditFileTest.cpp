// Tolvane.log on Linux: lines appended whole, a full file renamed to
// Tolvane.log.1 (the one old file kept), a failure reported, not hidden.
#include "AuditFile.h"
#include "AuditTrail.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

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

// A full disk, made by the file size limit: the line that does not fit whole
// leaves no part of itself, and goes in whole once there is room.
TEST_F(AuditFileTest, ALineIsWrittenWholeOrNotAtAll)
{
    const std::string path = PathOf("Tolvane.log");
    AuditFile file(path, 1 << 20);
    std::deque<std::string> lines{"first line\r\n"};
    ASSERT_EQ(0, file.Append(lines, false));

    rlimit old{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit full = old;
    full.rlim_cur = 20; // room for part of the next line only
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &full));
    lines = {"the second line\r\n"};
    const int error = file.Append(lines, false);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(EFBIG, error);
    EXPECT_EQ("first line\r\n", Read(path));
    EXPECT_EQ(1u, lines.size());
    EXPECT_EQ(0u, file.LinesCut());

    ASSERT_EQ(0, file.Append(lines, false));
    EXPECT_EQ("first line\r\nthe second line\r\n", Read(path));
}

// A part written that cannot be cut off again (here a file that may not
// shrink): the line is lost, and the line that ends the outage counts it.
TEST_F(AuditFileTest, ALineCutThatCouldNotBeUndoneIsCountedLost)
{
    const int memory = ::memfd_create("Tolvane.log", MFD_ALLOW_SEALING);
    ASSERT_GE(memory, 0);
    ASSERT_EQ(0, ::fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK));
    const std::string path = "/proc/self/fd/" + std::to_string(memory);
    AuditTrail trail(AuditFile(path, 1 << 20));
    trail.RecordUtf8(AuditEvent::Listening, "first");

    rlimit old{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit full = old;
    full.rlim_cur = Read(path).size() + 10; // room for part of the next line only
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &full));
    trail.RecordUtf8(AuditEvent::Listening, "second, torn");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);

    trail.RecordUtf8(AuditEvent::Listening, "third");
    const std::string text = Read(path);
    ::close(memory);
    EXPECT_NE(std::string::npos, text.find("third"));
    EXPECT_EQ(std::string::npos, text.find("second, torn"));
    const std::size_t restored = text.find("audit-file-restored");
    ASSERT_NE(std::string::npos, restored) << text;
    EXPECT_NE(std::string::npos, text.find("，丢失 1 行", restored)) << text;
}

// Only a regular file takes lines: a FIFO in its place neither blocks the
// service nor gets them, whether something reads it or not.
TEST_F(AuditFileTest, AFifoInThePlaceOfTheFileIsRefusedAtOnce)
{
    const std::string path = PathOf("Tolvane.log");
    ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644));
    AuditFile file(path, 1024);
    std::deque<std::string> lines{"line\r\n"};
    EXPECT_EQ(ENXIO, file.Append(lines, false)); // nobody reads it
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(EINVAL, file.Append(lines, false));
    char buffer[16];
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0); // nothing went in
    ::close(reader);
    EXPECT_EQ(1u, lines.size());
}
