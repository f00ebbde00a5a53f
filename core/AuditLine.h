// One line of the audit file Tolvane.log: tab-separated cells and CR LF, as the
// saved log, in the system code page (bytes pass through untouched).
#pragma once

#include "AuditEvent.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

struct AuditRecord {
    std::time_t when = 0;
    AuditEvent event = AuditEvent::Started;
    std::string sender;   // dotted address, or empty
    std::string identity; // the unit identity a frame carries, or empty
    std::string details;
};

// Local time with seconds, event, sender, identity, details: each cell followed
// by a tab, then CR LF. A tab, CR or LF inside a cell becomes a space, so every
// record stays one line with five cells.
std::string BuildAuditLine(const AuditRecord& record);

// The identity bytes of a frame (offset 5, up to ten, ending at a zero byte) as
// text for a cell. Bytes other than printable ASCII, and the backslash, are
// written as \xNN so that any datagram gives a readable, unambiguous cell.
// Empty when the datagram is too short to hold an identity.
std::string FrameIdentityText(const std::uint8_t* data, std::size_t length);

// Key and value, in the order the form writes them.
using SettingValues = std::vector<std::pair<std::string, std::string>>;

// "Enable: 0 -> 1; CentralID:  -> 12345" for the keys whose values differ
// between before and after (a key missing on one side reads as empty text);
// empty when nothing changed.
std::string DescribeSettingChanges(const SettingValues& before, const SettingValues& after);

} // namespace tolvane
