// What tells one version of a file from another without reading it, and the
// decision whether a copy read earlier may still be used. A program that
// keeps a settings file's text reads the file again only when it changed.
#pragma once

#include <cstdint>
#include <optional>

namespace tolvane {

struct FileStamp {
    bool exists = false;
    std::uint64_t writeTime = 0; // last write (on Linux the change time), in the reader's unit
    std::uint64_t size = 0;
    std::uint64_t volume = 0; // with index, which file it is: a file put in its place has another
    std::uint64_t index = 0;

    bool operator==(const FileStamp& other) const
    {
        return exists == other.exists && writeTime == other.writeTime && size == other.size && volume == other.volume &&
               index == other.index;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

class FileStampCheck {
public:
    // tick: the coarsest step of the file system's write times, in their
    // unit. Two writes within one step, of the same size, leave the same
    // stamp; a copy read that soon after a write is never trusted.
    explicit FileStampCheck(std::uint64_t tick) : m_tick(tick) {}

    // Whether the file, stamped as now, must be read again.
    bool MustRead(const FileStamp& now) const;
    // The file was read while it had stamp; readAt is the clock (in the
    // write times' unit) just before the read began.
    void Read(const FileStamp& stamp, std::uint64_t readAt);
    // Forgets the copy: the next look reads.
    void Forget() { m_read.reset(); }

private:
    std::uint64_t m_tick;
    std::optional<FileStamp> m_read;
    bool m_settled = false; // the copy was read a full tick after the write it holds
};

} // namespace tolvane
