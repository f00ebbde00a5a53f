// The engine and core/LogTexts.h speak code page 936, as on Windows; Linux
// shows and writes UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace tolvane {

// text in code page 936 as UTF-8. A byte that is no character there becomes
// '?', so a forged datagram cannot make a row that is not UTF-8.
std::string Utf8FromCp936(const std::string& text);
// The other way, for the system's words that go into an engine's row.
std::string Cp936FromUtf8(const std::string& text);

// text cut to at most maxBytes without splitting a character: a pipe
// message's payload has room for 512 bytes, and a row in UTF-8 may be longer
// than its code page 936 original.
std::string CutUtf8(std::string text, std::size_t maxBytes);

} // namespace tolvane
