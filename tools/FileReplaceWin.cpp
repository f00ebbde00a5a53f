/*
 * Replaces a file through a temporary one and reads a bounded plain file, both with the Win32 API.
 * FileHandle owns each open handle, so every return path closes it. The write path creates,
 * writes, flushes and closes the temporary file, then moves it over the old one. The read path
 * tells an absent file from a failed open, refuses what is not on a disk, then checks the size
 * before and during the read.
 */
#include "FileReplace.h"

#include <windows.h>

namespace tolvane {

namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return m_handle; }
    // Clears m_handle first, so the destructor does not close the same handle a second time.
    bool Close()
    {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) != 0;
    }

private:
    HANDLE m_handle;
};

std::string Describe(const std::string& what)
{
    return what + ": error " + std::to_string(::GetLastError());
}

} // namespace

bool ReplaceFileAtomically(const std::string& path, const std::string& content, std::string& error)
{
    // The name stays in the target's folder, so the move is a rename there; for process 4120,
    // room.json is written as room.json.4120.tmp.
    const std::string temporary = path + "." + std::to_string(::GetCurrentProcessId()) + ".tmp";
    FileHandle file(
        ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        error = Describe("cannot create a temporary file beside " + path);
        return false;
    }
    DWORD written = 0;
    bool done = ::WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                written == content.size() && ::FlushFileBuffers(file.Get());
    // Close stands first in the condition so that it runs after a failed write too. The handle was
    // opened without sharing, so the move below could not succeed while it is open.
    done = file.Close() && done;
    if (!done || !::MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Taken before DeleteFileA, which could replace the last error.
        error = Describe("cannot write " + path);
        ::DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

bool ReadPlainFile(const std::string& path, std::size_t maxBytes, std::string& text, bool& exists, std::string& error)
{
    text.clear();
    exists = false;
    FileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        // Kept at once, since GetFileAttributesA below may set another code.
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND)
            return true;
        // A folder cannot be opened this way.
        const DWORD attributes = ::GetFileAttributesA(path.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        error = folder ? path + ": not a plain file but a folder" : path + ": error " + std::to_string(code);
        return false;
    }
    exists = true;
    // A named pipe or a device (CON, NUL) would be read without end or wait.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
        error = path + ": not a plain file but a pipe or a device";
        return false;
    }
    const std::string tooLarge = path + ": larger than the " + std::to_string(maxBytes) + " bytes this file may hold";
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) {
        error = Describe(path);
        return false;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        error = tooLarge;
        return false;
    }
    char chunk[65536];
    while (true) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr)) {
            error = Describe(path);
            return false;
        }
        if (got == 0)
            return true;
        text.append(chunk, got);
        if (text.size() > maxBytes) { // it grew while being read
            error = tooLarge;
            return false;
        }
    }
}

} // namespace tolvane
