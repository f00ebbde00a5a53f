#include "ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace tolvane {

namespace {

constexpr mode_t kNewFileMode = 0644;

std::string ErrorText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    // close() reports a failed write that was still on its way; false then.
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// The temporary file goes again unless it was renamed into place.
class TemporaryName {
public:
    explicit TemporaryName(std::string path) : m_path(std::move(path)) {}
    ~TemporaryName()
    {
        if (!m_kept)
            ::unlink(m_path.c_str());
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    const std::string& Path() const { return m_path; }
    void Keep() { m_kept = true; }

private:
    std::string m_path;
    bool m_kept = false;
};

bool WriteAll(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = EIO; // no progress and no reason given
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The file a symbolic link names; the path itself when it is none. False
// (errno set) for a link whose target cannot be found: replacing the link
// with a plain file would quietly part /etc from the file the admin keeps.
bool Target(const std::string& path, std::string& target)
{
    char resolved[PATH_MAX];
    struct stat link {};
    target = path;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return true;
    if (::realpath(path.c_str(), resolved) == nullptr)
        return false;
    target = resolved;
    return true;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string LinkOutOfFolder(const std::string& path)
{
    std::string target;
    // A link to nothing is refused when written through, not here.
    if (!Target(path, target) || target == path)
        return {};
    char folder[PATH_MAX];
    if (::realpath(FolderOf(path).c_str(), folder) == nullptr || FolderOf(target) == folder)
        return {};
    return target;
}

IniFile ReadConfigFile(const std::string& path)
{
    // Plain reads: a folder or an unreadable file is no file, never an exception.
    IniFile file;
    std::string error;
    if (!ReadConfigFile(path, file, error))
        return IniFile();
    return file;
}

bool ReadWholeFile(int fd, std::string& text)
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

bool ReadConfigFile(const std::string& path, IniFile& file, std::string& error)
{
    auto fail = [&error](const char* step, int code) {
        error = std::string(step) + ": " + ErrorText(code);
        return false;
    };
    Descriptor input(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)); // a FIFO must not hang us
    if (input.Get() < 0) {
        if (errno != ENOENT)
            return fail("open", errno);
        file = IniFile();
        return true;
    }
    struct stat status {};
    if (::fstat(input.Get(), &status) != 0)
        return fail("fstat", errno);
    if (!S_ISREG(status.st_mode))
        return fail("open", S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    std::string text;
    if (!ReadWholeFile(input.Get(), text))
        return fail("read", errno);
    file = IniFile(std::move(text));
    return true;
}

bool WriteConfigFile(const std::string& path, const IniFile& file, std::string& error)
{
    auto fail = [&error](const char* step, int code) {
        error = std::string(step) + ": " + ErrorText(code);
        return false;
    };
    std::string target;
    if (!Target(path, target))
        return fail("realpath", errno);
    const std::string folder = FolderOf(target);

    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (!existed && errno != ENOENT)
        return fail("stat", errno);

    std::string pattern = folder + "/." + NameOf(target) + ".XXXXXX";
    Descriptor temporary(::mkostemp(pattern.data(), O_CLOEXEC));
    if (temporary.Get() < 0)
        return fail("mkstemp", errno);
    TemporaryName name(pattern);

    if (!WriteAll(temporary.Get(), file.Text()))
        return fail("write", errno);
    if (::fsync(temporary.Get()) != 0)
        return fail("fsync", errno);
    if (::fchmod(temporary.Get(), existed ? old.st_mode & 07777 : kNewFileMode) != 0)
        return fail("fchmod", errno);
    // An owner other than ours is kept where we may set it; a service without
    // the right still writes the settings.
    if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
        (void)::fchown(temporary.Get(), old.st_uid, old.st_gid);
    if (!temporary.Close())
        return fail("close", errno);
    if (::rename(name.Path().c_str(), target.c_str()) != 0)
        return fail("rename", errno);
    name.Keep();

    // The rename itself is on disk only once the folder is; a file system
    // that cannot sync a folder has nothing more to do.
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() < 0)
        return fail("open folder", errno);
    if (::fsync(directory.Get()) != 0 && errno != EINVAL && errno != ENOTSUP)
        return fail("fsync folder", errno);
    return true;
}

} // namespace tolvane
