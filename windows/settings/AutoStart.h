// The autostart entry: the value "tolvane" in the machine-wide Run list.
#pragma once

namespace tolvane {

// A non-zero switch writes the running executable's path, quoted, as the value;
// zero deletes it. Returns the registry status (ERROR_SUCCESS = 0 when done):
// the status of opening the Run key when that fails, else of the write or the
// delete. Deleting a value that is not there gives ERROR_FILE_NOT_FOUND.
long SetAutoStart(int enable);

} // namespace tolvane
