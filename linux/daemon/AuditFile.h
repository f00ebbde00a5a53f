// Tolvane.log: appends whole lines, renames a full file to Tolvane.log.1
// (the one old file kept), and syncs to the disk on request, so the line
// written before a power-off survives it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace tolvane {

class AuditFile {
public:
    AuditFile(std::string path, std::uint64_t cap);

    // Writes lines from the front, taking each one written off; 0 when all
    // were (and, with sync, are on the disk), else errno with the rest left.
    int Append(std::deque<std::string>& lines, bool sync);
    // Lines of which only a part reached the file and could not be cut off
    // again: not written again, so lost.
    std::uint64_t LinesCut() const { return m_linesCut; }

    const std::string& Path() const { return m_path; }
    std::uint64_t Cap() const { return m_cap; }

private:
    const std::string m_path;
    const std::uint64_t m_cap;
    std::uint64_t m_linesCut = 0;
};

} // namespace tolvane
