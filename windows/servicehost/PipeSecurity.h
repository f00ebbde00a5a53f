// Who may open the service's pipe: SYSTEM fully, interactive users to read
// and write messages (a tray program of any logged-on user), nobody else; and
// nobody may change that list, since the descriptor is protected from
// inheritance.
#pragma once

#include "UniqueHandle.h"

#include <windows.h>

#include <string>

namespace tolvane {

// What an interactive user may do with the pipe, and all a client asks for:
// read, write messages, and set the message read mode (which takes
// FILE_WRITE_ATTRIBUTES). Not GENERIC_WRITE: for a pipe it holds
// FILE_APPEND_DATA, which is FILE_CREATE_PIPE_INSTANCE, and with it any user
// could serve instances of our pipe to the trays.
inline constexpr DWORD kPipeClientAccess = FILE_GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES;
// The same mask in the interactive users' entry (0x12018B).
inline constexpr char kPipeSecurity[] = "D:P(A;;GA;;;SY)(A;;0x12018b;;;IU)";

class PipeSecurity {
public:
    PipeSecurity();

    // Null when the descriptor could not be made: the caller must then not
    // open the pipe, or it would get the default, wider access.
    SECURITY_ATTRIBUTES* Attributes() { return m_descriptor ? &m_attributes : nullptr; }

    // The DACL of an object's handle in text form, as the system reads it
    // back; empty when it cannot be read.
    static std::string ReadDacl(HANDLE object);

private:
    UniqueLocalMemory m_descriptor;
    SECURITY_ATTRIBUTES m_attributes{};
};

} // namespace tolvane
