#include "JsonReader.h"

#include <cstdio>
#include <unordered_set>

namespace tolvane {

namespace {

class Parser {
public:
    explicit Parser(const std::string& text) : m_text(text) {}

    bool Document(JsonValue& value, std::string& error)
    {
        SkipSpace();
        bool good = Value(value, 0);
        SkipSpace();
        if (good && !AtEnd())
            good = Fail("more after the end of the value");
        error = m_error;
        return good;
    }

private:
    bool Fail(const std::string& what)
    {
        if (m_error.empty())
            m_error =
                "line " + std::to_string(m_line) + ", column " + std::to_string(m_pos - m_lineStart + 1) + ": " + what;
        return false;
    }

    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }

    void SkipSpace()
    {
        while (!AtEnd()) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_line;
                m_lineStart = m_pos + 1;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++m_pos;
        }
    }

    bool Value(JsonValue& value, int depth)
    {
        value.line = m_line;
        value.column = static_cast<int>(m_pos - m_lineStart + 1);
        if (depth > kJsonMaxDepth)
            return Fail("nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
        if (++m_values > kJsonMaxValues)
            return Fail("more than " + std::to_string(kJsonMaxValues) + " values in the file");
        const char c = Peek();
        if (c == '{')
            return Object(value, depth);
        if (c == '[')
            return Array(value, depth);
        if (c == '"') {
            value.type = JsonValue::Type::String;
            return String(value.text);
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return Integer(value);
        for (const char* word : {"true", "false", "null"})
            if (m_text.compare(m_pos, std::char_traits<char>::length(word), word) == 0) {
                m_pos += std::char_traits<char>::length(word);
                value.type = word[0] == 'n' ? JsonValue::Type::Null : JsonValue::Type::Bool;
                value.boolean = word[0] == 't';
                return true;
            }
        return Fail(AtEnd() ? "the file ends where a value should be" : "a value should start here");
    }

    bool Object(JsonValue& value, int depth)
    {
        value.type = JsonValue::Type::Object;
        ++m_pos;
        SkipSpace();
        if (Peek() == '}') {
            ++m_pos;
            return true;
        }
        // Names seen so far, so that a duplicate costs no search through all
        // of them (an object of many members would take quadratic time).
        std::unordered_set<std::string> names;
        while (true) {
            SkipSpace();
            if (Peek() != '"')
                return Fail("expected a member name in double quotes");
            std::string name;
            if (!String(name))
                return false;
            if (!names.insert(name).second)
                return Fail("\"" + name + "\" is given twice");
            SkipSpace();
            if (Peek() != ':')
                return Fail("expected ':' after the member name");
            ++m_pos;
            SkipSpace();
            value.members.push_back({name, JsonValue{}});
            if (!Value(value.members.back().value, depth + 1))
                return false;
            SkipSpace();
            if (Peek() == '}') {
                ++m_pos;
                return true;
            }
            if (Peek() != ',')
                return Fail(AtEnd() ? "the file ends inside an object" : "expected ',' or '}'");
            ++m_pos;
        }
    }

    bool Array(JsonValue& value, int depth)
    {
        value.type = JsonValue::Type::Array;
        ++m_pos;
        SkipSpace();
        if (Peek() == ']') {
            ++m_pos;
            return true;
        }
        while (true) {
            SkipSpace();
            value.items.emplace_back();
            if (!Value(value.items.back(), depth + 1))
                return false;
            SkipSpace();
            if (Peek() == ']') {
                ++m_pos;
                return true;
            }
            if (Peek() != ',')
                return Fail(AtEnd() ? "the file ends inside a list" : "expected ',' or ']'");
            ++m_pos;
        }
    }

    bool Integer(JsonValue& value)
    {
        value.type = JsonValue::Type::Integer;
        const bool negative = Peek() == '-';
        if (negative)
            ++m_pos;
        if (Peek() < '0' || Peek() > '9')
            return Fail("expected a digit");
        if (Peek() == '0' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] >= '0' && m_text[m_pos + 1] <= '9')
            return Fail("a number may not start with 0");
        std::uint64_t magnitude = 0;
        while (Peek() >= '0' && Peek() <= '9') {
            magnitude = magnitude * 10 + static_cast<unsigned>(Peek() - '0');
            if (magnitude > (1ull << 53))
                return Fail("the number is too large");
            ++m_pos;
        }
        if (Peek() == '.' || Peek() == 'e' || Peek() == 'E')
            return Fail("only whole numbers belong here");
        value.integer = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        return true;
    }

    bool Hex4(unsigned& code)
    {
        code = 0;
        for (int i = 0; i < 4; ++i, ++m_pos) {
            const char c = Peek();
            const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                                   : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                   : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                          : 16u;
            if (digit == 16)
                return Fail("\\u needs four hexadecimal digits");
            code = code * 16 + digit;
        }
        return true;
    }

    static void AppendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One UTF-8 sequence from the text, checked: no overlong form, no
    // surrogate, nothing past U+10FFFF.
    bool Utf8(std::string& out)
    {
        const auto lead = static_cast<std::uint8_t>(m_text[m_pos]);
        const std::size_t length = (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || m_pos + length > m_text.size())
            return Fail("not UTF-8 text (save the file as UTF-8)");
        unsigned code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(m_text[m_pos + k]);
            if ((next & 0xC0) != 0x80)
                return Fail("not UTF-8 text (save the file as UTF-8)");
            code = code << 6 | (next & 0x3F);
        }
        static const unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return Fail("not UTF-8 text (save the file as UTF-8)");
        out.append(m_text, m_pos, length);
        m_pos += length;
        return true;
    }

    bool String(std::string& out)
    {
        ++m_pos; // the opening quote
        while (true) {
            if (AtEnd())
                return Fail("the file ends inside a string");
            const auto c = static_cast<std::uint8_t>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20)
                return Fail(c == '\n' ? "the string is not closed on its line" : "a control character in a string");
            if (c >= 0x80) {
                if (!Utf8(out))
                    return false;
                continue;
            }
            ++m_pos;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            const char escape = Peek();
            ++m_pos;
            static const char kFrom[] = "\"\\/bfnrt";
            static const char kTo[] = "\"\\/\b\f\n\r\t";
            bool simple = false;
            for (int i = 0; kFrom[i] && !simple; ++i)
                if (escape == kFrom[i]) {
                    out += kTo[i];
                    simple = true;
                }
            if (simple)
                continue;
            if (escape != 'u') {
                --m_pos;
                return Fail("an unknown escape in a string");
            }
            unsigned code = 0;
            if (!Hex4(code))
                return false;
            if (code >= 0xDC00 && code <= 0xDFFF)
                return Fail("a lone low surrogate in a string");
            if (code >= 0xD800 && code <= 0xDBFF) {
                unsigned low = 0;
                if (m_text.compare(m_pos, 2, "\\u") != 0)
                    return Fail("a high surrogate without its low one");
                m_pos += 2;
                if (!Hex4(low))
                    return false;
                if (low < 0xDC00 || low > 0xDFFF)
                    return Fail("a high surrogate without its low one");
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            if (code == 0)
                return Fail("a zero character in a string");
            AppendUtf8(out, code);
        }
    }

    const std::string& m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
    std::size_t m_lineStart = 0;
    std::size_t m_values = 0;
    std::string m_error;
};

} // namespace

const JsonValue* JsonValue::Find(const std::string& name) const
{
    for (const auto& member : members)
        if (member.name == name)
            return &member.value;
    return nullptr;
}

const char* JsonTypeName(JsonValue::Type type)
{
    switch (type) {
    case JsonValue::Type::Null:
        return "null";
    case JsonValue::Type::Bool:
        return "true/false";
    case JsonValue::Type::Integer:
        return "a number";
    case JsonValue::Type::String:
        return "a string";
    case JsonValue::Type::Array:
        return "a list";
    case JsonValue::Type::Object:
        break;
    }
    return "an object";
}

bool ParseJson(const std::string& text, JsonValue& value, std::string& error)
{
    value = JsonValue{};
    return Parser(text).Document(value, error);
}

std::string JsonQuoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace tolvane
