#include "SettingsTable.h"

#include "ProfileInt.h"
#include "SenderAllowList.h"

#include <iterator>

namespace tolvane {

namespace {

// A value is at most 49 characters, but for the sender list; the COMM fields are as wide as the
// receiver keeps them. The initial values are the installer's defaults.
constexpr SettingRow kRows[] = {
    {SettingKey::CentralID, SECTION_SYSTEM, "CentralID", nullptr, 50, SettingKind::Identity},
    {SettingKey::CentralIP, SECTION_SYSTEM, "CentralIP", nullptr, 50, SettingKind::Address},
    {SettingKey::Enable, SECTION_SYSTEM, "Enable", "1", 50, SettingKind::Switch},
    {SettingKey::AutoShutDown, SECTION_SYSTEM, "AutoShutDown", "0", 50, SettingKind::NonZero},
    {SettingKey::AutoStart, SECTION_SYSTEM, "AutoStart", "1", 50, SettingKind::Switch},
    {SettingKey::UnicastSendPort, SECTION_COMM, "UnicastSendPort", nullptr, 32, SettingKind::Text},
    {SettingKey::UnicastRecvPort, SECTION_COMM, "UnicastRecvPort", nullptr, 64, SettingKind::Text},
    {SettingKey::MulticastRecvPort, SECTION_COMM, "MulticastRecvPort", "8001", 32, SettingKind::Port},
    {SettingKey::MulticastAddress, SECTION_COMM, "MulticastAddress", nullptr, 32, SettingKind::Text},
    {SettingKey::AuditMaxBytes, SECTION_AUDIT, "MaxBytes", nullptr, 50, SettingKind::ByteCount},
    {SettingKey::SurveyAnswer, SECTION_SURVEY, "Answer", nullptr, 50, SettingKind::NonZero},
    // One byte more than a list may hold, so a longer one is read too long
    // and refused, never cut to another list.
    {SettingKey::AllowedSenders, SECTION_SYSTEM, "AllowedSenders", nullptr, kMaxSenderListLength + 2,
     SettingKind::SenderList},
    {SettingKey::WakeOnLan, SECTION_SYSTEM, "WakeOnLan", nullptr, 50, SettingKind::Switch},
    // Missing reads as 0, the full shutdown, so nothing is written for it.
    {SettingKey::HybridShutdown, SECTION_SYSTEM, "HybridShutdown", nullptr, 50, SettingKind::Switch},
};

} // namespace

SettingRowList SettingRows()
{
    return {kRows, std::size(kRows)};
}

const SettingRow& SettingRowOf(SettingKey key)
{
    for (const SettingRow& row : kRows)
        if (row.id == key)
            return row;
    return kRows[0]; // every key has its row; the table test makes sure
}

bool SwitchIsOn(SettingKey key, const std::string& text)
{
    const int number = ParseProfileInt(text.c_str());
    switch (SettingRowOf(key).kind) {
    case SettingKind::Switch:
        return number == 1;
    case SettingKind::NonZero:
        return number != 0;
    default:
        return false;
    }
}

} // namespace tolvane
