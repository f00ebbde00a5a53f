// Config.ini as last read, read again only when the file changed, so a
// setting asked for on every datagram costs a stat() and not a read.
//
// Changed means another device, inode, size or change time (to the
// nanosecond; every write and every touch of the modification time moves
// it): an atomic replace makes a new inode, an edit in place moves the time.
// A copy read within two seconds of the change it holds is never trusted,
// since a second edit within one tick of the file system's clock would leave
// every part of the stamp as it was.
#pragma once

#include "FileStamp.h"
#include "IniFile.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tolvane {

class CachedConfigFile {
public:
    // Nanoseconds since 1970 by the clock file times are taken from.
    using WallClock = std::function<std::int64_t()>;

    explicit CachedConfigFile(std::string path, WallClock now = RealTimeNs);

    const std::string& Path() const { return m_path; }

    // The settings the file holds now; a missing file holds none. When the
    // file is there but cannot be read, error says why and the settings last
    // read stay (none, before the first good read); otherwise error is empty.
    const IniFile& Current(std::string& error);

    // The next Current() reads the file whatever its stamp.
    void Forget() { m_check.Forget(); }

    // How often the file was read: a read costs what a stamp saves.
    std::uint64_t Reads() const { return m_reads; }

    static std::int64_t RealTimeNs();

private:
    static FileStamp StampOf(const struct stat& status);
    bool ReadFile(std::string& error);

    const std::string m_path;
    const WallClock m_now;
    IniFile m_file;
    FileStampCheck m_check;
    std::uint64_t m_reads = 0;
};

} // namespace tolvane
