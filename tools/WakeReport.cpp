#include "WakeReport.h"

#include "JsonReader.h"
#include "SurveyReport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tolvane {

namespace {

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

} // namespace

WakeReport::WakeReport(std::vector<RoomPc> pcs, unsigned long waitSeconds) : m_waitSeconds(waitSeconds)
{
    std::sort(pcs.begin(), pcs.end(), [](const RoomPc& a, const RoomPc& b) { return a.host < b.host; });
    for (RoomPc& pc : pcs)
        m_rows.push_back({std::move(pc), -1, ""});
}

void WakeReport::Seen(const SurveyAnswer& answer, std::uint32_t from, double seconds)
{
    const std::string host = CleanText(answer.host);
    const std::string address = DottedAddress(from);
    Row* row = nullptr;
    for (Row& candidate : m_rows)
        if (candidate.pc.host == host)
            row = &candidate;
    for (Row& candidate : m_rows)
        if (!row && std::find(candidate.pc.addresses.begin(), candidate.pc.addresses.end(), address) !=
                        candidate.pc.addresses.end())
            row = &candidate;
    if (row && row->seconds < 0) {
        row->seconds = seconds;
        row->address = address;
    }
}

bool WakeReport::AllBack() const
{
    return Back() == m_rows.size();
}

std::size_t WakeReport::Back() const
{
    return static_cast<std::size_t>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const Row& row) { return row.seconds >= 0; }));
}

std::string WakeReport::Summary() const
{
    const std::size_t back = Back();
    std::string text = std::to_string(back) + " of " + std::to_string(m_rows.size()) + " PCs back within " +
                       std::to_string(m_waitSeconds) + " s";
    if (back != m_rows.size())
        text += ", " + std::to_string(m_rows.size() - back) + " missing";
    return text;
}

std::string WakeReport::Table() const
{
    std::vector<std::vector<std::string>> rows = {{"PC", "back", "address", "last seen before", "wake readiness"}};
    for (const Row& row : m_rows) {
        const bool back = row.seconds >= 0;
        rows.push_back({CleanText(row.pc.host), back ? "after " + Seconds(row.seconds) + " s" : "missing",
                        back ? row.address : "-", row.pc.lastSeen.empty() ? "never" : row.pc.lastSeen,
                        back ? "-" : DescribeWake(row.pc.wake)});
    }
    return AlignedColumns(rows);
}

std::string WakeReport::Json() const
{
    std::string pcs;
    for (const Row& row : m_rows) {
        const bool back = row.seconds >= 0;
        pcs += std::string(pcs.empty() ? "\n" : ",\n") + "    {\"host\": " + JsonQuoted(CleanText(row.pc.host)) +
               ", \"back\": " + (back ? "true" : "false") + ", \"after_s\": " + (back ? Seconds(row.seconds) : "null") +
               ", \"address\": " + (back ? JsonQuoted(row.address) : "null") +
               ", \"last_seen\": " + (row.pc.lastSeen.empty() ? "null" : JsonQuoted(row.pc.lastSeen)) +
               ", \"wake\": {\"state\": " + JsonQuoted(row.pc.wake.state) +
               ", \"adapter\": " + JsonQuoted(row.pc.wake.adapter) + ", \"reason\": " + JsonQuoted(row.pc.wake.reason) +
               ", \"since\": " + (row.pc.wake.since.empty() ? "null" : JsonQuoted(row.pc.wake.since)) +
               "}, \"readiness\": " + JsonQuoted(DescribeWake(row.pc.wake)) + "}";
    }
    return "{\n  \"pcs\": [" + pcs + (pcs.empty() ? "" : "\n  ") +
           "],\n  \"summary\": {\"text\": " + JsonQuoted(Summary()) + ", \"woken\": " + std::to_string(m_rows.size()) +
           ", \"back\": " + std::to_string(Back()) + ", \"missing\": " + std::to_string(m_rows.size() - Back()) +
           ", \"wait_s\": " + std::to_string(m_waitSeconds) + "}\n}\n";
}

} // namespace tolvane
