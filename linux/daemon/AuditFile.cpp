#include "AuditFile.h"

#include "AuditRotation.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace tolvane {

namespace {

// Readable by all, as the Windows file is shared for reading: it holds
// addresses and identities, nothing secret.
constexpr mode_t kFileMode = 0644;

// Only a regular file: a FIFO or a device put in its place must neither
// block the service's loop (O_NONBLOCK) nor take its lines.
UniqueFd OpenForAppend(const std::string& path)
{
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, kFileMode));
    struct stat status {};
    if (file && ::fstat(file.Get(), &status) == 0 && !S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return UniqueFd();
    }
    return file;
}

// done: the bytes of line that reached the file.
bool WriteAll(int fd, const std::string& line, std::size_t& done)
{
    done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(fd, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

AuditFile::AuditFile(std::string path, std::uint64_t cap) : m_path(std::move(path)), m_cap(cap) {}

int AuditFile::Append(std::deque<std::string>& lines, bool sync)
{
    // Opened for each batch: a file an admin moved or deleted is made anew.
    UniqueFd file = OpenForAppend(m_path);
    if (!file)
        return errno;
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        return errno;
    // Every line of the batch counts toward the cap, not only the size at open.
    std::uint64_t fileSize = static_cast<std::uint64_t>(status.st_size);
    while (!lines.empty()) {
        const std::string& line = lines.front();
        if (ShouldRotate(fileSize, line.size(), m_cap)) {
            // When the rename fails the lines go on into the full file rather than nowhere.
            if (std::rename(m_path.c_str(), (m_path + ".1").c_str()) == 0)
                fileSize = 0;
            file = OpenForAppend(m_path);
            if (!file)
                return errno;
        }
        std::size_t done = 0;
        if (!WriteAll(file.Get(), line, done)) {
            const int error = errno != 0 ? errno : EIO;
            // Each line whole or not at all: a part written (a full disk) is
            // cut off again, so the line is written whole later. Where the
            // part stays, the line is not written again, and counts as lost.
            if (done > 0 && ::ftruncate(file.Get(), static_cast<off_t>(fileSize)) != 0) {
                ++m_linesCut;
                lines.pop_front();
            }
            return error;
        }
        fileSize += line.size();
        lines.pop_front();
    }
    if (sync && ::fsync(file.Get()) != 0)
        return errno;
    return 0;
}

} // namespace tolvane
