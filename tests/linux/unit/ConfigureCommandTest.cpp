// tolvaned --configure: the Windows /configure's checks and file rules on
// real files in a scratch folder, and the tray's autostart entry.
#include "ConfigFile.h"
#include "ConfigLock.h"
#include "ConfigureCommand.h"
#include "ConfigureTexts.h"
#include "ResourceFormat.h"
#include "ScratchFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;
using testing_support::Exists;
using testing_support::FileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

namespace {

// An admin's file: comments, blanks, a key no installer writes, code page
// 936 bytes (中控), a blank line and every section.
constexpr char kAdminFile[] =
    "; room 101\r\n[SYSTEM]\r\nCentralID = 1\r\nCentralIP=10.0.0.1\r\nEnable=0\r\n"
    "AutoShutDown=1\r\nAutoStart=0\r\nNote=\xD6\xD0\xBF\xD8\r\n\r\n[COMM]\r\n"
    "MulticastRecvPort=9000\r\nMulticastAddress=231.10.5.84\r\n[AUDIT]\r\nMaxBytes=1048576\r\n";

constexpr char kEntry[] = "[Desktop Entry]\nType=Application\nName=Tolvane\nExec=/usr/bin/tolvane-tray\n";

struct Outcome {
    int status;
    std::string message;
};

class Configure : public ::testing::Test {
protected:
    std::string ConfigPath() const { return m_folder.Path("etc/Config.ini"); }
    std::string EntryPath() const { return m_folder.Path("tolvane-tray.desktop"); }
    void SetUp() override { ::mkdir(m_folder.Path("etc").c_str(), 0755); }
    Outcome RunWith(const std::vector<std::string>& words)
    {
        Outcome run;
        run.status = RunConfigure(words, ConfigPath(), EntryPath(), run.message);
        return run;
    }
    std::string Line(const char* text, const std::string& value) const
    {
        return FillFormatOrShow(text, {ConfigPath(), value});
    }

    ScratchFolder m_folder;
};

ino_t InodeOf(const std::string& path)
{
    struct stat file {};
    ::stat(path.c_str(), &file);
    return file.st_ino;
}

} // namespace

TEST_F(Configure, WritesGivenValuesAndDefaultsMissingKeysKeepingEveryOtherByte)
{
    struct Case {
        const char* name;
        const char* before; // nullptr: no file
        std::vector<std::string> words;
        const char* after;
        const char* written; // as the first line lists it
    };
    const Case cases[] = {
        {"a new file gets every key",
         nullptr,
         {"CENTRALID=12345"},
         "[SYSTEM]\r\nCentralID=12345\r\nEnable=1\r\nAutoShutDown=0\r\nAutoStart=1\r\n[COMM]\r\nMulticastRecvPort="
         "8001\r\n",
         "CentralID=12345; MulticastRecvPort=8001; Enable=1; AutoShutDown=0; AutoStart=1"},
        {"given values replace, names in any case",
         kAdminFile,
         {"centralid=54321", "Port=08002"},
         "; room "
         "101\r\n[SYSTEM]\r\nCentralID=54321\r\nCentralIP=10.0.0.1\r\nEnable=0\r\nAutoShutDown=1\r\nAutoStart=0\r\n"
         "Note=\xD6\xD0\xBF\xD8\r\n\r\n[COMM]\r\nMulticastRecvPort=8002\r\nMulticastAddress=231.10.5.84\r\n[AUDIT]\r\n"
         "MaxBytes=1048576\r\n",
         "CentralID=54321; MulticastRecvPort=8002"},
        {"every switch",
         kAdminFile,
         {"ENABLE=1", "AUTOSHUTDOWN=0", "AUTOSTART=1"},
         "; room 101\r\n[SYSTEM]\r\nCentralID = "
         "1\r\nCentralIP=10.0.0.1\r\nEnable=1\r\nAutoShutDown=0\r\nAutoStart=1\r\n"
         "Note=\xD6\xD0\xBF\xD8\r\n\r\n[COMM]\r\nMulticastRecvPort=9000\r\nMulticastAddress=231.10.5.84\r\n[AUDIT]\r\n"
         "MaxBytes=1048576\r\n",
         "Enable=1; AutoShutDown=0; AutoStart=1"},
        {"empty values are not given",
         kAdminFile,
         {"CENTRALID=", "PORT=", "ENABLE=", "AUTOSHUTDOWN=", "AUTOSTART="},
         kAdminFile,
         nullptr},
        {"no words: an upgrade keeps the file", kAdminFile, {}, kAdminFile, nullptr},
        {"missing keys defaulted, the file's line ends kept",
         "[SYSTEM]\nCentralID=7\nEnable=0\n",
         {"AUTOSHUTDOWN=1"},
         "[SYSTEM]\nCentralID=7\nEnable=0\nAutoShutDown=1\nAutoStart=1\n[COMM]\nMulticastRecvPort=8001\n",
         "MulticastRecvPort=8001; AutoShutDown=1; AutoStart=1"},
        {"an empty key counts as missing",
         "[SYSTEM]\r\nEnable=\r\nAutoShutDown=0\r\nAutoStart=0\r\n[COMM]\r\nMulticastRecvPort=8001\r\n",
         {},
         "[SYSTEM]\r\nEnable=1\r\nAutoShutDown=0\r\nAutoStart=0\r\n[COMM]\r\nMulticastRecvPort=8001\r\n",
         "Enable=1"},
    };
    for (const Case& c : cases) {
        std::remove(ConfigPath().c_str());
        if (c.before != nullptr)
            WriteFile(ConfigPath(), c.before);
        const ino_t inode = InodeOf(ConfigPath());

        const Outcome run = RunWith(c.words);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.message;
        EXPECT_EQ(FileBytes(ConfigPath()), c.after) << c.name;
        const std::string first = run.message.substr(0, run.message.find('\n'));
        EXPECT_EQ(first, Line(kConfigureDone, c.written != nullptr ? c.written : kConfigureNoChange)) << c.name;
        if (c.before != nullptr && std::string(c.before) == c.after) {
            EXPECT_EQ(InodeOf(ConfigPath()), inode) << c.name << ": a file with nothing to change was rewritten";
        }
    }
}

TEST_F(Configure, RefusesBadInputWithTheWindowsTextAndWritesNothing)
{
    struct Case {
        std::vector<std::string> words;
        const char* text;
        const char* word; // the word at fault
    };
    const Case cases[] = {
        {{"CENTRALID"}, kConfigureNotNameValue, "CENTRALID"},
        {{"=12345"}, kConfigureNotNameValue, "=12345"},
        {{"CENTRALID=1", "FOO=2"}, kConfigureUnknownProperty, "FOO=2"},
        {{"MulticastRecvPort=8001"}, kConfigureUnknownProperty, "MulticastRecvPort=8001"},
        {{"PORT=8001", "port=8002"}, kConfigureGivenTwice, "port=8002"},
        {{"ENABLE=", "ENABLE="}, kConfigureGivenTwice, "ENABLE="},
        {{"CENTRALID=12345678901"}, kConfigureBadCentralId, "CENTRALID=12345678901"},
        {{"CENTRALID=12a45"}, kConfigureBadCentralId, "CENTRALID=12a45"},
        {{"CENTRALID= 12345"}, kConfigureBadCentralId, "CENTRALID= 12345"},
        {{"PORT=0"}, kConfigureBadPort, "PORT=0"},
        {{"PORT=65536"}, kConfigureBadPort, "PORT=65536"},
        {{"PORT=+8001"}, kConfigureBadPort, "PORT=+8001"},
        {{"PORT=008001"}, kConfigureBadPort, "PORT=008001"},
        {{"ENABLE=2"}, kConfigureBadSwitch, "ENABLE=2"},
        {{"AUTOSHUTDOWN=yes"}, kConfigureBadSwitch, "AUTOSHUTDOWN=yes"},
        {{"AUTOSTART=01"}, kConfigureBadSwitch, "AUTOSTART=01"},
        {{"WAKEONLAN=yes"}, kConfigureBadSwitch, "WAKEONLAN=yes"},
        {{"CENTRALID=1", "PORT=8001", "AUTOSTART=2"}, kConfigureBadSwitch, "AUTOSTART=2"},
    };
    for (const bool withFiles : {true, false}) {
        std::remove(ConfigPath().c_str());
        std::remove(EntryPath().c_str());
        if (withFiles) {
            WriteFile(ConfigPath(), kAdminFile);
            WriteFile(EntryPath(), kEntry); // AutoStart=0 in the file: a run would hide it
        }
        for (const Case& c : cases) {
            const Outcome run = RunWith(c.words);
            EXPECT_EQ(run.status, kConfigureRefused) << c.word;
            EXPECT_EQ(run.message, FillFormatOrShow(c.text, {c.word, ConfigPath()}));
            if (withFiles) {
                EXPECT_EQ(FileBytes(ConfigPath()), kAdminFile) << c.word;
                EXPECT_EQ(FileBytes(EntryPath()), kEntry) << c.word;
            } else {
                EXPECT_FALSE(Exists(ConfigPath())) << c.word;
                EXPECT_FALSE(Exists(EntryPath())) << c.word;
            }
            EXPECT_EQ(m_folder.Names(), withFiles ? "etc tolvane-tray.desktop " : "etc ") << c.word;
        }
    }
}

// AutoStart as the file holds it after the write, read as the settings form
// reads it (exactly 1 is on), hides the entry or shows it again.
// The sender list is written as every reader takes it; a bad one names its
// entry in UTF-8 and leaves the file alone.
TEST_F(Configure, TheSenderList)
{
    WriteFile(ConfigPath(), kAdminFile);
    Outcome run = RunWith({"ALLOWEDSENDERS=10.0.0.1 192.168.0.0/16, 10.0.0.2"});
    EXPECT_EQ(run.status, 0) << run.message;
    EXPECT_EQ(ReadConfigFile(ConfigPath()).Get("SYSTEM", "AllowedSenders"), "10.0.0.1,192.168.0.0/16,10.0.0.2");
    const std::string kept = FileBytes(ConfigPath());

    run = RunWith({"CENTRALID=9", "ALLOWEDSENDERS=10.0.0.1,10.0.0.9/24"});
    EXPECT_EQ(run.status, kConfigureRefused);
    EXPECT_EQ(run.message, "“ALLOWEDSENDERS=10.0.0.1,10.0.0.9/24”无效：“10.0.0.9/24”的主机位不为零，地址范围应写作 "
                           "10.0.0.0/24。没有写入 " +
                               ConfigPath() + "。");
    EXPECT_EQ(FileBytes(ConfigPath()), kept);

    run = RunWith({"ALLOWEDSENDERS="});
    EXPECT_EQ(run.status, 0) << run.message;
    EXPECT_EQ(FileBytes(ConfigPath()), kept) << "an empty value is not given";
}

// WakeOnLan is written when given and only then: a missing key is off.
TEST_F(Configure, WakeOnLan)
{
    WriteFile(ConfigPath(), kAdminFile);
    Outcome run = RunWith({"WAKEONLAN=1"});
    EXPECT_EQ(run.status, 0) << run.message;
    EXPECT_EQ(ReadConfigFile(ConfigPath()).Get("SYSTEM", "WakeOnLan"), "1");
    run = RunWith({"WAKEONLAN=0", "CENTRALID="});
    EXPECT_EQ(run.status, 0) << run.message;
    EXPECT_EQ(ReadConfigFile(ConfigPath()).Get("SYSTEM", "WakeOnLan"), "0");
}

TEST_F(Configure, SwitchesTheAutostartEntryAsTheFileSays)
{
    struct Case {
        const char* name;
        const char* config; // before
        std::vector<std::string> words;
        const char* entry; // before
        const char* after;
        bool on;
    };
    const char* on =
        "[SYSTEM]\r\nCentralID=1\r\nEnable=1\r\nAutoShutDown=0\r\nAutoStart=1\r\n[COMM]\r\nMulticastRecvPort=8001\r\n";
    const char* off =
        "[SYSTEM]\r\nCentralID=1\r\nEnable=1\r\nAutoShutDown=0\r\nAutoStart=0\r\n[COMM]\r\nMulticastRecvPort=8001\r\n";
    const char* two =
        "[SYSTEM]\r\nCentralID=1\r\nEnable=1\r\nAutoShutDown=0\r\nAutoStart=2\r\n[COMM]\r\nMulticastRecvPort=8001\r\n";
    const std::string hidden = std::string(kEntry) + "Hidden=true\n";
    const Case cases[] = {
        {"hidden", on, {"AUTOSTART=0"}, kEntry, hidden.c_str(), false},
        {"shown again", off, {"AUTOSTART=1"}, hidden.c_str(), kEntry, true},
        {"already shown", on, {}, kEntry, kEntry, true},
        {"already hidden", off, {}, hidden.c_str(), hidden.c_str(), false},
        {"not given: the file's value", off, {"CENTRALID=2"}, kEntry, hidden.c_str(), false},
        {"a new file's value is on", nullptr, {"CENTRALID=2"}, hidden.c_str(), kEntry, true},
        {"only exactly 1 is on", two, {}, kEntry, hidden.c_str(), false},
        {"Hidden=false replaced",
         on,
         {"AUTOSTART=0"},
         "[Desktop Entry]\nType=Application\nHidden = false\nExec=/usr/bin/tolvane-tray\n",
         "[Desktop Entry]\nType=Application\nExec=/usr/bin/tolvane-tray\nHidden=true\n",
         false},
        {"every Hidden taken out",
         off,
         {"AUTOSTART=1"},
         "[Desktop Entry]\nHidden=true\nType=Application\nHidden=true\nExec=/usr/bin/tolvane-tray\n",
         "[Desktop Entry]\nType=Application\nExec=/usr/bin/tolvane-tray\n",
         true},
        {"other groups left alone",
         on,
         {"AUTOSTART=0"},
         "[Desktop Entry]\nExec=/usr/bin/tolvane-tray\n\n[Desktop Action Log]\nHidden=true\nExec=x\n",
         "[Desktop Entry]\nExec=/usr/bin/tolvane-tray\nHidden=true\n\n[Desktop Action Log]\nHidden=true\nExec=x\n",
         false},
        {"other groups left alone when shown",
         off,
         {"AUTOSTART=1"},
         "[Desktop Entry]\nExec=/usr/bin/tolvane-tray\nHidden=true\n[Desktop Action Log]\nHidden=true\n",
         "[Desktop Entry]\nExec=/usr/bin/tolvane-tray\n[Desktop Action Log]\nHidden=true\n",
         true},
        {"last line without its end",
         on,
         {"AUTOSTART=0"},
         "[Desktop Entry]\nExec=/usr/bin/tolvane-tray",
         "[Desktop Entry]\nExec=/usr/bin/tolvane-tray\nHidden=true\n",
         false},
        {"crlf entry",
         on,
         {"AUTOSTART=0"},
         "[Desktop Entry]\r\nExec=/usr/bin/tolvane-tray\r\n",
         "[Desktop Entry]\r\nExec=/usr/bin/tolvane-tray\r\nHidden=true\r\n",
         false},
    };
    for (const Case& c : cases) {
        std::remove(ConfigPath().c_str());
        if (c.config != nullptr)
            WriteFile(ConfigPath(), c.config);
        WriteFile(EntryPath(), c.entry);
        ::chmod(EntryPath().c_str(), 0640);

        const Outcome run = RunWith(c.words);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.message;
        EXPECT_EQ(FileBytes(EntryPath()), c.after) << c.name;
        const std::string last = run.message.substr(run.message.rfind('\n') + 1);
        EXPECT_EQ(last, FillFormatOrShow(c.on ? kConfigureAutostartOn : kConfigureAutostartOff, {EntryPath()}))
            << c.name;
        struct stat entry {};
        ::stat(EntryPath().c_str(), &entry);
        EXPECT_EQ(entry.st_mode & 07777, 0640u) << c.name;
    }
}

TEST_F(Configure, AMissingEntryStaysMissing)
{
    for (const char* autostart : {"AUTOSTART=0", "AUTOSTART=1"}) {
        const Outcome run = RunWith({autostart});
        EXPECT_EQ(run.status, 0) << run.message;
        EXPECT_FALSE(Exists(EntryPath()));
        EXPECT_EQ(run.message.substr(run.message.rfind('\n') + 1),
                  FillFormatOrShow(kConfigureAutostartMissing, {EntryPath()}));
    }
}

TEST_F(Configure, AFileThatCannotBeWrittenOrReadFailsTheCommand)
{
    // Config.ini is a folder: neither read as empty nor replaced.
    ASSERT_EQ(::mkdir(ConfigPath().c_str(), 0755), 0);
    Outcome run = RunWith({"CENTRALID=1"});
    EXPECT_EQ(run.status, kConfigureFailed);
    EXPECT_TRUE(run.message.starts_with(Line(kConfigureWriteFailed, ""))) << run.message;
    EXPECT_EQ(run.message.find('\n'), std::string::npos) << "nothing more is done: " << run.message;
    ::rmdir(ConfigPath().c_str());

    // The folder for Config.ini is made; an entry that is a folder fails after the file is written.
    const std::string deeper = m_folder.Path("new/tolvane/Config.ini");
    ASSERT_EQ(::mkdir(EntryPath().c_str(), 0755), 0);
    std::string message;
    EXPECT_EQ(RunConfigure({"CENTRALID=1"}, deeper, EntryPath(), message), kConfigureFailed);
    EXPECT_EQ(ReadConfigFile(deeper).Get("SYSTEM", "CentralID"), "1") << message;
    const std::string failed = FillFormatOrShow(kConfigureAutostartFailed, {EntryPath(), ""});
    EXPECT_EQ(message.substr(message.rfind('\n') + 1, failed.size()), failed) << message;
}

TEST_F(Configure, ALinkToAFileInAnotherFolderIsRefused)
{
    // The service may write only Config.ini's own folder, and a write goes
    // next to the file the link names: such a link would lose every write.
    const std::string outside = m_folder.Path("elsewhere.ini");
    std::ofstream(outside) << kAdminFile;
    ASSERT_EQ(::symlink(outside.c_str(), ConfigPath().c_str()), 0);
    Outcome run = RunWith({"CENTRALID=7"});
    EXPECT_EQ(run.status, kConfigureFailed);
    const std::string folder = m_folder.Path("etc");
    EXPECT_EQ(run.message, FillFormatOrShow(kConfigureLinkOutside, {ConfigPath(), outside, folder, ConfigPath()}));
    EXPECT_EQ(ReadConfigFile(outside).Text(), kAdminFile);

    // A link to a file beside it is written through.
    ASSERT_EQ(::unlink(ConfigPath().c_str()), 0);
    std::ofstream(m_folder.Path("etc/room.ini")) << kAdminFile;
    ASSERT_EQ(::symlink("room.ini", ConfigPath().c_str()), 0);
    run = RunWith({"CENTRALID=7"});
    EXPECT_EQ(run.status, 0) << run.message;
    EXPECT_EQ(ReadConfigFile(m_folder.Path("etc/room.ini")).Get("SYSTEM", "CentralID"), "7");
}

// tolvaned storing CentralIP holds the lock from its read to its rename;
// --configure in the meantime waits, then reads the file with CentralIP in
// it, so neither change undoes the other.
TEST_F(Configure, WaitsForAnotherWriterAndKeepsItsChange)
{
    WriteFile(ConfigPath(), kAdminFile);
    std::optional<Outcome> run;
    std::thread configure;
    {
        const ConfigLock held(ConfigPath());
        ASSERT_TRUE(held.Held());
        IniFile file = ReadConfigFile(ConfigPath());
        configure = std::thread([&] { run = RunWith({"PORT=8002"}); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        file.Set("SYSTEM", "CentralIP", "10.0.0.9");
        std::string error;
        EXPECT_TRUE(WriteConfigFile(ConfigPath(), file, error)) << error;
        EXPECT_FALSE(run.has_value()) << "--configure did not wait";
    } // leaving the block lets it go on
    configure.join();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status, 0) << run->message;
    const IniFile after = ReadConfigFile(ConfigPath());
    EXPECT_EQ(after.Get("SYSTEM", "CentralIP"), "10.0.0.9");
    EXPECT_EQ(after.Get("COMM", "MulticastRecvPort"), "8002");
}
