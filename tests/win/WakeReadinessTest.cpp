// An adapter's wake readiness as the system stores it: Wine stores none of
// it, so each case writes the values into the registry of this prefix where
// Windows keeps them, and reads them back through the agent's reader.
#include "AdapterList.h"
#include "UniqueHandle.h"
#include "WakeReadinessReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tolvane;

namespace {

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// The adapter holding 127.0.0.1, present in every room.
std::string LoopbackAdapterName()
{
    AdapterList adapters;
    if (adapters.Load() != NO_ERROR)
        return {};
    for (auto* adapter = adapters.First(); adapter != nullptr; adapter = adapter->Next)
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next)
            if (unicast->Address.lpSockaddr->sa_family == AF_INET &&
                reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr)->sin_addr.s_addr == kLoopback)
                return adapter->AdapterName;
    return {};
}

UniqueRegKey CreateKey(const std::string& path)
{
    HKEY key = nullptr;
    EXPECT_EQ(
        ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS)
        << path;
    return UniqueRegKey(key);
}

void SetText(HKEY key, const char* name, const std::string& text)
{
    ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
}

void SetNumber(HKEY key, const char* name, DWORD number)
{
    ::RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

// Two adapter keys under the class key, ours and a stranger's that says
// "off", and the power key; all taken away again.
class WakeRegistry : public testing::Test {
protected:
    const std::string m_classKey = WakeReadinessReader::kAdapterClassKey;
    const std::string m_ours = m_classKey + "\\9990";
    const std::string m_stranger = m_classKey + "\\9991";

    void TearDown() override
    {
        ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, m_ours.c_str());
        ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, m_stranger.c_str());
        const UniqueRegKey power = CreateKey(WakeReadinessReader::kPowerKey);
        ::RegDeleteValueA(power.Get(), "HiberbootEnabled");
    }

    void Store(const std::string& name, std::optional<std::string> magic, std::optional<DWORD> pnp,
               std::optional<DWORD> hiberboot)
    {
        TearDown();
        const UniqueRegKey stranger = CreateKey(m_stranger);
        SetText(stranger.Get(), "NetCfgInstanceId", "{00000000-1111-2222-3333-444444444444}");
        SetText(stranger.Get(), "*WakeOnMagicPacket", "0");
        if (!name.empty()) {
            const UniqueRegKey ours = CreateKey(m_ours);
            SetText(ours.Get(), "NetCfgInstanceId", name);
            if (magic)
                SetText(ours.Get(), "*WakeOnMagicPacket", *magic);
            if (pnp)
                SetNumber(ours.Get(), "PnPCapabilities", *pnp);
        }
        if (hiberboot) {
            const UniqueRegKey power = CreateKey(WakeReadinessReader::kPowerKey);
            SetNumber(power.Get(), "HiberbootEnabled", *hiberboot);
        }
    }
};

} // namespace

TEST_F(WakeRegistry, EachStoredSettingReadsBackAsItsVerdict)
{
    const std::string name = LoopbackAdapterName();
    ASSERT_FALSE(name.empty()) << "no adapter holds 127.0.0.1";
    struct Case {
        const char* what;
        bool keyed; // a key names the adapter
        std::optional<std::string> magic;
        std::optional<DWORD> pnp;
        std::optional<DWORD> hiberboot;
        bool hybrid;
        WakeVerdict verdict;
    };
    const Case cases[] = {
        {"magic packet on", true, "1", std::nullopt, std::nullopt, false, {WakeState::Ready, WakeReason::None}},
        {"magic packet off",
         true,
         "0",
         std::nullopt,
         std::nullopt,
         false,
         {WakeState::Off, WakeReason::MagicPacketOff}},
        {"magic packet absent",
         true,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         false,
         {WakeState::Unknown, WakeReason::NoMagicPacketSetting}},
        {"magic packet too long to be a setting",
         true,
         std::string(100, '1'),
         std::nullopt,
         std::nullopt,
         false,
         {WakeState::Unknown, WakeReason::UnreadableSetting}},
        {"power management off", true, "1", 24, std::nullopt, false, {WakeState::Off, WakeReason::PowerManagementOff}},
        {"wake not allowed", true, "1", 0x110, std::nullopt, false, {WakeState::Off, WakeReason::WakeNotAllowed}},
        {"magic packet only", true, "1", 0x100, std::nullopt, false, {WakeState::Ready, WakeReason::None}},
        {"Fast Startup off", true, "1", std::nullopt, 0, true, {WakeState::Ready, WakeReason::None}},
        {"Fast Startup on, full power-off",
         true,
         "1",
         std::nullopt,
         1,
         false,
         {WakeState::Ready, WakeReason::FastStartupOn}},
        {"Fast Startup on, hybrid power-off",
         true,
         "1",
         std::nullopt,
         1,
         true,
         {WakeState::Off, WakeReason::HybridPowerOff}},
        {"no key names the adapter",
         false,
         "1",
         std::nullopt,
         std::nullopt,
         false,
         {WakeState::Unknown, WakeReason::NoAdapterKey}},
    };
    const WakeReadinessReader reader;
    for (const Case& c : cases) {
        Store(c.keyed ? name : std::string(), c.magic, c.pnp, c.hiberboot);
        const std::vector<AdapterWake> adapters =
            reader.Read({kLoopback}, {WakeReadinessReader::FastStartupOn(), c.hybrid});
        ASSERT_EQ(adapters.size(), 1u) << c.what;
        EXPECT_EQ(adapters[0].name, name) << c.what;
        EXPECT_EQ(adapters[0].addresses, std::vector<std::uint32_t>{kLoopback}) << c.what;
        EXPECT_EQ(adapters[0].verdict.state, c.verdict.state) << c.what;
        EXPECT_EQ(adapters[0].verdict.reason, c.verdict.reason) << c.what;
    }
}

TEST_F(WakeRegistry, TheGuidIsMatchedInAnyCaseAndOnlyListeningAdaptersAreRead)
{
    std::string name = LoopbackAdapterName();
    ASSERT_FALSE(name.empty());
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Store(name, "0", std::nullopt, std::nullopt);
    const WakeReadinessReader reader;
    const std::vector<AdapterWake> adapters = reader.Read({kLoopback}, {});
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].verdict.reason, WakeReason::MagicPacketOff);
    // An address no adapter holds: nothing to say.
    EXPECT_TRUE(reader.Read({htonl(0x0A0B0C0D)}, {}).empty());
}
