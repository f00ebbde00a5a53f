#include "FileReplace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    // Closes now, for the error a close can report (a full disk on NFS).
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

std::string Describe(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

bool ReplaceFileAtomically(const std::string& path, const std::string& content, std::string& error)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string temporary = path + ".XXXXXX";
    FileDescriptor file(::mkstemp(temporary.data()));
    if (file.Get() < 0) {
        error = Describe("cannot create a temporary file beside " + path);
        return false;
    }
    bool done = ::fchmod(file.Get(), 0644) == 0;
    for (std::size_t written = 0; done && written < content.size();) {
        const ssize_t n = ::write(file.Get(), content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        done = n > 0;
        written += done ? static_cast<std::size_t>(n) : 0;
    }
    done = done && ::fsync(file.Get()) == 0;
    done = file.Close() && done;
    if (!done || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = Describe("cannot write " + path);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder's entry.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (directory.Get() >= 0)
        ::fsync(directory.Get());
    return true;
}

} // namespace tolvane
