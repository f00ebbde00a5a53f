// The text of a settings file read and changed the way the Windows profile
// functions (GetPrivateProfileStringA, WritePrivateProfileStringA) treat it, so
// the Linux agent and the Windows agent agree on every Config.ini: blanks around
// names and values do not count, names are case-insensitive, the first of
// duplicate sections and keys is the one read and changed, ';' lines are
// comments, lines end in CR LF, LF or CR, and code page 936 bytes pass through.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

class IniFile {
public:
    explicit IniFile(std::string text = {});

    const std::string& Text() const { return m_text; }

    // The value of key in section, blanks around it dropped and one pair of
    // matching quotes taken off; empty when the section or key is missing.
    std::string Get(std::string_view section, std::string_view key) const;

    // Sets key in section to value: the key's line is rewritten in place, a
    // missing key goes after the last line of its section that is not blank,
    // a missing section at the end of the file. Every other byte stays; new
    // lines end as the file's first line does (CR LF in a file that has none).
    void Set(std::string_view section, std::string_view key, std::string_view value);

private:
    std::string m_text;
};

} // namespace tolvane
