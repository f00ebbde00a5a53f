/*
 * Turns a packed log entry into the cells of a row, and formats the times, saved lines and filter
 * strings that go with it. The flags in the packed value choose between a hex dump and plain text.
 * Text is walked character by character with the caller's lead-byte test; a null test means every
 * byte stands alone.
 */
#include "LogRow.h"

#include "HexFormat.h"
#include "LogEntry.h"

#include <cstddef>

namespace tolvane {

namespace {

// Length of the text at most limit bytes long, ending before its zero or
// before a double-byte character that would not fit whole.
std::size_t BoundedTextLength(const char* text, std::size_t limit, LeadBytePredicate isLeadByte)
{
    std::size_t i = 0;
    while (i < limit && text[i] != '\0') {
        if (isLeadByte != nullptr && isLeadByte(static_cast<unsigned char>(text[i]))) {
            // A lead byte in the last allowed place is left out: with limit 512 and a lead byte at
            // 511, the result is 511.
            if (i + 1 >= limit)
                break;
            // A lead byte directly before the zero counts alone, so the loop still meets the
            // terminator instead of stepping over it.
            i += text[i + 1] != '\0' ? 2 : 1;
        } else {
            ++i;
        }
    }
    return i;
}

} // namespace

LogRowCells MakeLogRowCells(const void* data, std::uint32_t packed, LeadBytePredicate isLeadByte)
{
    LogRowCells cells;
    const std::uint32_t length = CapLogLength(LogParamLength(packed));
    const std::uint32_t flags = LogParamFlags(packed);
    if (flags & LOG_FRAME) {
        // Null data makes the row an empty frame with length "0", whatever length was packed.
        const std::uint32_t shown = data != nullptr ? length : 0;
        cells.direction = (flags & LOG_RECEIVED) ? LogDirection::Received : LogDirection::Sent;
        cells.length = std::to_string(shown);
        cells.content = FormatHex(static_cast<const std::uint8_t*>(data), shown);
    } else if (data != nullptr) {
        const char* text = static_cast<const char*>(data);
        // The packed length plays no part for text; only the zero and the limit end it.
        cells.content.assign(text, BoundedTextLength(text, kLogMaxLength, isLeadByte));
    }
    return cells;
}

std::string FormatLogTime(std::time_t when)
{
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &when) != 0)
        return {};
#else
    if (localtime_r(&when, &local) == nullptr)
        return {};
#endif
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

std::string BuildLogLine(const std::vector<std::string>& cells)
{
    // Two for CR LF, then one tab per cell: "a" and "bc" give 2 + 2 + 3 = 7.
    std::size_t size = 2;
    for (const auto& cell : cells)
        size += cell.size() + 1;
    std::string line;
    line.reserve(size);
    for (const auto& cell : cells) {
        line += cell;
        line += '\t';
    }
    line += "\r\n";
    return line;
}

std::string FilterToNulSeparated(const std::string& filter, LeadBytePredicate isLeadByte)
{
    std::string result = filter;
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (isLeadByte != nullptr && isLeadByte(static_cast<unsigned char>(result[i])) && i + 1 < result.size())
            ++i; // the trail byte may be 0x7C, the code of '|'
        else if (result[i] == '|')
            result[i] = '\0';
    }
    return result;
}

} // namespace tolvane
