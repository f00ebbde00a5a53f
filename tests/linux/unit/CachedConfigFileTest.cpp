// Config.ini read again only when it changed: every kind of change is seen,
// even one within the same second that keeps the size; an unchanged file is
// not read; a file that cannot be read keeps the settings last read.
#include "CachedConfigFile.h"
#include "ConfigFile.h"
#include "IniSettingsStore.h"
#include "ScratchFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace tolvane;
using testing_support::Exists;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

namespace {

// Same length whichever is in the file.
constexpr char kFirst[] = "[SYSTEM]\r\nCentralID=11111\r\n";
constexpr char kSecond[] = "[SYSTEM]\r\nCentralID=22222\r\n";

struct stat StatusOf(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status;
}

std::int64_t ChangedNs(const std::string& path)
{
    const struct stat status = StatusOf(path);
    return static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
}

// Sets the file's modification time (access time too).
void SetModified(const std::string& path, timespec when)
{
    const timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Rewrites the file in place, its inode kept.
void Overwrite(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

std::string CentralId(CachedConfigFile& file)
{
    std::string error;
    const std::string value = file.Current(error).Get("SYSTEM", "CentralID");
    EXPECT_EQ(error, "");
    return value;
}

} // namespace

TEST(CachedConfigFile, EveryChangeIsSeenAndAnUnchangedFileIsNotRead)
{
    // Each change keeps the modification time's second: only the stamp's
    // other parts can tell it.
    const std::vector<std::pair<const char*, std::function<void(const std::string&, timespec)>>> changes = {
        {"in place, same size, 1 ns later",
         [](const std::string& path, timespec was) {
             Overwrite(path, kSecond);
             SetModified(path, {was.tv_sec, (was.tv_nsec + 1) % 1'000'000'000});
         }},
        {"replaced atomically, same size and time",
         [](const std::string& path, timespec was) {
             std::string error;
             ASSERT_TRUE(WriteConfigFile(path, IniFile(kSecond), error)) << error;
             SetModified(path, was);
         }},
        {"in place, longer, same time",
         [](const std::string& path, timespec was) {
             Overwrite(path, std::string(kSecond) + "Enable=1\r\n");
             SetModified(path, was);
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        ScratchFolder folder;
        const std::string path = folder.Path("Config.ini");
        WriteFile(path, kFirst);
        // Long after the file's last change: the stamp alone decides.
        const std::int64_t now = ChangedNs(path) + 10'000'000'000;
        CachedConfigFile file(path, [&now] { return now; });

        EXPECT_EQ(CentralId(file), "11111");
        EXPECT_EQ(CentralId(file), "11111");
        EXPECT_EQ(file.Reads(), 1u) << "an unchanged file was read again";

        change(path, StatusOf(path).st_mtim);
        EXPECT_EQ(CentralId(file), "22222");
        EXPECT_EQ(file.Reads(), 2u);
    }
}

// A second edit within one tick of the file system's clock can leave the
// whole stamp as it was: a file changed that recently is read every time.
TEST(CachedConfigFile, AFileChangedTooRecentlyToTellIsReadEveryTime)
{
    ScratchFolder folder;
    const std::string path = folder.Path("Config.ini");
    WriteFile(path, kFirst);
    std::int64_t now = ChangedNs(path) + 500'000'000;
    CachedConfigFile file(path, [&now] { return now; });

    EXPECT_EQ(CentralId(file), "11111");
    EXPECT_EQ(CentralId(file), "11111");
    EXPECT_EQ(file.Reads(), 2u);

    now += 10'000'000'000;
    EXPECT_EQ(CentralId(file), "11111");
    EXPECT_EQ(CentralId(file), "11111");
    EXPECT_EQ(file.Reads(), 3u) << "once old enough, the stamp is trusted";

    // With the real clock: an edit right after a read, same size, the
    // modification time put back as it was.
    CachedConfigFile real(path);
    EXPECT_EQ(CentralId(real), "11111");
    const timespec was = StatusOf(path).st_mtim;
    Overwrite(path, kSecond);
    SetModified(path, was);
    EXPECT_EQ(CentralId(real), "22222");
}

TEST(CachedConfigFile, AFileThatCannotBeReadKeepsTheLastSettingsAndSaysWhy)
{
    ScratchFolder folder;
    const std::string path = folder.Path("Config.ini");
    CachedConfigFile file(path);
    std::string error;

    EXPECT_EQ(file.Current(error).Text(), "");
    EXPECT_EQ(error, "") << "no file is no settings, not a fault";

    WriteFile(path, kFirst);
    EXPECT_EQ(CentralId(file), "11111");

    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    EXPECT_EQ(file.Current(error).Get("SYSTEM", "CentralID"), "11111") << "taken for an empty file";
    EXPECT_NE(error, "");

    ASSERT_EQ(::rmdir(path.c_str()), 0);
    WriteFile(path, kSecond);
    EXPECT_EQ(CentralId(file), "22222");
}

TEST(IniSettingsStore, AnUnreadableFileIsToldOnceAndNeverWrittenOver)
{
    ScratchFolder folder;
    const std::string path = folder.Path("Config.ini");
    WriteFile(path, std::string(kFirst) + "CentralIP=10.0.0.1\r\n");
    std::vector<std::string> told;
    IniSettingsStore store(
        path, [&told](const std::string& error) { told.push_back(error); }, nullptr);
    EXPECT_EQ(store.Read(SettingKey::CentralID), "11111");

    // A folder in its place: nothing reads from it.
    ASSERT_EQ(::rename(path.c_str(), folder.Path("saved").c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    EXPECT_EQ(store.Read(SettingKey::CentralID), "11111");
    EXPECT_EQ(store.Read(SettingKey::CentralIP), "10.0.0.1");
    store.Write(SettingKey::CentralIP, "10.0.0.2");
    EXPECT_EQ(told.size(), 1u) << "told once per outage, the write not tried";
    EXPECT_TRUE(Exists(path + "/"));

    ASSERT_EQ(::rmdir(path.c_str()), 0);
    ASSERT_EQ(::rename(folder.Path("saved").c_str(), path.c_str()), 0);
    store.Write(SettingKey::CentralIP, "10.0.0.2");
    EXPECT_EQ(store.Read(SettingKey::CentralIP), "10.0.0.2");
    EXPECT_EQ(ReadConfigFile(path).Get("SYSTEM", "CentralID"), "11111");
    EXPECT_EQ(told.size(), 1u);
}
