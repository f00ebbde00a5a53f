#include "SettingsTable.h"

namespace tolvane {

namespace {

// A value is at most 49 characters; the COMM fields are as wide as the
// receiver keeps them.
constexpr SettingRow kRows[] = {
    {SettingKey::CentralID, SECTION_SYSTEM, "CentralID", "", 50},
    {SettingKey::CentralIP, SECTION_SYSTEM, "CentralIP", "", 50},
    {SettingKey::Enable, SECTION_SYSTEM, "Enable", "", 50},
    {SettingKey::AutoShutDown, SECTION_SYSTEM, "AutoShutDown", "", 50},
    {SettingKey::AutoStart, SECTION_SYSTEM, "AutoStart", "", 50},
    {SettingKey::UnicastSendPort, SECTION_COMM, "UnicastSendPort", "", 32},
    {SettingKey::UnicastRecvPort, SECTION_COMM, "UnicastRecvPort", "", 64},
    {SettingKey::MulticastRecvPort, SECTION_COMM, "MulticastRecvPort", "", 32},
    {SettingKey::MulticastAddress, SECTION_COMM, "MulticastAddress", "", 32},
    {SettingKey::AuditMaxBytes, SECTION_AUDIT, "MaxBytes", "", 50},
};

} // namespace

const SettingRow& SettingRowOf(SettingKey key)
{
    for (const SettingRow& row : kRows)
        if (row.id == key)
            return row;
    return kRows[0]; // every key has its row; the table test makes sure
}

} // namespace tolvane
