// Tolvane.log: appends whole lines, renames a full file to Tolvane.log.1
// (the one old file kept), and syncs to the disk on request, so the line
// written before a power-off survives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

class AuditFile {
public:
    AuditFile(std::string path, std::uint64_t cap);

    // 0 when every line was written; else errno, and the lines from the one
    // that failed on are not in the file.
    int Append(const std::vector<std::string>& lines, bool sync);

    const std::string& Path() const { return m_path; }
    std::uint64_t Cap() const { return m_cap; }

private:
    const std::string m_path;
    const std::uint64_t m_cap;
};

} // namespace tolvane
