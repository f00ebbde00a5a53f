// The settings file, through the program's own reader and writer, in the
// folder of this exe.
#include "Config.h"
#include "ConfigLock.h"
#include "ConfigSettingsStore.h"
#include "ProfileInt.h"
#include "SenderAllowList.h"
#include "Settings.h"
#include "TestSupport.h"
#include "UdpSocketClient.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tolvane;
using testing_support::ConfigFile;

namespace {

// The COMM fields as the receiver holds them.
class ReceiverFields : public CUdpSocketClient {
public:
    using CUdpSocketClient::CUdpSocketClient;
    const char* UnicastSendPort() const { return m_szUnicastSendPort; }
    const char* UnicastRecvPort() const { return m_szUnicastRecvPort; }
    const char* MulticastRecvPort() const { return m_szMulticastRecvPort; }
    const char* MulticastAddress() const { return m_szMulticastAddress; }
    template <std::size_t N> static bool Terminated(const char (&field)[N])
    {
        return std::memchr(field, '\0', N) != nullptr;
    }
    bool AllTerminated() const
    {
        return Terminated(m_szUnicastSendPort) && Terminated(m_szUnicastRecvPort) &&
               Terminated(m_szMulticastRecvPort) && Terminated(m_szMulticastAddress);
    }
};

} // namespace

TEST(Config, MissingFileReadsAsEmptyAndIsNotCreated)
{
    ConfigFile config;
    for (const char* key : {"CentralID", "CentralIP", "Enable", "AutoShutDown", "AutoStart"})
        EXPECT_EQ(config.Get(key), "") << key;
    EXPECT_EQ(ParseProfileInt(config.Get("Enable").c_str()), 0);
    EXPECT_EQ(ParseProfileInt(config.Get("MulticastRecvPort", SECTION_COMM).c_str()), 0);
    EXPECT_FALSE(config.Exists());
}

TEST(Config, SetCreatesFileSectionAndKeyInSystem)
{
    ConfigFile config;
    const char* value = "10.0.0.7";
    EXPECT_EQ(SetConfigString(value, "CentralIP"), value);
    ASSERT_TRUE(config.Exists());
    EXPECT_NE(config.Bytes().find("[SYSTEM]"), std::string::npos) << config.Bytes();
    EXPECT_NE(config.Bytes().find("CentralIP=10.0.0.7"), std::string::npos) << config.Bytes();
    EXPECT_EQ(config.Get("CentralIP"), "10.0.0.7");
    EXPECT_EQ(config.Get("CentralIP", SECTION_COMM), "");
}

TEST(Config, SetKeepsOtherKeysAndSections)
{
    ConfigFile config;
    config.Write("[SYSTEM]\r\nCentralID=12345\r\nCentralIP=1.2.3.4\r\n[COMM]\r\nMulticastRecvPort=8001\r\n");
    SetConfigString("192.168.1.20", "CentralIP");
    SetConfigString("1", "Enable");
    EXPECT_EQ(config.Get("CentralIP"), "192.168.1.20");
    EXPECT_EQ(config.Get("Enable"), "1");
    EXPECT_EQ(config.Get("CentralID"), "12345");
    EXPECT_EQ(config.Get("MulticastRecvPort", SECTION_COMM), "8001");
    EXPECT_EQ(config.Get("Enable", SECTION_COMM), "");
}

TEST(Config, LongValueComesBackAsItsFirst49CharactersWithinItsBuffer)
{
    ConfigFile config;
    const std::string sixty(60, '7');
    config.Write("[SYSTEM]\r\nCentralID=" + sixty + "\r\n");
    char buffer[64];
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(GetConfigString("CentralID", buffer, SECTION_SYSTEM), buffer);
    EXPECT_EQ(std::string(buffer), sixty.substr(0, 49));
    for (std::size_t i = CONFIG_VALUE_SIZE; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], 0x5A) << "written past the value's 50 bytes at " << i;
}

TEST(Config, ReceiverReadsCommValuesOnceIntoBoundedFields)
{
    ConfigFile config;
    const std::string digits = "1234567890123456789012345678901234567890123456789012345678901234567890"
                               "123456789012345678901234567890";
    config.Write("[COMM]\r\nUnicastSendPort=" + digits.substr(0, 40) + "\r\nUnicastRecvPort=" + digits.substr(0, 60) +
                 "\r\nMulticastRecvPort=" + digits + "\r\nMulticastAddress=239.1.1.1\r\n");
    ReceiverFields receiver(nullptr);
    ASSERT_TRUE(receiver.AllTerminated());
    EXPECT_EQ(std::string(receiver.UnicastSendPort()), digits.substr(0, 31));
    EXPECT_EQ(std::string(receiver.UnicastRecvPort()), digits.substr(0, 49));
    EXPECT_EQ(std::string(receiver.MulticastRecvPort()), digits.substr(0, 31));
    // The field after the over-long port is intact.
    EXPECT_STREQ(receiver.MulticastAddress(), "239.1.1.1");

    config.Write("[COMM]\r\nUnicastSendPort=7000\r\nUnicastRecvPort=7001\r\nMulticastRecvPort=8001\r\n");
    ReceiverFields fresh(nullptr);
    EXPECT_STREQ(fresh.UnicastSendPort(), "7000");
    EXPECT_STREQ(fresh.UnicastRecvPort(), "7001");
    EXPECT_STREQ(fresh.MulticastRecvPort(), "8001");
    EXPECT_STREQ(fresh.MulticastAddress(), "");
    // Read at construction only.
    EXPECT_EQ(std::string(receiver.MulticastRecvPort()), digits.substr(0, 31));
}

TEST(Settings, EachKeyIsReadAndWrittenInItsSectionAndField)
{
    ConfigFile config;
    for (const SettingRow& row : SettingRows())
        EXPECT_EQ(ReadSetting(row.id), "") << row.key;
    EXPECT_FALSE(ReadSwitch(SettingKey::Enable));
    EXPECT_FALSE(config.Exists());

    const std::string sevens(60, '7');
    const std::string digits = "1234567890123456789012345678901234567890";
    config.Write("[SYSTEM]\r\nCentralID=" + sevens + "\r\nEnable=1\r\nAutoShutDown=2\r\nAutoStart=2\r\n[COMM]\r\n" +
                 "UnicastSendPort=" + digits + "\r\nMulticastRecvPort=008003\r\n[AUDIT]\r\nMaxBytes=4096\r\n");
    EXPECT_EQ(ReadSetting(SettingKey::CentralID), sevens.substr(0, 49));
    EXPECT_EQ(ReadSetting(SettingKey::UnicastSendPort), digits.substr(0, 31));
    EXPECT_EQ(ReadSetting(SettingKey::MulticastRecvPort), "008003");
    EXPECT_EQ(ReadSetting(SettingKey::AuditMaxBytes), "4096");
    EXPECT_TRUE(ReadSwitch(SettingKey::Enable));
    EXPECT_TRUE(ReadSwitch(SettingKey::AutoShutDown));
    EXPECT_FALSE(ReadSwitch(SettingKey::AutoStart)); // as the form shows it

    EXPECT_TRUE(WriteSetting(SettingKey::CentralIP, "10.0.0.7"));
    EXPECT_TRUE(WriteSetting(SettingKey::MulticastRecvPort, "8002"));
    EXPECT_EQ(config.Get("CentralIP"), "10.0.0.7");
    EXPECT_EQ(config.Get("MulticastRecvPort", SECTION_COMM), "8002");
    EXPECT_EQ(config.Get("MulticastRecvPort"), "");
    EXPECT_EQ(config.Get("CentralID"), sevens.substr(0, 49));
}

// The sender list is read whole up to its limit; a longer one is read one
// character too long, so it is refused rather than cut to another list.
TEST(Settings, TheSenderListIsReadWholeOrTooLongNeverCut)
{
    ConfigFile config;
    std::string list;
    while (list.size() + 10 <= kMaxSenderListLength)
        list += "10.0.0.10,";
    list.resize(kMaxSenderListLength, ' ');
    const std::string longer = list.substr(0, list.size() - 8) + "10.0.0.100";
    config.Write("[SYSTEM]\r\nAllowedSenders=" + list + "\r\n");
    EXPECT_EQ(ReadSetting(SettingKey::AllowedSenders), list.substr(0, list.find_last_not_of(' ') + 1));
    config.Write("[SYSTEM]\r\nAllowedSenders=" + longer + "\r\n");
    const std::string read = ReadSetting(SettingKey::AllowedSenders);
    EXPECT_EQ(read.size(), kMaxSenderListLength + 1);
    EXPECT_EQ(ParseSenderList(read).problem, SenderListProblem::TooLong);
}

// The engine's store keeps the file's text between frames: every key must
// read as the profile functions read it, and every change must show at the
// next read, however small and however soon.
TEST(SettingsStore, ReadsEveryKeyAsTheProfileFunctionsDo)
{
    ConfigFile config;
    ConfigSettingsStore store;
    const std::string sevens(60, '7');
    const std::string list = "10.0.0.1, 10.0.0.2";
    const std::string files[] = {
        "",
        "[SYSTEM]\r\nCentralID=" + sevens + "\r\nEnable=1\r\nAutoShutDown=2\r\n[COMM]\r\nMulticastRecvPort=008003\r\n",
        "\xEF\xBB\xBF[system]\n  centralip = \"10.0.0.9\" \n;Enable=1\nAllowedSenders=" + list +
            "\n[AUDIT]\nMaxBytes=9\n",
        "[SYSTEM]\rEnable=0\r[SYSTEM]\rEnable=1\rCentralIP=1.2.3.4\r",
    };
    for (const std::string& file : files) {
        if (file.empty())
            ::DeleteFileA(ConfigFile::Path().c_str());
        else
            config.Write(file);
        for (const SettingRow& row : SettingRows())
            EXPECT_EQ(store.Read(row.id), ReadSetting(row.id)) << row.key << " in " << file;
    }
}

TEST(SettingsStore, EveryChangeShowsAtTheNextRead)
{
    ConfigFile config;
    ConfigSettingsStore store;
    config.Write("[SYSTEM]\r\nAutoShutDown=0\r\n");
    EXPECT_EQ(store.Read(SettingKey::AutoShutDown), "0");
    // The same size within the same moment: the stamp may not change at all.
    config.Write("[SYSTEM]\r\nAutoShutDown=1\r\n");
    EXPECT_EQ(store.Read(SettingKey::AutoShutDown), "1");

    // Replaced by a file of the same size and an old write time.
    const std::string other = ConfigFile::Path() + ".new";
    {
        const UniqueFile file(::CreateFileA(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file.Valid());
        const char text[] = "[SYSTEM]\r\nAutoShutDown=2\r\n";
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(file.Get(), text, sizeof text - 1, &written, nullptr));
        FILETIME old{0x12345678, 0x01d00000};
        ASSERT_TRUE(::SetFileTime(file.Get(), nullptr, nullptr, &old));
    }
    ASSERT_TRUE(::MoveFileExA(other.c_str(), ConfigFile::Path().c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(store.Read(SettingKey::AutoShutDown), "2");

    // The engine's own write, then removal.
    store.Write(SettingKey::CentralIP, "10.0.0.7");
    EXPECT_EQ(store.Read(SettingKey::CentralIP), "10.0.0.7");
    EXPECT_EQ(store.Read(SettingKey::AutoShutDown), "2");
    ASSERT_TRUE(::DeleteFileA(ConfigFile::Path().c_str()));
    EXPECT_EQ(store.Read(SettingKey::AutoShutDown), "");
}

TEST(SettingsStore, UnicodeFileIsLeftToTheProfileFunctions)
{
    ConfigFile config;
    ConfigSettingsStore store;
    const std::string ascii = "[SYSTEM]\r\nCentralIP=10.0.0.8\r\n";
    std::string wide = "\xFF\xFE";
    for (char c : ascii)
        wide += std::string{c, '\0'};
    config.Write(wide);
    EXPECT_EQ(store.Read(SettingKey::CentralIP), ReadSetting(SettingKey::CentralIP));
    EXPECT_EQ(store.Read(SettingKey::CentralIP), "10.0.0.8");
}

// A Config.ini that is there but cannot be read is never read as empty: the
// settings read last decide, and the failure is told once per outage.
TEST(SettingsStore, AFileThatCannotBeReadKeepsTheLastSettingsAndIsToldOncePerOutage)
{
    const std::string good = "[SYSTEM]\r\nCentralID=12345\r\nEnable=1\r\n";
    struct Case {
        const char* name;
        std::function<std::function<void()>()> breakFile; // returns the mend
    };
    const Case cases[] = {
        {"a folder in its place",
         [] {
             ::DeleteFileA(ConfigFile::Path().c_str());
             EXPECT_TRUE(::CreateDirectoryA(ConfigFile::Path().c_str(), nullptr));
             return std::function<void()>([] { ::RemoveDirectoryA(ConfigFile::Path().c_str()); });
         }},
        {"held by a program that shares nothing",
         [] {
             auto held = std::make_shared<UniqueFile>(
                 ::CreateFileA(ConfigFile::Path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
             EXPECT_TRUE(held->Valid());
             return std::function<void()>([held] { held->Reset(); });
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ConfigFile config;
        config.Write(good);
        std::vector<DWORD> told;
        ConfigSettingsStore store([&told](DWORD error) { told.push_back(error); });
        EXPECT_EQ(store.Read(SettingKey::CentralID), "12345");

        // Changed and then made unreadable: the stamp says read again, and the read fails.
        config.Write(good + "AutoShutDown=1\r\n");
        const std::function<void()> mend = test.breakFile();
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(store.Read(SettingKey::CentralID), "12345");
            EXPECT_EQ(store.Read(SettingKey::Enable), "1");
        }
        // Nor is anything written over a file that was not read.
        store.Write(SettingKey::CentralIP, "10.0.0.3");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0], static_cast<DWORD>(ERROR_SUCCESS));
        mend();

        if (!config.Exists())
            config.Write(good + "AutoShutDown=1\r\n");
        EXPECT_EQ(store.Read(SettingKey::AutoShutDown), "1");
        EXPECT_EQ(store.Read(SettingKey::CentralIP), "");
        // A second outage is told again.
        const std::function<void()> again = test.breakFile();
        config.Write(good); // a change the store must look at (fails for the folder: not a file)
        store.Read(SettingKey::CentralID);
        again();
        EXPECT_EQ(told.size(), 2u);
    }
}

TEST(SettingsStore, ANewStoreOnAnUnreadableFileReadsNothingAndTellsIt)
{
    ConfigFile config;
    ASSERT_TRUE(::CreateDirectoryA(ConfigFile::Path().c_str(), nullptr));
    int told = 0;
    {
        ConfigSettingsStore store([&told](DWORD) { ++told; });
        EXPECT_EQ(store.Read(SettingKey::CentralID), "");
        EXPECT_EQ(store.Read(SettingKey::Enable), "");
    }
    ::RemoveDirectoryA(ConfigFile::Path().c_str());
    EXPECT_EQ(told, 1);
}

// The receiver's CentralIP: a write that fails is told once per outage,
// again after a write succeeded; an unchanged value is not written at all.
TEST(SettingsStore, AFailedWriteIsToldOncePerOutage)
{
    ConfigFile config;
    config.Write("[SYSTEM]\r\nCentralID=12345\r\nCentralIP=10.0.0.1\r\n");
    std::vector<DWORD> told;
    ConfigSettingsStore store({}, [&told](DWORD error) { told.push_back(error); });
    {
        // Shared for reading only: the store reads it, no one writes it.
        const UniqueFile held(::CreateFileA(ConfigFile::Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.Valid());
        store.Write(SettingKey::CentralIP, "10.0.0.1"); // unchanged: nothing to write, nothing told
        EXPECT_TRUE(told.empty());
        for (const char* address : {"10.0.0.2", "10.0.0.3", "10.0.0.4"})
            store.Write(SettingKey::CentralIP, address);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    store.Write(SettingKey::CentralIP, "10.0.0.5");
    EXPECT_EQ(config.Get("CentralIP"), "10.0.0.5");
    EXPECT_EQ(config.Get("CentralID"), "12345");
    {
        const UniqueFile held(::CreateFileA(ConfigFile::Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        store.Write(SettingKey::CentralIP, "10.0.0.6");
    }
    EXPECT_EQ(told.size(), 2u);
}

// The writers of Config.ini take turns: two processes each write their own
// keys, each write under the lock from its read to its write, and every
// key of both is there at the end, while the reader in this process never
// sees a file halfway written. Without the lock the profile functions'
// read-modify-write of the whole file lost 194 of 300 keys when tried.
TEST(ConfigLock, WritersInTwoProcessesLoseNoValue)
{
    constexpr int kKeys = 150;
    char child[8] = {};
    if (::GetEnvironmentVariableA("TOLVANE_LOCK_WRITER", child, sizeof child) != 0) {
        for (int i = 0; i < kKeys; ++i) {
            const ConfigLock turn(ConfigFile::Path());
            ASSERT_TRUE(turn.Held());
            ASSERT_TRUE(WriteConfigValue("TEST", (std::string(child) + std::to_string(i)).c_str(), "1"));
        }
        return;
    }
    ConfigFile config;
    config.Write("[SYSTEM]\r\nCentralID=12345\r\n");
    char exe[MAX_PATH];
    ASSERT_NE(::GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
    std::string command = std::string("\"") + exe + "\" --gtest_filter=ConfigLock.WritersInTwoProcessesLoseNoValue";
    ASSERT_TRUE(::SetEnvironmentVariableA("TOLVANE_LOCK_WRITER", "B"));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES; // its output is not this test's
    PROCESS_INFORMATION process{};
    const BOOL started =
        ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    ::SetEnvironmentVariableA("TOLVANE_LOCK_WRITER", nullptr);
    ASSERT_TRUE(started);
    const UniqueKernelHandle childProcess(process.hProcess);
    const UniqueKernelHandle childThread(process.hThread);
    // The receiver's reads come in between the turns: never a file halfway written.
    ConfigSettingsStore store;
    int misread = 0;
    for (int i = 0; i < kKeys; ++i) {
        {
            const ConfigLock turn(ConfigFile::Path());
            ASSERT_TRUE(turn.Held());
            ASSERT_TRUE(WriteConfigValue("TEST", ("A" + std::to_string(i)).c_str(), "1"));
        }
        misread += store.Read(SettingKey::CentralID) != "12345";
    }
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 120 * 1000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    int lost = 0;
    for (const char* writer : {"A", "B"})
        for (int i = 0; i < kKeys; ++i)
            lost += config.Get((writer + std::to_string(i)).c_str(), "TEST") != "1";
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(misread, 0);
    EXPECT_EQ(config.Get("CentralID"), "12345");
}

// A lock held elsewhere is waited for, a bounded while.
TEST(ConfigLock, ASecondWriterWaitsItsTurnAndGivesUpAfterTheBound)
{
    ConfigFile config;
    auto held = std::make_unique<ConfigLock>(ConfigFile::Path());
    ASSERT_TRUE(held->Held());
    const ULONGLONG start = ::GetTickCount64();
    {
        const ConfigLock second(ConfigFile::Path());
        EXPECT_FALSE(second.Held());
    }
    EXPECT_GE(::GetTickCount64() - start, ConfigLock::kWaitMs - 100);
    held.reset();
    EXPECT_TRUE(ConfigLock(ConfigFile::Path()).Held());
    // Nothing is left in the folder between turns.
    EXPECT_EQ(::GetFileAttributesA((ConfigFile::Path() + ".lock").c_str()), INVALID_FILE_ATTRIBUTES);
}
