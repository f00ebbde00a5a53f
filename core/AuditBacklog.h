// The audit lines not in the file yet: while Tolvane.log cannot be written
// (another program holds it, a read-only folder, a full disk) the program
// goes on and keeps up to kMaxHeldLines in memory, counting the rest as lost;
// once the file takes lines again they are written in order, followed by a
// line that tells of the outage. The writing itself is the role's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tolvane {

class AuditBacklog {
public:
    static constexpr std::size_t kMaxHeldLines = 1000;

    // Writes lines from the front, taking each one written off; 0 when all
    // were, else the system's error with the rest left.
    using Writer = std::function<std::uint32_t(std::deque<std::string>& lines, bool flush)>;
    // The line that ends an outage, from the lines it held and lost.
    using RestoredLine = std::function<std::string(std::size_t held, std::uint64_t lost)>;

    struct Result {
        std::uint32_t error = 0;  // why the file could not be written, or 0
        bool outageBegan = false; // this write found the file unwritable after it was not
        bool outageEnded = false; // the held lines went in, and the restored line after them
        std::size_t heldWritten = 0;
        std::uint64_t lost = 0;
    };

    // The lines held and then these, in order; flush asks the writer to sync.
    Result Write(const std::vector<std::string>& lines, bool flush, const Writer& writer,
                 const RestoredLine& restoredLine);

    bool Empty() const { return m_held.empty(); }
    bool InOutage() const { return m_outage; }

private:
    std::deque<std::string> m_held; // oldest first
    bool m_outage = false;          // the last write failed
    std::uint64_t m_lost = 0;       // lines of this outage that did not fit
};

} // namespace tolvane
