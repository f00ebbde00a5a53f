// The installer's public properties that end up in Config.ini: which key each
// one sets, how its value is checked, and what a given set of them writes
// into a file that may already hold the admin's earlier choices.
#pragma once

#include "SettingsTable.h"

#include <functional>
#include <string>
#include <vector>

namespace tolvane {

struct InstallerProperty {
    const char* name;   // CENTRALID, PORT, ...
    SettingKey setting; // its row gives the section, key, initial value and kind of check
};

// The table of properties, each named once.
const std::vector<InstallerProperty>& InstallerProperties();

// Why a set of NAME=VALUE words was refused; Ok when it was not.
enum class PropertyProblem {
    Ok,
    NotNameValue, // a word without '='
    UnknownName,
    GivenTwice,
    BadCentralId,  // not 1 to 10 digits
    BadPort,       // not digits only, or outside 1..65535
    BadSwitch,     // not 0 or 1
    BadSenderList, // ALLOWEDSENDERS does not read (ParseSenderList); why says where
};

struct PropertyAssignment {
    const InstallerProperty* property;
    std::string value; // as it is to be written
};

struct ParsedProperties {
    PropertyProblem problem = PropertyProblem::Ok;
    std::string word; // the word at fault
    std::string why;  // BadSenderList: the entry at fault and what is wrong, code page 936
    std::vector<PropertyAssignment> given;
};

// Checks NAME=VALUE words (names in any case). An empty value means "not
// given": the installer passes every property, set or not, so a list once set
// is taken back to "any sender" with ALLOWEDSENDERS=0.0.0.0/0. Nothing is
// accepted unless every word is.
ParsedProperties ParseInstallerProperties(const std::vector<std::string>& words);

// Whether a port given to the installer may be written: 1 to 5 digits naming
// 1..65535. Stricter than the reading of a stored port (ParsePortSetting), so
// a value the installer takes is one every reader takes.
bool IsPortPropertyValue(const std::string& text);

struct ConfigWrite {
    const char* section;
    const char* key;
    std::string value;
};

// What to write: every given value, and the initial value of each key the file
// does not hold (current returns "" for a missing key). Keys already in the
// file that were not given stay as they are, so an upgrade without properties
// keeps the admin's file.
std::vector<ConfigWrite>
PlanConfigWrites(const std::vector<PropertyAssignment>& given,
                 const std::function<std::string(const char* section, const char* key)>& current);

} // namespace tolvane
