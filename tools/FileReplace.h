// Writes a whole file so that a crash or a power cut at any moment leaves
// either the old file or the new one, never a part: the text goes to a
// temporary file in the same folder, is flushed to the disk, and the
// temporary file then takes the place of the old one in one step.
#pragma once

#include <string>

namespace tolvane {

bool ReplaceFileAtomically(const std::string& path, const std::string& content, std::string& error);

} // namespace tolvane
