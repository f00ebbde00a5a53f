#pragma once

namespace tolvane {

// The integer value of a settings text: optional blanks and sign, then the
// leading decimal digits; 0 when there are none. Values beyond the 32-bit
// range saturate at its limits.
int ParseProfileInt(const char* text);

} // namespace tolvane
