// Every key of Config.ini, named once: its section, the value a missing key
// stands for and the field it is read into. Callers name a key by SettingKey;
// the text of its name lives only in this table.
#pragma once

#include <cstddef>

namespace tolvane {

inline constexpr char SECTION_SYSTEM[] = "SYSTEM";
inline constexpr char SECTION_COMM[] = "COMM";
inline constexpr char SECTION_AUDIT[] = "AUDIT";

enum class SettingKey {
    CentralID,    // the unit's identity, up to 10 digits
    CentralIP,    // the address the last accepted command came from
    Enable,       // the user's consent: 1 is on
    AutoShutDown, // non-zero: power off without the countdown
    AutoStart,    // 1: the program starts at logon
    UnicastSendPort,
    UnicastRecvPort,
    MulticastRecvPort, // the port the group is listened on
    MulticastAddress,
    AuditMaxBytes, // the audit file's cap
};

struct SettingRow {
    SettingKey id;
    const char* section;
    const char* key;
    const char* fallback;  // what a missing key reads as
    std::size_t fieldSize; // bytes the value is read into, its zero included
};

const SettingRow& SettingRowOf(SettingKey key);

} // namespace tolvane
