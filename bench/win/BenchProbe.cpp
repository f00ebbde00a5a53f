// Measures a program from inside Wine:
//   bench-probe launch EXE CAPTION   ms from CreateProcess until a window with CAPTION exists
//   bench-probe memory EXE-NAME      private bytes and working set (KiB) and the threads of the running process
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

namespace {

int Launch(const char* exe, const char* caption)
{
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessA(exe, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "cannot start %s\n", exe);
        return 1;
    }
    for (int i = 0; i < 20000 && FindWindowA(nullptr, caption) == nullptr; ++i)
        Sleep(1);
    QueryPerformanceCounter(&now);
    std::printf("%.1f\n", 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / frequency.QuadPart);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}

int Memory(const char* name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int status = 1;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (_stricmp(entry.szExeFile, name) != 0)
            continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
        PROCESS_MEMORY_COUNTERS_EX counters{};
        counters.cb = sizeof counters;
        if (process != nullptr &&
            GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters)) {
            // Wine leaves PrivateUsage at 0; the commit charge is the same figure there.
            const SIZE_T privateBytes = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
            std::printf("%lu %lu %lu\n", static_cast<unsigned long>(privateBytes / 1024),
                        static_cast<unsigned long>(counters.WorkingSetSize / 1024),
                        static_cast<unsigned long>(entry.cntThreads));
            status = 0;
        }
        if (process != nullptr)
            CloseHandle(process);
        break;
    }
    CloseHandle(snapshot);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "launch") == 0)
        return Launch(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "memory") == 0)
        return Memory(argv[2]);
    std::fprintf(stderr, "usage: bench-probe launch EXE CAPTION | memory EXE-NAME\n");
    return 2;
}
