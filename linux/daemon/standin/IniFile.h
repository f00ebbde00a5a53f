// Stand-in for core/IniFile.h (helper A): same declarations, minimal reading.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

class IniFile {
public:
    explicit IniFile(std::string text = {}) : m_text(std::move(text)) {}
    const std::string& Text() const { return m_text; }
    std::string Get(std::string_view section, std::string_view key) const;
    void Set(std::string_view section, std::string_view key, std::string_view value);

private:
    std::string m_text;
};

} // namespace tolvane
