#pragma once

#include <string>

namespace tolvane {

// printf into a string of whatever length the result needs.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
FormatText(const char* format, ...);

} // namespace tolvane
