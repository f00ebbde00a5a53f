// When the audit file is full: it is renamed to Tolvane.log.1 (the one old file
// kept) and a new one begins.
#pragma once

#include <cstdint>

namespace tolvane {

inline constexpr std::uint64_t kDefaultAuditCap = 1024 * 1024; // bytes

// The cap from its setting: a positive decimal number of bytes; anything else
// (missing, empty, zero, negative, not a number) gives the default.
std::uint64_t AuditCapFromSetting(const char* text);

// True when a line of lineSize bytes would take a non-empty file of fileSize
// bytes past cap: the file is rotated first. An empty file always takes the
// line, so a line longer than the cap is still written, alone.
bool ShouldRotate(std::uint64_t fileSize, std::uint64_t lineSize, std::uint64_t cap);

} // namespace tolvane
