#include "FileStamp.h"

namespace tolvane {

bool FileStampCheck::MustRead(const FileStamp& now) const
{
    return !m_read || *m_read != now || !m_settled;
}

void FileStampCheck::Read(const FileStamp& stamp, std::uint64_t readAt)
{
    m_read = stamp;
    // A write later than the read gets a later time, unless it falls in the
    // tick of the write already seen; a clock behind the file's time (set
    // back, or another machine's share) settles nothing.
    m_settled = !stamp.exists || (readAt >= stamp.writeTime && readAt - stamp.writeTime >= m_tick);
}

} // namespace tolvane
