#include "AutostartEntry.h"

#include <string_view>

namespace tolvane {

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";
constexpr std::string_view kHiddenKey = "Hidden";

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Desktop entry keys are case-sensitive; "Hidden[fr]" would be another key.
bool IsHiddenKey(std::string_view line)
{
    const std::size_t equals = line.find('=');
    return equals != std::string_view::npos && Trim(line.substr(0, equals)) == kHiddenKey;
}

} // namespace

std::string WithHidden(const std::string& entry, bool hidden)
{
    const std::size_t firstEnd = entry.find('\n');
    const std::string lineEnd =
        firstEnd != std::string::npos && firstEnd > 0 && entry[firstEnd - 1] == '\r' ? "\r\n" : "\n";

    std::string result;
    bool inGroup = false;
    std::size_t insertAt = std::string::npos; // after the group's last line that is not blank
    for (std::size_t at = 0; at < entry.size();) {
        std::size_t end = entry.find('\n', at);
        end = end == std::string::npos ? entry.size() : end + 1;
        const std::string_view line(entry.data() + at, end - at);
        at = end;
        const std::string_view content = Trim(line.substr(0, line.find('\n')));
        if (content.starts_with('['))
            inGroup = content == kGroup;
        if (inGroup && IsHiddenKey(content))
            continue;
        result += line;
        if (inGroup && !content.empty())
            insertAt = result.size();
    }
    if (!hidden)
        return result;
    const std::string hiddenLine = std::string(kHiddenKey) + "=true" + lineEnd;
    if (insertAt == std::string::npos) {
        // No group to put it in: a broken entry gets one, so the tray stays off.
        if (!result.empty() && !result.ends_with('\n'))
            result += lineEnd;
        return result + std::string(kGroup) + lineEnd + hiddenLine;
    }
    const bool lastLineEnded = result[insertAt - 1] == '\n';
    return result.insert(insertAt, lastLineEnded ? hiddenLine : lineEnd + hiddenLine);
}

} // namespace tolvane
