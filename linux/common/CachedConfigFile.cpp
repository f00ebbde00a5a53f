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
constexpr std::int64_t kTooRecentNs = 2'000'000'000;

std::int64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::string ErrorText(const char* step, int error)
{
    return std::string(step) + ": " + std::error_code(error, std::generic_category()).message();
}

} // namespace

bool CachedConfigFile::Stamp::operator==(const Stamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs &&
           changedNs == other.changedNs;
}

CachedConfigFile::Stamp CachedConfigFile::StampOf(const struct stat& status)
{
    return {status.st_dev, status.st_ino, status.st_size, Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)};
}

CachedConfigFile::CachedConfigFile(std::string path, WallClock now) : m_path(std::move(path)), m_now(std::move(now)) {}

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
            m_stamp.reset();
        } else {
            error = ErrorText("stat", errno);
        }
        return m_file;
    }
    if (!m_stamp || !(*m_stamp == StampOf(status)))
        ReadFile(error);
    return m_file;
}

bool CachedConfigFile::ReadFile(std::string& error)
{
    ++m_reads;
    const UniqueFd file(::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)); // a FIFO must not hang us
    if (!file && errno == ENOENT) {
        m_file = IniFile(); // gone since the stat
        m_stamp.reset();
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
    const Stamp stamp = StampOf(status);
    if (m_now() - stamp.changedNs < kTooRecentNs)
        m_stamp.reset(); // read again next time
    else
        m_stamp = stamp;
    return true;
}

} // namespace tolvane
