// Who may open the service's pipe: SYSTEM fully, interactive users to read
// and write (a tray program of any logged-on user), nobody else; and nobody
// may change that list, since the descriptor is protected from inheritance.
#pragma once

#include "UniqueHandle.h"

#include <windows.h>

#include <string>

namespace tolvane {

inline constexpr char kPipeSecurity[] = "D:P(A;;GA;;;SY)(A;;GRGW;;;IU)";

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
