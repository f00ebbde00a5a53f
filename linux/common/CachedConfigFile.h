// Config.ini as last read, read again only when the file changed, so a
// setting asked for on every datagram costs a stat() and not a read.
//
// Changed means another device, inode, size, modification time or change
// time (each to the nanosecond): an atomic replace makes a new inode, an edit
// in place moves the times. A file whose change time lies within the clock's
// last two seconds is read every time, since a second edit within one tick
// of the file system's clock would leave every part of the stamp as it was.
#pragma once

#include "IniFile.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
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
    void Forget() { m_stamp.reset(); }

    // How often the file was read: a read costs what a stamp saves.
    std::uint64_t Reads() const { return m_reads; }

    static std::int64_t RealTimeNs();

private:
    struct Stamp {
        dev_t device;
        ino_t inode;
        off_t size;
        std::int64_t modifiedNs;
        std::int64_t changedNs;
        bool operator==(const Stamp& other) const;
    };

    static Stamp StampOf(const struct stat& status);
    bool ReadFile(std::string& error);

    const std::string m_path;
    const WallClock m_now;
    IniFile m_file;
    std::optional<Stamp> m_stamp; // of what m_file holds, once it can be trusted
    std::uint64_t m_reads = 0;
};

} // namespace tolvane
