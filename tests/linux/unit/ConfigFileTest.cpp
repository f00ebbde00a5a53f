// Config.ini on disk: read as the profile functions read a file, replaced
// atomically with its mode, owner and every other byte kept.
#include "ConfigFile.h"
#include "ScratchFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

using namespace tolvane;
using testing_support::Exists;
using testing_support::FileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

namespace {

constexpr char kRoomFile[] =
    "; room 101\r\n[SYSTEM]\r\nCentralID=12345\r\nEnable=1\r\n\r\n[COMM]\r\nMulticastRecvPort=8001\r\n";

mode_t ModeOf(const std::string& path)
{
    struct stat file {};
    ::stat(path.c_str(), &file);
    return file.st_mode & 07777;
}

IniFile WithCentralIp(const std::string& path, const char* address)
{
    IniFile file = ReadConfigFile(path);
    file.Set("SYSTEM", "CentralIP", address);
    return file;
}

} // namespace

TEST(ConfigFile, MissingFileReadsAsEmptyAndIsMadeWithMode0644WhateverTheUmask)
{
    ScratchFolder folder;
    const std::string path = folder.Path("Config.ini");
    EXPECT_EQ(ReadConfigFile(path).Text(), "");
    EXPECT_EQ(ReadConfigFile(folder.Path()).Text(), "") << "a folder reads as no file";

    const mode_t umask = ::umask(077);
    std::string error;
    const bool written = WriteConfigFile(path, WithCentralIp(path, "10.0.0.1"), error);
    ::umask(umask);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(FileBytes(path), "[SYSTEM]\r\nCentralIP=10.0.0.1\r\n");
    EXPECT_EQ(ModeOf(path), 0644u);
    EXPECT_EQ(folder.Names(), "Config.ini ");
}

TEST(ConfigFile, ReplacesTheFileWholeKeepingItsModeAndOtherBytes)
{
    ScratchFolder folder;
    const std::string path = folder.Path("Config.ini");
    for (const mode_t mode : {0600u, 0640u, 0666u}) {
        WriteFile(path, kRoomFile);
        ::chmod(path.c_str(), mode);
        // A reader that opened the old file keeps reading it whole: the new
        // text is a new file renamed over the old, never the old one rewritten.
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);

        std::string error;
        ASSERT_TRUE(WriteConfigFile(path, WithCentralIp(path, "10.0.0.1"), error)) << error;
        EXPECT_EQ(FileBytes(path), "; room 101\r\n[SYSTEM]\r\nCentralID=12345\r\nEnable=1\r\nCentralIP=10.0.0.1\r\n"
                                   "\r\n[COMM]\r\nMulticastRecvPort=8001\r\n");
        EXPECT_EQ(ModeOf(path), mode);
        char old[sizeof kRoomFile] = {};
        EXPECT_EQ(::read(reader, old, sizeof old), static_cast<ssize_t>(sizeof kRoomFile - 1));
        EXPECT_STREQ(old, kRoomFile);
        ::close(reader);
        EXPECT_EQ(folder.Names(), "Config.ini ") << "a temporary file was left";
    }
}

TEST(ConfigFile, KeepsTheOwnerOfTheFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    ScratchFolder folder;
    const std::string path = folder.Path("Config.ini");
    WriteFile(path, kRoomFile);
    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    std::string error;
    ASSERT_TRUE(WriteConfigFile(path, WithCentralIp(path, "10.0.0.1"), error)) << error;
    struct stat file {};
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    EXPECT_EQ(file.st_uid, 1234u);
    EXPECT_EQ(file.st_gid, 5678u);
}

// An admin who keeps Config.ini elsewhere and links it into /etc/tolvane
// keeps the link.
TEST(ConfigFile, WritesTheFileALinkNamesAndKeepsTheLink)
{
    ScratchFolder folder;
    const std::string target = folder.Path("room.ini");
    const std::string link = folder.Path("Config.ini");
    WriteFile(target, kRoomFile);
    ASSERT_EQ(::symlink("room.ini", link.c_str()), 0);

    std::string error;
    ASSERT_TRUE(WriteConfigFile(link, WithCentralIp(link, "10.0.0.2"), error)) << error;
    struct stat file {};
    ASSERT_EQ(::lstat(link.c_str(), &file), 0);
    EXPECT_TRUE(S_ISLNK(file.st_mode));
    EXPECT_EQ(ReadConfigFile(target).Get("SYSTEM", "CentralIP"), "10.0.0.2");
    EXPECT_EQ(ReadConfigFile(target).Get("SYSTEM", "CentralID"), "12345");
}

// A link to a file that is not there (its disk not mounted, a typo) stays a
// link: written as a plain file, the admin's own file would be left behind.
TEST(ConfigFile, ALinkToNothingIsAnErrorAndStaysALink)
{
    ScratchFolder folder;
    const std::string link = folder.Path("Config.ini");
    ASSERT_EQ(::symlink("gone/room.ini", link.c_str()), 0);
    std::string error;
    EXPECT_FALSE(WriteConfigFile(link, IniFile("[SYSTEM]\r\nCentralID=1\r\n"), error));
    EXPECT_NE(error.find("realpath"), std::string::npos) << error;
    struct stat file {};
    ASSERT_EQ(::lstat(link.c_str(), &file), 0);
    EXPECT_TRUE(S_ISLNK(file.st_mode));
}

TEST(ConfigFile, AFailedWriteSaysWhyAndLeavesEverythingAsItWas)
{
    ScratchFolder folder;
    std::string error;
    // No folder to put the temporary file in.
    const std::string nowhere = folder.Path("missing/Config.ini");
    EXPECT_FALSE(WriteConfigFile(nowhere, IniFile("[SYSTEM]\r\n"), error));
    EXPECT_NE(error.find("mkstemp"), std::string::npos) << error;
    EXPECT_FALSE(Exists(folder.Path("missing")));

    // A folder where the file should be: the rename fails, the folder stays.
    const std::string taken = folder.Path("Config.ini");
    ASSERT_EQ(::mkdir(taken.c_str(), 0755), 0);
    error.clear();
    EXPECT_FALSE(WriteConfigFile(taken, IniFile("[SYSTEM]\r\n"), error));
    EXPECT_NE(error.find("rename"), std::string::npos) << error;
    EXPECT_EQ(folder.Names(), "Config.ini ") << "a temporary file was left";
}
