#include "IniFile.h"

#include <optional>
#include <utility>

namespace tolvane {

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool IsLeadByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x81 && byte <= 0xFE;
}

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Names compare without regard to the case of ASCII letters. A double-byte
// character compares byte for byte: its second byte may look like a letter.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (IsLeadByte(a[i]) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1])
                return false;
            ++i;
        } else if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

// One line of the file: its bytes without the line end, and where the next
// line starts. CR LF, LF and a lone CR each end a line.
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;  // where the line end starts
    std::size_t next = 0; // after the line end; the text's size for the last line
};

Line LineAt(const std::string& text, std::size_t begin)
{
    Line line{begin, text.find_first_of("\r\n", begin), 0};
    if (line.end == npos) {
        line.end = text.size();
        line.next = text.size();
    } else {
        line.next = line.end + (text.compare(line.end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return line;
}

std::size_t FirstLineStart(const std::string& text)
{
    // A file saved with a UTF-8 mark still starts with its first section.
    return text.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
}

enum class LineKind { Blank, Comment, Section, Entry };

struct ParsedLine {
    LineKind kind = LineKind::Blank;
    std::string_view name;  // of a section or an entry
    std::string_view value; // of an entry, trimmed
};

ParsedLine Parse(std::string_view bytes)
{
    const std::string_view line = Trim(bytes);
    if (line.empty())
        return {};
    if (line.front() == ';')
        return {LineKind::Comment, {}, {}};
    if (line.front() == '[') {
        // The name runs to the last ']' of the line; what follows it is ignored.
        std::size_t close = npos;
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i] == ']')
                close = i;
            else if (IsLeadByte(line[i]))
                ++i;
        }
        if (close != npos)
            return {LineKind::Section, Trim(line.substr(1, close - 1)), {}};
        // Without its ']' it is no section: an entry of the one before.
    }
    const std::size_t equals = line.find('=');
    if (equals == npos)
        return {LineKind::Entry, line, {}};
    return {LineKind::Entry, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

ParsedLine Parse(const std::string& text, const Line& line)
{
    return Parse(std::string_view(text).substr(line.begin, line.end - line.begin));
}

// The first section named section: the start of its header line, or npos.
std::size_t FindSection(const std::string& text, std::string_view section)
{
    for (std::size_t at = FirstLineStart(text); at < text.size();) {
        const Line line = LineAt(text, at);
        const ParsedLine parsed = Parse(text, line);
        if (parsed.kind == LineKind::Section && SameName(parsed.name, section))
            return at;
        at = line.next;
    }
    return npos;
}

// The lines of the section whose header starts at header, up to the next section.
template <typename Visit> void ForEachLineOfSection(const std::string& text, std::size_t header, Visit visit)
{
    for (std::size_t at = LineAt(text, header).next; at < text.size();) {
        const Line line = LineAt(text, at);
        const ParsedLine parsed = Parse(text, line);
        if (parsed.kind == LineKind::Section || !visit(line, parsed))
            return;
        at = line.next;
    }
}

// How the file ends its lines: as its first line does.
std::string LineEndOf(const std::string& text)
{
    const std::size_t end = text.find_first_of("\r\n");
    if (end == npos || text.compare(end, 2, "\r\n") == 0)
        return "\r\n";
    return std::string(1, text[end]);
}

std::string Unquoted(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

} // namespace

IniFile::IniFile(std::string text) : m_text(std::move(text)) {}

std::string IniFile::Get(std::string_view section, std::string_view key) const
{
    const std::size_t header = FindSection(m_text, section);
    if (header == npos)
        return {};
    // Only the first section of that name is searched, even when a later one holds the key.
    std::string value;
    ForEachLineOfSection(m_text, header, [&](const Line&, const ParsedLine& parsed) {
        if (parsed.kind != LineKind::Entry || !SameName(parsed.name, key))
            return true;
        value = Unquoted(parsed.value);
        return false;
    });
    return value;
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string lineEnd = LineEndOf(m_text);
    const std::size_t header = FindSection(m_text, section);
    if (header == npos) {
        if (!m_text.empty() && m_text.back() != '\n' && m_text.back() != '\r')
            m_text += lineEnd;
        m_text.append("[").append(section).append("]").append(lineEnd);
        m_text.append(key).append("=").append(value).append(lineEnd);
        return;
    }
    std::optional<Line> found;
    // A new key goes after the section's last line that is not blank, so the
    // blank lines that part it from the next section stay where they are.
    Line last = LineAt(m_text, header);
    ForEachLineOfSection(m_text, header, [&](const Line& line, const ParsedLine& parsed) {
        if (parsed.kind == LineKind::Entry && SameName(parsed.name, key)) {
            found = line;
            return false;
        }
        if (parsed.kind != LineKind::Blank)
            last = line;
        return true;
    });
    if (found) {
        // The key keeps the name it has in the file; its blanks go, as Windows writes it.
        const std::string name(Parse(m_text, *found).name);
        m_text.replace(found->begin, found->end - found->begin, name + "=" + std::string(value));
        return;
    }
    std::string added = std::string(key) + "=" + std::string(value) + lineEnd;
    if (last.next == last.end) // the file's last line, without its line end
        added.insert(0, lineEnd);
    m_text.insert(last.next, added);
}

} // namespace tolvane
