// What one row of the event log shows, and the form of a saved row. Texts are
// bytes in the system code page; the caller says which bytes lead a
// double-byte character, so nothing here cuts one in half.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tolvane {

using LeadBytePredicate = bool (*)(unsigned char);

enum class LogDirection { None, Received, Sent };

// Columns 1 to 3 of a row.
struct LogRowCells {
    LogDirection direction = LogDirection::None;
    std::string length;  // decimal; empty for text rows
    std::string content; // the hex dump, or the text
};

// The row of a WM_LOG_ENTRY whose wParam is data and whose lParam is packed.
// A frame shows at most kLogMaxLength bytes. A text is read up to its zero
// but never past kLogMaxLength bytes, so a missing terminator cannot run away.
LogRowCells MakeLogRowCells(const void* data, std::uint32_t packed, LeadBytePredicate isLeadByte);

// "%Y-%m-%d %H:%M:%S" in local time; empty when the time cannot be converted.
std::string FormatLogTime(std::time_t when);

// A saved line: each cell followed by a tab, then CR LF.
std::string BuildLogLine(const std::vector<std::string>& cells);

// "a|b|" -> "a\0b\0": the form a save dialog's filter takes (the string's own
// terminator ends the list). A '|' that is the second byte of a character stays.
std::string FilterToNulSeparated(const std::string& filter, LeadBytePredicate isLeadByte);

} // namespace tolvane
