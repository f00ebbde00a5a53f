// Writes a whole file so that a crash or a power cut at any moment leaves
// either the old file or the new one, never a part: the text goes to a
// temporary file in the same folder, is flushed to the disk, and the
// temporary file then takes the place of the old one in one step. Reads a
// whole file only when it is a plain file of a bounded size.
#pragma once

#include <cstddef>
#include <string>

namespace tolvane {

// On Linux a symbolic link is written through to the file it names (a link
// to nothing is refused), and the file keeps its mode and owner; a new file
// is 0644.
bool ReplaceFileAtomically(const std::string& path, const std::string& content, std::string& error);

// The file at path, whole. False with error for a FIFO, a device or a folder
// (refused without waiting on a FIFO's writer) and for a file of more than
// maxBytes. A file that does not exist is no error: exists false.
bool ReadPlainFile(const std::string& path, std::size_t maxBytes, std::string& text, bool& exists, std::string& error);

} // namespace tolvane
