#include "CachedConfigFile.h"

#include "ConfigFile.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <system_error>
#include <utility>

namespace tolvane {

namespace {

// Longer than any tick of a file system's clock that /etc may be on.
constexpr std::uint64_t kTickNs = 2'000'000'000;

std::int64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// A time before 1970 counts as 1970: such a file is never settled.
std::uint64_t Unsigned(std::int64_t value)
{
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

std::string ErrorText(const char* step, int error)
{
    return std::string(step) + ": " + std::error_code(error, std::generic_category()).message();
}

} // namespace

FileStamp CachedConfigFile::StampOf(const struct stat& status)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.writeTime = Unsigned(Nanoseconds(status.st_ctim));
    stamp.size = Unsigned(status.st_size);
    stamp.volume = status.st_dev;
    stamp.index = status.st_ino;
    return stamp;
}

CachedConfigFile::CachedConfigFile(std::string path, WallClock now)
    : m_path(std::move(path)), m_now(std::move(now)), m_check(kTickNs)
{
}

std::int64_t CachedConfigFile::RealTimeNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

const IniFile& CachedConfigFile::Current(std::string& error)
{
    error.clear();
    struct stat status {};
    if (::stat(m_path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            // No file holds no settings, as the profile functions read it.
            m_file = IniFile();
            m_check.Read(FileStamp{}, Unsigned(m_now()));
        } else {
            error = ErrorText("stat", errno);
        }
        return m_file;
    }
    if (m_check.MustRead(StampOf(status)))
        ReadFile(error);
    return m_file;
}

bool CachedConfigFile::ReadFile(std::string& error)
{
    ++m_reads;
    const std::uint64_t readAt = Unsigned(m_now());
    const UniqueFd file(::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)); // a FIFO must not hang us
    if (!file && errno == ENOENT) {
        m_file = IniFile(); // gone since the stat
        m_check.Read(FileStamp{}, readAt);
        return true;
    }
    // The stamp of what is read, taken first: a change made while reading
    // shows in the next stamp.
    struct stat status {};
    if (!file || ::fstat(file.Get(), &status) != 0) {
        error = ErrorText(file ? "fstat" : "open", errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return false;
    }
    std::string text;
    if (!ReadWholeFile(file.Get(), text)) {
        error = ErrorText("read", errno);
        return false;
    }
    m_file = IniFile(std::move(text));
    m_check.Read(StampOf(status), readAt);
    return true;
}

} // namespace tolvane
