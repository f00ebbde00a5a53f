// Filling a printf format that is read at run time (a string resource): the
// compiler cannot check it against the arguments, so the format's conversions
// are checked here first, and a format that does not take the arguments given
// is never handed to printf.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// One argument: a text for %s, a signed number for %d/%i, an unsigned one
// for %u/%x/%X/%o. Its kind comes from the C++ type, so a DWORD error code
// needs an unsigned conversion and a LONG status a signed one.
class FormatArg {
public:
    enum class Kind { Text, Signed, Unsigned };

    FormatArg(const char* text) : m_kind(Kind::Text), m_text(text != nullptr ? text : "") {}
    FormatArg(const std::string& text) : m_kind(Kind::Text), m_text(text) {}
    FormatArg(int number) : m_kind(Kind::Signed), m_signed(number) {}
    FormatArg(long number) : m_kind(Kind::Signed), m_signed(number) {}
    FormatArg(long long number) : m_kind(Kind::Signed), m_signed(number) {}
    FormatArg(unsigned number) : m_kind(Kind::Unsigned), m_unsigned(number) {}
    FormatArg(unsigned long number) : m_kind(Kind::Unsigned), m_unsigned(number) {}
    FormatArg(unsigned long long number) : m_kind(Kind::Unsigned), m_unsigned(number) {}

    Kind GetKind() const { return m_kind; }
    const std::string& Text() const { return m_text; }
    long long Signed() const { return m_signed; }
    unsigned long long Unsigned() const { return m_unsigned; }
    // The value as plain text, for the fallback.
    std::string Describe() const;

private:
    Kind m_kind;
    std::string m_text;
    long long m_signed = 0;
    unsigned long long m_unsigned = 0;
};

// The conversions of format in order, each as written ("%s", "%lu",
// "%08lX"); "%%" is none. Nothing when one of them is not a plain conversion
// of a text or an integer (a '*', %n, %p, %f, a lone '%' at the end, ...).
std::optional<std::vector<std::string>> FormatConversions(const std::string& format);

// format filled with args, when its conversions take them in number and kind.
std::optional<std::string> FillFormat(const std::string& format, std::initializer_list<FormatArg> args);

// format filled with args; when it does not take them, the format as it
// stands followed by the arguments, so that nothing is lost and the fault shows.
std::string FillFormatOrShow(const std::string& format, std::initializer_list<FormatArg> args);

} // namespace tolvane
