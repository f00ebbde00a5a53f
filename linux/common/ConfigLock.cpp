#include "ConfigLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

namespace tolvane {

ConfigLock::ConfigLock(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return;
    int result = 0;
    while ((result = ::flock(fd.Get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result == 0)
        m_folder = std::move(fd);
}

} // namespace tolvane
