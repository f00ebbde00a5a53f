#include "FileReplace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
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

// The file a symbolic link names, as Config.ini's writer finds it: renaming
// over the link would part it from the file the admin keeps elsewhere. False
// for a link to nothing.
bool Target(const std::string& path, std::string& target)
{
    struct stat link {};
    target = path;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return true;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return false;
    target = resolved;
    return true;
}

const char* KindOf(mode_t mode)
{
    return S_ISDIR(mode) ? "a folder" : S_ISFIFO(mode) ? "a FIFO" : S_ISSOCK(mode) ? "a socket" : "a device";
}

} // namespace

bool ReplaceFileAtomically(const std::string& path, const std::string& content, std::string& error)
{
    std::string target;
    if (!Target(path, target)) {
        error = Describe("cannot write " + path + " (a symbolic link to a file that cannot be found)");
        return false;
    }
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string temporary = target + ".XXXXXX";
    FileDescriptor file(::mkstemp(temporary.data()));
    if (file.Get() < 0) {
        error = Describe("cannot create a temporary file beside " + target);
        return false;
    }
    bool done = ::fchmod(file.Get(), existed ? old.st_mode & 07777 : 0644) == 0;
    // Another owner is kept where we may set it (root saving a user's file).
    if (done && existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
        (void)::fchown(file.Get(), old.st_uid, old.st_gid);
    for (std::size_t written = 0; done && written < content.size();) {
        const ssize_t n = ::write(file.Get(), content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        done = n > 0;
        written += done ? static_cast<std::size_t>(n) : 0;
    }
    done = done && ::fsync(file.Get()) == 0;
    done = file.Close() && done;
    if (!done || ::rename(temporary.c_str(), target.c_str()) != 0) {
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

bool ReadPlainFile(const std::string& path, std::size_t maxBytes, std::string& text, bool& exists, std::string& error)
{
    text.clear();
    exists = false;
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno == ENOENT)
            return true;
        error = Describe(path);
        return false;
    }
    exists = true;
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        error = Describe(path);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = path + ": not a plain file but " + KindOf(status.st_mode);
        return false;
    }
    const std::string tooLarge = path + ": larger than the " + std::to_string(maxBytes) + " bytes this file may hold";
    if (static_cast<std::size_t>(status.st_size) > maxBytes) {
        error = tooLarge;
        return false;
    }
    char chunk[65536];
    while (true) {
        const ssize_t got = ::read(file.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = Describe(path);
            return false;
        }
        if (got == 0)
            return true;
        text.append(chunk, static_cast<std::size_t>(got));
        if (text.size() > maxBytes) { // it grew while being read
            error = tooLarge;
            return false;
        }
    }
}

} // namespace tolvane
