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
    done = file.Close() && done;
    if (!done || !::MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = Describe("cannot write " + path);
        ::DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace tolvane
