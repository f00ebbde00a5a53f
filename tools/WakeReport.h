// What tolvane-send --wake --room --wait makes of the surveys after the
// wake-up packets: which PCs of the room file came back and how long each
// took, and which did not, with what was last known of their readiness.
#pragma once

#include "RoomFile.h"
#include "SurveyMessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

class WakeReport {
public:
    // pcs: the PCs the packets were sent for; waitSeconds: how long the
    // report waits for them.
    WakeReport(std::vector<RoomPc> pcs, unsigned long waitSeconds);

    // An answer that came seconds after the packets. The PC it is from is
    // found by host name, else (no PC has that name: it was renamed) by an
    // address of the room file. A PC counts as back only from one of its
    // addresses or with one of its adapters: an answer under its name from
    // elsewhere is only told.
    void Seen(const SurveyAnswer& answer, std::uint32_t from, double seconds);

    bool AllBack() const;
    std::size_t Back() const;

    // "3 of 4 PCs back within 60 s, 1 missing; 1 named by an answer from
    // an address not its own".
    std::string Summary() const;
    // A row for each PC: back after how long, or missing with its readiness.
    std::string Table() const;
    // {"pcs": [...], "summary": {...}}.
    std::string Json() const;

private:
    struct Row {
        RoomPc pc;
        double seconds = -1;   // when it answered; below 0: not yet
        std::string address;   // where its answer came from
        std::string elsewhere; // where an answer under its name came from, not its own
    };
    std::size_t Elsewhere() const;
    std::vector<Row> m_rows;
    unsigned long m_waitSeconds;
};

} // namespace tolvane
