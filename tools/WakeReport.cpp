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
        m_rows.push_back({std::move(pc), -1, "", ""});
}

void WakeReport::Seen(const SurveyAnswer& answer, std::uint32_t from, double seconds)
{
    const std::string host = CleanText(answer.host);
    const std::string address = DottedAddress(from);
    const auto known = [&address](const RoomPc& pc) {
        return std::find(pc.addresses.begin(), pc.addresses.end(), address) != pc.addresses.end();
    };
    Row* row = nullptr;
    for (Row& candidate : m_rows)
        if (CleanText(candidate.pc.host) == host)
            row = &candidate;
    if (row) {
        const bool ownAdapter = std::any_of(answer.adapters.begin(), answer.adapters.end(), [row](const auto& a) {
            return std::find(row->pc.macs.begin(), row->pc.macs.end(), MacAddress(a.mac)) != row->pc.macs.end();
        });
        if (!known(row->pc) && !ownAdapter) {
            if (row->elsewhere.empty())
                row->elsewhere = address;
            return;
        }
    }
    for (Row& candidate : m_rows)
        if (!row && known(candidate.pc))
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
    if (const std::size_t elsewhere = Elsewhere(); elsewhere != 0)
        text += "; " + std::to_string(elsewhere) + " named by an answer from an address not its own";
    return text;
}

std::size_t WakeReport::Elsewhere() const
{
    return static_cast<std::size_t>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const Row& row) { return !row.elsewhere.empty(); }));
}

std::string WakeReport::Table() const
{
    std::vector<std::vector<std::string>> rows = {{"PC", "back", "address", "last seen before", "wake readiness"}};
    for (const Row& row : m_rows) {
        const bool back = row.seconds >= 0;
        const std::string other = row.elsewhere.empty() ? "" : " (its name answered from " + row.elsewhere + ")";
        rows.push_back({CleanText(row.pc.host), (back ? "after " + Seconds(row.seconds) + " s" : "missing") + other,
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
               "}, \"readiness\": " + JsonQuoted(DescribeWake(row.pc.wake)) +
               ", \"named_from\": " + (row.elsewhere.empty() ? "null" : JsonQuoted(row.elsewhere)) + "}";
    }
    return "{\n  \"pcs\": [" + pcs + (pcs.empty() ? "" : "\n  ") +
           "],\n  \"summary\": {\"text\": " + JsonQuoted(Summary()) + ", \"woken\": " + std::to_string(m_rows.size()) +
           ", \"back\": " + std::to_string(Back()) + ", \"missing\": " + std::to_string(m_rows.size() - Back()) +
           ", \"wait_s\": " + std::to_string(m_waitSeconds) + "}\n}\n";
}

} // namespace tolvane
