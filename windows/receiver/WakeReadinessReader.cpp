#include "WakeReadinessReader.h"

#include "AdapterList.h"
#include "UniqueHandle.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace tolvane {

namespace {

UniqueRegKey OpenKey(HKEY parent, const char* path, REGSAM access)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExA(parent, path, 0, access, &key) != ERROR_SUCCESS)
        return UniqueRegKey();
    return UniqueRegKey(key);
}

// A REG_SZ value as text; a REG_DWORD one as its decimal number, as some
// drivers store their keywords that way.
std::optional<std::string> ReadText(HKEY key, const char* name)
{
    char text[64] = "";
    DWORD type = 0;
    DWORD size = sizeof text - 1;
    const LONG status = ::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    if (status == ERROR_MORE_DATA)
        return std::string("?"); // there, but no setting is that long: unreadable, not missing
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, text, sizeof number);
        return std::to_string(number);
    }
    if (type != REG_SZ)
        return std::string("?");
    text[std::min<DWORD>(size, sizeof text - 1)] = '\0';
    return std::string(text);
}

std::optional<DWORD> ReadNumber(HKEY key, const char* name)
{
    DWORD number = 0;
    DWORD type = 0;
    DWORD size = sizeof number;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof number)
        return std::nullopt;
    return number;
}

std::string Utf8(const wchar_t* text)
{
    if (text == nullptr)
        return {};
    char utf8[256];
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    return length > 0 ? std::string(utf8, static_cast<std::size_t>(length - 1)) : std::string();
}

bool SameName(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

AdapterWakeSettings WakeReadinessReader::AdapterSettings(const std::string& adapterName)
{
    AdapterWakeSettings settings;
    const UniqueRegKey adapters = OpenKey(HKEY_LOCAL_MACHINE, kAdapterClassKey, KEY_ENUMERATE_SUB_KEYS);
    if (!adapters)
        return settings;
    char subkey[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof subkey;
        const LONG status = ::RegEnumKeyExA(adapters.Get(), index, subkey, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS)
            continue; // a name too long is no numbered adapter key
        // Some subkeys (Properties) are the system's alone: skipped when closed to us.
        const UniqueRegKey adapter = OpenKey(adapters.Get(), subkey, KEY_QUERY_VALUE);
        if (!adapter)
            continue;
        const std::optional<std::string> instance = ReadText(adapter.Get(), "NetCfgInstanceId");
        if (!instance || !SameName(*instance, adapterName))
            continue;
        settings.keyFound = true;
        settings.magicPacket = ReadText(adapter.Get(), "*WakeOnMagicPacket");
        settings.pnpCapabilities = ReadNumber(adapter.Get(), "PnPCapabilities");
        break;
    }
    return settings;
}

bool WakeReadinessReader::FastStartupOn()
{
    const UniqueRegKey power = OpenKey(HKEY_LOCAL_MACHINE, kPowerKey, KEY_QUERY_VALUE);
    if (!power)
        return false; // before Windows 8 there is no Fast Startup
    const std::optional<DWORD> enabled = ReadNumber(power.Get(), "HiberbootEnabled");
    return enabled && *enabled == 1;
}

std::vector<AdapterWake> WakeReadinessReader::Read(const std::vector<std::uint32_t>& addresses,
                                                   const SystemWakeSettings& system) const
{
    std::vector<AdapterWake> result;
    AdapterList adapters;
    if (adapters.Load() != NO_ERROR)
        return result;
    for (auto* adapter = adapters.First(); adapter != nullptr; adapter = adapter->Next) {
        AdapterWake item;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET)
                continue;
            const std::uint32_t value = reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
            if (std::find(addresses.begin(), addresses.end(), value) != addresses.end())
                item.addresses.push_back(value);
        }
        if (item.addresses.empty())
            continue;
        item.name = adapter->AdapterName != nullptr ? adapter->AdapterName : "";
        item.friendlyName = Utf8(adapter->FriendlyName);
        const ULONG macLength = std::min<ULONG>(adapter->PhysicalAddressLength, MAX_ADAPTER_ADDRESS_LENGTH);
        item.mac.assign(adapter->PhysicalAddress, adapter->PhysicalAddress + macLength);
        item.verdict = JudgeAdapterWake(AdapterSettings(item.name), system);
        result.push_back(std::move(item));
    }
    return result;
}

} // namespace tolvane
