// Settings files and what the Windows profile functions make of them, as
// measured with Wine's GetPrivateProfileStringA and WritePrivateProfileStringA
// in code page 936. The native tests hold IniFile to this table; the Windows
// tests hold Wine to it, so both agents read and write Config.ini alike.
// Portable: no <windows.h> here.
#pragma once

#include <string_view>

namespace testing_support {

struct IniReadCase {
    const char* name;
    std::string_view text; // the whole file
    const char* section;
    const char* key;
    const char* expected; // empty also for a missing section or key
};

// clang-format off
inline constexpr IniReadCase kIniReadCases[] = {
    {"crlf", "[SYSTEM]\r\nCentralID=12345\r\nEnable=1\r\n", "SYSTEM", "CentralID", "12345"},
    {"lf", "[SYSTEM]\nCentralID=12345\nEnable=1\n", "SYSTEM", "Enable", "1"},
    {"mixed line ends", "[COMM]\nMulticastRecvPort=8001\r\n[SYSTEM]\r\nEnable=1\n", "SYSTEM", "Enable", "1"},
    {"no line end at the end", "[SYSTEM]\r\nCentralID=12345", "SYSTEM", "CentralID", "12345"},
    {"blanks around everything", "  [SYSTEM]  \r\n  CentralID  =  12345  \r\n", "SYSTEM", "CentralID", "12345"},
    {"tabs around the key", "[SYSTEM]\r\n\tCentralID\t=\t5\t\r\n", "SYSTEM", "CentralID", "5"},
    {"blanks inside the brackets", "[ SYSTEM ]\r\nCentralID=1\r\n", "SYSTEM", "CentralID", "1"},
    {"text after the section", "[SYSTEM] ; the agent's own\r\nCentralID=1\r\n", "SYSTEM", "CentralID", "1"},
    {"a bracket missing", "[SYSTEM\r\nCentralID=1\r\n", "SYSTEM", "CentralID", ""},
    {"name up to the last bracket", "[SYS]TEM]\r\nA=1\r\n", "SYS]TEM", "A", "1"},
    {"section in another case", "[system]\r\ncentralid=7\r\n", "SYSTEM", "CentralID", "7"},
    {"blanks inside the value stay", "[SYSTEM]\r\nCentralID=hello  world\t\r\n", "SYSTEM", "CentralID", "hello  world"},
    {"blank inside a name", "[SYSTEM]\r\nCentral ID=1\r\n", "SYSTEM", "Central ID", "1"},
    {"equals sign in the value", "[SYSTEM]\r\nCentralID=a=b\r\n", "SYSTEM", "CentralID", "a=b"},
    {"no comment after a value", "[SYSTEM]\r\nCentralID=1 ; note\r\n", "SYSTEM", "CentralID", "1 ; note"},
    {"empty value", "[SYSTEM]\r\nCentralID=\r\nEnable=1\r\n", "SYSTEM", "CentralID", ""},
    {"key without equals sign", "[SYSTEM]\r\nCentralID\r\nEnable=1\r\n", "SYSTEM", "CentralID", ""},
    {"first of two keys", "[SYSTEM]\r\nCentralID=1\r\nCentralID=2\r\n", "SYSTEM", "CentralID", "1"},
    {"first of two keys in two cases", "[SYSTEM]\r\ncentralid=1\r\nCENTRALID=2\r\n", "SYSTEM", "CentralID", "1"},
    {"only the first of two sections", "[SYSTEM]\r\nA=1\r\n[SYSTEM]\r\nCentralID=2\r\n", "SYSTEM", "CentralID", ""},
    {"first of two sections", "[SYSTEM]\r\nCentralID=1\r\n[system]\r\nCentralID=2\r\n", "SYSTEM", "CentralID", "1"},
    {"key in another section", "[COMM]\r\nCentralID=1\r\n", "SYSTEM", "CentralID", ""},
    {"empty section before another", "[SYSTEM]\r\n[COMM]\r\nCentralID=1\r\n", "SYSTEM", "CentralID", ""},
    {"key before every section", "CentralID=9\r\n[SYSTEM]\r\nEnable=1\r\n", "SYSTEM", "CentralID", ""},
    {"missing key", "[SYSTEM]\r\nCentralID=1\r\n", "SYSTEM", "Enable", ""},
    {"empty file", "", "SYSTEM", "CentralID", ""},
    {"commented out key", "[SYSTEM]\r\n;CentralID=1\r\n", "SYSTEM", "CentralID", ""},
    {"commented out key before the key", "[SYSTEM]\r\n; CentralID=1\r\nCentralID=2\r\n", "SYSTEM", "CentralID", "2"},
    {"hash line before the key", "[SYSTEM]\r\n# the unit\r\nCentralID=3\r\n", "SYSTEM", "CentralID", "3"},
    {"hash before a key", "[SYSTEM]\r\n#CentralID=1\r\n", "SYSTEM", "CentralID", ""},
    {"commented out section", ";[SYSTEM]\r\nCentralID=3\r\n", "SYSTEM", "CentralID", ""},
    {"hash before a section", "#[SYSTEM]\r\nCentralID=3\r\n", "SYSTEM", "CentralID", ""},
    {"double quotes", "[SYSTEM]\r\nCentralID=\"12345\"\r\n", "SYSTEM", "CentralID", "12345"},
    {"single quotes", "[SYSTEM]\r\nCentralID='12345'\r\n", "SYSTEM", "CentralID", "12345"},
    {"quotes with blanks", "[SYSTEM]\r\nCentralID= \" 12 \" \r\n", "SYSTEM", "CentralID", " 12 "},
    {"empty quotes", "[SYSTEM]\r\nCentralID=\"\"\r\n", "SYSTEM", "CentralID", ""},
    {"opening quote only", "[SYSTEM]\r\nCentralID=\"12345\r\n", "SYSTEM", "CentralID", "\"12345"},
    {"closing quote only", "[SYSTEM]\r\nCentralID=12345\"\r\n", "SYSTEM", "CentralID", "12345\""},
    {"quote inside quotes", "[SYSTEM]\r\nCentralID=\"12\"345\"\r\n", "SYSTEM", "CentralID", "12\"345"},
    {"quotes that differ", "[SYSTEM]\r\nCentralID=\"12'\r\n", "SYSTEM", "CentralID", "\"12'"},
    {"one quote", "[SYSTEM]\r\nCentralID=\"\r\n", "SYSTEM", "CentralID", "\""},
    {"utf-8 mark", "\xEF\xBB\xBF[SYSTEM]\r\nCentralID=4\r\n", "SYSTEM", "CentralID", "4"},
    // 中控
    {"cp936 value", "[SYSTEM]\r\nCentralID=\xD6\xD0\xBF\xD8\r\n", "SYSTEM", "CentralID", "\xD6\xD0\xBF\xD8"},
    // [中控] 名=中 控
    {"cp936 names", "[\xD6\xD0\xBF\xD8]\r\n\xC3\xFB=\xD6\xD0 \xBF\xD8\r\n", "\xD6\xD0\xBF\xD8", "\xC3\xFB", "\xD6\xD0 \xBF\xD8"},
    // A double-byte character whose second byte is 'A' is not one whose second byte is 'a'.
    {"cp936 second byte is no letter", "[SYSTEM]\r\n\xD6\x41=1\r\n", "SYSTEM", "\xD6\x61", ""},
    // ... nor is its second byte ']' the end of a section's name.
    {"cp936 second byte is no bracket", "[\x81\x5D]\r\nA=1\r\n", "\x81\x5D", "A", "1"},
    {"cp936 second byte ends no section", "[SYSTEM]\r\n[\x81\x5D\r\nCentralID=1\r\n", "SYSTEM", "CentralID", "1"},
};
// clang-format on

struct IniWriteCase {
    const char* name;
    std::string_view before; // the whole file; empty: no file
    const char* section;
    const char* key;
    const char* value;
    std::string_view after;
    // Wine rewrites the whole file (CR LF, no blank lines, names trimmed),
    // where Windows and IniFile keep every other byte. Where this is false,
    // Wine's file only reads the same as after.
    bool wineWritesTheSameBytes;
};

// clang-format off
inline constexpr IniWriteCase kIniWriteCases[] = {
    {"new key at the end of its section", "[SYSTEM]\r\nCentralID=1\r\nEnable=1\r\n", "SYSTEM", "CentralIP", "10.0.0.1",
     "[SYSTEM]\r\nCentralID=1\r\nEnable=1\r\nCentralIP=10.0.0.1\r\n", true},
    {"new key before the next section", "[SYSTEM]\r\nA=1\r\n[COMM]\r\nP=1", "SYSTEM", "Q", "3",
     "[SYSTEM]\r\nA=1\r\nQ=3\r\n[COMM]\r\nP=1", false},
    {"new key after a last line without line end", "[SYSTEM]\r\nA=1\r\n[COMM]\r\nP=1", "COMM", "Q", "3",
     "[SYSTEM]\r\nA=1\r\n[COMM]\r\nP=1\r\nQ=3\r\n", true},
    {"new key in an empty last section", "[SYSTEM]", "SYSTEM", "Q", "3", "[SYSTEM]\r\nQ=3\r\n", true},
    {"key replaced", "[SYSTEM]\r\nCentralIP=1.1.1.1\r\nEnable=1\r\n", "SYSTEM", "CentralIP", "10.0.0.1",
     "[SYSTEM]\r\nCentralIP=10.0.0.1\r\nEnable=1\r\n", true},
    {"same value again", "[SYSTEM]\r\nCentralIP=10.0.0.1\r\n", "SYSTEM", "CentralIP", "10.0.0.1",
     "[SYSTEM]\r\nCentralIP=10.0.0.1\r\n", true},
    {"blanks of the key's line go", "[SYSTEM]\r\n  CentralIP  =  1.2.3.4  \r\nEnable=1\r\n", "SYSTEM", "CentralIP",
     "5.6.7.8", "[SYSTEM]\r\nCentralIP=5.6.7.8\r\nEnable=1\r\n", true},
    {"quoted value replaced", "[SYSTEM]\r\nCentralIP=\"1.1.1.1\"\r\n", "SYSTEM", "CentralIP", "10.0.0.1",
     "[SYSTEM]\r\nCentralIP=10.0.0.1\r\n", true},
    {"the key keeps its case", "[system]\r\ncentralip=1\r\n", "SYSTEM", "CentralIP", "10.0.0.1",
     "[system]\r\ncentralip=10.0.0.1\r\n", true},
    {"key without equals sign", "[SYSTEM]\r\nCentralIP\r\n", "SYSTEM", "CentralIP", "3",
     "[SYSTEM]\r\nCentralIP=3\r\n", true},
    {"empty value", "[SYSTEM]\r\nCentralID=1\r\n", "SYSTEM", "CentralIP", "",
     "[SYSTEM]\r\nCentralID=1\r\nCentralIP=\r\n", true},
    {"first of two keys", "[SYSTEM]\r\nCentralIP=1\r\nCentralIP=2\r\n", "SYSTEM", "CentralIP", "3",
     "[SYSTEM]\r\nCentralIP=3\r\nCentralIP=2\r\n", true},
    {"first of two sections", "[SYSTEM]\r\nA=1\r\n[SYSTEM]\r\nCentralIP=2\r\n", "SYSTEM", "CentralIP", "10.0.0.1",
     "[SYSTEM]\r\nA=1\r\nCentralIP=10.0.0.1\r\n[SYSTEM]\r\nCentralIP=2\r\n", true},
    {"after a commented out key", "[SYSTEM]\r\n;CentralIP=1\r\n", "SYSTEM", "CentralIP", "3",
     "[SYSTEM]\r\n;CentralIP=1\r\nCentralIP=3\r\n", true},
    {"new section at the end", "[SYSTEM]\r\nCentralID=1\r\n", "COMM", "MulticastRecvPort", "8001",
     "[SYSTEM]\r\nCentralID=1\r\n[COMM]\r\nMulticastRecvPort=8001\r\n", true},
    {"new section after keys of no section", "A=1\r\n", "SYSTEM", "Q", "3", "A=1\r\n[SYSTEM]\r\nQ=3\r\n", true},
    {"new file", "", "SYSTEM", "CentralIP", "10.0.0.1", "[SYSTEM]\r\nCentralIP=10.0.0.1\r\n", true},
    {"utf-8 mark kept", "\xEF\xBB\xBF[SYSTEM]\r\nA=1\r\n", "SYSTEM", "Q", "3",
     "\xEF\xBB\xBF[SYSTEM]\r\nA=1\r\nQ=3\r\n", true},
    // [中] A=中
    {"cp936 bytes kept", "[\xD6\xD0]\r\nA=\xD6\xD0\r\n[SYSTEM]\r\nCentralID=1\r\n", "SYSTEM", "CentralIP", "10.0.0.1",
     "[\xD6\xD0]\r\nA=\xD6\xD0\r\n[SYSTEM]\r\nCentralID=1\r\nCentralIP=10.0.0.1\r\n", true},
    // 名=中控
    {"cp936 key and value", "[SYSTEM]\r\nA=1\r\n", "SYSTEM", "\xC3\xFB", "\xD6\xD0\xBF\xD8",
     "[SYSTEM]\r\nA=1\r\n\xC3\xFB=\xD6\xD0\xBF\xD8\r\n", true},
    {"lf file stays lf", "[SYSTEM]\nCentralID=1\nEnable=1\n", "SYSTEM", "CentralIP", "10.0.0.1",
     "[SYSTEM]\nCentralID=1\nEnable=1\nCentralIP=10.0.0.1\n", false},
    {"lf key replaced", "[SYSTEM]\nCentralID=1\nCentralIP=1.1.1.1\n", "SYSTEM", "CentralIP", "10.0.0.1",
     "[SYSTEM]\nCentralID=1\nCentralIP=10.0.0.1\n", false},
    {"lf new section", "[SYSTEM]\nCentralID=1\n", "COMM", "MulticastRecvPort", "8001",
     "[SYSTEM]\nCentralID=1\n[COMM]\nMulticastRecvPort=8001\n", false},
    {"line end of the first line", "[SYSTEM]\nA=1\r\nB=1\n", "SYSTEM", "Q", "3", "[SYSTEM]\nA=1\r\nB=1\nQ=3\n", false},
    {"comments and blank lines kept", "; top\r\n\r\n[SYSTEM]\r\n; note\r\nCentralID=1\r\n\r\n; about COMM\r\n[COMM]\r\nP=1\r\n",
     "SYSTEM", "CentralIP", "10.0.0.1",
     "; top\r\n\r\n[SYSTEM]\r\n; note\r\nCentralID=1\r\n\r\n; about COMM\r\nCentralIP=10.0.0.1\r\n[COMM]\r\nP=1\r\n", false},
    {"new key before blank lines", "[SYSTEM]\r\nA=1\r\n\r\n[COMM]\r\nP=1\r\n", "SYSTEM", "CentralIP", "10.0.0.1",
     "[SYSTEM]\r\nA=1\r\nCentralIP=10.0.0.1\r\n\r\n[COMM]\r\nP=1\r\n", false},
    {"new section after blank lines", "[SYSTEM]\r\nA=1\r\n\r\n", "COMM", "Q", "3",
     "[SYSTEM]\r\nA=1\r\n\r\n[COMM]\r\nQ=3\r\n", false},
    {"other lines keep their blanks", "[ SYSTEM ] ; x\r\n  Enable = 1 \r\nCentralIP = 1 \r\n", "SYSTEM", "CentralIP", "2",
     "[ SYSTEM ] ; x\r\n  Enable = 1 \r\nCentralIP=2\r\n", false},
};
// clang-format on

} // namespace testing_support
