// A function of a system DLL that the resident program seldom needs (the
// save dialog, COM for the firewall switches). Linked by name, such a DLL
// would load at every start, and under Wine each brings libraries of its
// own into the process; found here, it loads on first use, from the system
// folder only.
#pragma once

#include <windows.h>

namespace tolvane {

// The address of name in the system DLL dll, or null (with the system's
// error) when either is missing. The DLL stays loaded for the process.
FARPROC FindSystemFunction(const char* dll, const char* name);

// FindSystemFunction as the function's own type, e.g.
// SystemFunction<decltype(::GetSaveFileNameA)>("comdlg32.dll", "GetSaveFileNameA").
template <typename Fn> Fn* SystemFunction(const char* dll, const char* name)
{
    // Through the generic function type, which every function type converts to without a warning.
    return reinterpret_cast<Fn*>(reinterpret_cast<void (*)()>(FindSystemFunction(dll, name)));
}

} // namespace tolvane
