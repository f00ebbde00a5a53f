#include "IniFile.h"

#include <strings.h>

#include <cstddef>
#include <vector>

namespace tolvane {

namespace {

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct Line {
    std::size_t begin, end; // end excludes the LF
};

std::vector<Line> SplitLines(const std::string& text)
{
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back({begin, end});
        begin = end + 1;
    }
    return lines;
}

} // namespace

std::string IniFile::Get(std::string_view section, std::string_view key) const
{
    bool inSection = false;
    for (const Line& line : SplitLines(m_text)) {
        const std::string_view text = Trim(std::string_view(m_text).substr(line.begin, line.end - line.begin));
        if (!text.empty() && text.front() == '[') {
            const auto close = text.find(']');
            inSection = close != std::string_view::npos && SameName(Trim(text.substr(1, close - 1)), section);
            continue;
        }
        const auto equals = text.find('=');
        if (inSection && equals != std::string_view::npos && SameName(Trim(text.substr(0, equals)), key))
            return std::string(Trim(text.substr(equals + 1)));
    }
    return {};
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string entry = std::string(key) + "=" + std::string(value);
    bool inSection = false;
    std::size_t sectionEnd = std::string::npos;
    for (const Line& line : SplitLines(m_text)) {
        const std::string_view text = Trim(std::string_view(m_text).substr(line.begin, line.end - line.begin));
        if (!text.empty() && text.front() == '[') {
            if (inSection)
                break;
            const auto close = text.find(']');
            inSection = close != std::string_view::npos && SameName(Trim(text.substr(1, close - 1)), section);
            if (inSection)
                sectionEnd = line.end < m_text.size() ? line.end + 1 : m_text.size();
            continue;
        }
        if (!inSection)
            continue;
        const auto equals = text.find('=');
        if (equals != std::string_view::npos && SameName(Trim(text.substr(0, equals)), key)) {
            std::size_t end = line.end;
            if (end > line.begin && m_text[end - 1] == '\r')
                --end;
            m_text.replace(line.begin, end - line.begin, entry);
            return;
        }
        if (!text.empty())
            sectionEnd = line.end < m_text.size() ? line.end + 1 : m_text.size();
    }
    if (sectionEnd == std::string::npos) {
        if (!m_text.empty() && m_text.back() != '\n')
            m_text += "\r\n";
        m_text.append("[").append(section).append("]\r\n").append(entry).append("\r\n");
        return;
    }
    std::string insert = entry + "\r\n";
    if (sectionEnd > 0 && m_text[sectionEnd - 1] != '\n')
        insert.insert(0, "\r\n");
    m_text.insert(sectionEnd, insert);
}

} // namespace tolvane
