// Config.ini on disk: read whole, written whole and atomically, so the service
// and an admin's tools never see half a file and a power cut leaves the old
// file or the new one.
#pragma once

#include "IniFile.h"

#include <string>

namespace tolvane {

// The file's text; an empty file when it is missing or cannot be read, as the
// profile functions read such a file.
IniFile ReadConfigFile(const std::string& path);

// The same read for the service, which must never take a file it could not
// read for an empty one (no identity, no consent): only a missing file reads
// as empty. False, with the step that failed and why in error, when the file
// is there but could not be opened or read whole, or is not a regular file.
bool ReadConfigFile(const std::string& path, IniFile& file, std::string& error);

// Reads the open file fd to its end, appending to text; false, with errno,
// when a read fails.
bool ReadWholeFile(int fd, std::string& text);

// Replaces the file with file's text: a temporary file in the same folder,
// written, synced, given the old file's mode (0644 for a new one), renamed
// over it, and the folder synced. A symbolic link is followed, so the file it
// names is replaced, not the link; a link to nothing is an error. False, with the step that failed and why
// in error, when the new text may not survive a power cut; a failure before
// the rename leaves the file as it was.
bool WriteConfigFile(const std::string& path, const IniFile& file, std::string& error);

// The file a symbolic link at path names when that file is in another folder,
// else empty. The service may write only the folder Config.ini is in, and the
// write's temporary file goes next to the file named, so such a link would
// leave every later write failing: --configure and the service refuse it.
std::string LinkOutOfFolder(const std::string& path);

} // namespace tolvane
