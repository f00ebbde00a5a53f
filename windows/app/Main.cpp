// The composition root: a switch runs its row of the switch table and ends;
// without one, the tray program runs.
#include "CommandSwitch.h"
#include "SwitchTable.h"
#include "TolvaneApp.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <string>

namespace {

// What a switch did, for the installer that called it: to its standard output,
// or to the console of the command prompt it was started from.
void PrintLine(const std::string& text)
{
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    tolvane::UniqueFile console;
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        console.Reset(::CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        out = console.Get();
    }
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return;
    const std::string line = text + "\r\n";
    DWORD written = 0;
    ::WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR arguments, int)
{
    // A switch does its work and ends; no window, no second-copy check.
    const tolvane::CommandLine line = tolvane::ParseCommandLine(arguments);
    if (const tolvane::SwitchRow* row = tolvane::FindSwitch(line.request)) {
        const tolvane::SwitchResult result = row->run(line, arguments);
        for (const std::string& text : result.lines)
            PrintLine(text);
        return result.exitCode;
    }
    return theApp.Run(instance);
}
