// Words both C++ test suites speak: a frame as a unit sends it, a sender's
// address as the receiver holds it, the cells of an audit line, and
// the code page 936 bytes of a text. Portable: no <windows.h> here.
#pragma once

#include "FrameBuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// How a test frame differs from a well-formed shutdown frame.
struct FrameShape {
    std::uint8_t command = 0x24;                      // CMD_SHUTDOWN
    bool badChecksum = false;                         // the checksum plus one
    std::optional<std::size_t> length = std::nullopt; // total length, also under 17
    std::size_t payload = 0;                          // extra bytes before the checksum
};

// A shutdown frame for identity, e.g. Frame("12345", {.command = 0x25}).
inline std::vector<std::uint8_t> Frame(const std::string& identity, const FrameShape& shape = {})
{
    tolvane::FrameLayout layout;
    layout.identity = identity;
    layout.command = shape.command;
    layout.badChecksum = shape.badChecksum;
    layout.length = shape.length;
    layout.payload = shape.payload;
    return tolvane::BuildFrame(layout);
}

// An IPv4 address as a socket holds it: network order, the first octet first
// in memory.
inline std::uint32_t Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    const std::uint8_t octets[4] = {a, b, c, d};
    std::uint32_t address;
    std::memcpy(&address, octets, sizeof address);
    return address;
}

// The cells of an audit or log line: each one is followed by a tab.
inline std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        cells.push_back(line.substr(start, tab - start));
    return cells;
}

// The code page 936 bytes of a UTF-8 text, as the program holds and logs it.
// Each suite converts with its platform's own converter (GbkIconv.cpp natively,
// TestSupport.cpp under Windows).
std::string Gbk(const std::string& utf8);

} // namespace testing_support
