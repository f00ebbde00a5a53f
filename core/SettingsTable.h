// Every key of Config.ini, named once: its section, the value a new file gets,
// the field it is read into and how its text is read. Callers name a key by
// SettingKey; the text of its name lives only in this table.
#pragma once

#include <cstddef>
#include <string>

namespace tolvane {

inline constexpr char SECTION_SYSTEM[] = "SYSTEM";
inline constexpr char SECTION_COMM[] = "COMM";
inline constexpr char SECTION_AUDIT[] = "AUDIT";
inline constexpr char SECTION_SURVEY[] = "SURVEY";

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
    AuditMaxBytes,  // the audit file's cap
    SurveyAnswer,   // 0: no answers to room surveys; missing or anything else: answers
    AllowedSenders, // who may send commands; empty: anyone (SenderAllowList)
    WakeOnLan,      // 1: the Linux agent turns magic-packet wake on; missing or 0: left as it is
    HybridShutdown, // Windows, 1: the power-off is a hybrid shutdown where the system has one
};

// How a key's text is read. A missing key reads as empty text, which every
// kind takes as its "nothing": off, no port, no identity, the default cap.
enum class SettingKind {
    Text,       // kept as it is
    Identity,   // digits compared with the frame's identity field
    Address,    // dotted IPv4 address
    Switch,     // on when its number is exactly 1
    NonZero,    // on when its number is anything but 0
    Port,       // a UDP port, 1 to 65535 (ParsePortSetting)
    ByteCount,  // a positive number of bytes (AuditCapFromSetting)
    SenderList, // addresses and ranges (ParseSenderList)
};

struct SettingRow {
    SettingKey id;
    const char* section;
    const char* key;
    const char* initial;   // what a new Config.ini gets where it lacks the key; nullptr: nothing
    std::size_t fieldSize; // bytes the value is read into, its zero included
    SettingKind kind;
};

// The rows in table order. A plain pointer range rather than std::span: the
// Qt tray includes this header and builds as C++17.
struct SettingRowList {
    const SettingRow* first;
    std::size_t count;
    const SettingRow* begin() const { return first; }
    const SettingRow* end() const { return first + count; }
    std::size_t size() const { return count; }
};

SettingRowList SettingRows();
const SettingRow& SettingRowOf(SettingKey key);

// A switch as the agent, the settings form and the installer all read it: by
// the number its text starts with, on for exactly 1 (Switch) or for anything
// but 0 (NonZero). False for a key that is no switch.
bool SwitchIsOn(SettingKey key, const std::string& text);

} // namespace tolvane
