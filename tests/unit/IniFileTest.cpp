// IniFile against the table of settings files the Windows profile functions
// were measured on (IniCases.h).
#include "IniCases.h"
#include "IniFile.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvane;
using testing_support::IniReadCase;
using testing_support::IniWriteCase;
using testing_support::kIniReadCases;
using testing_support::kIniWriteCases;

TEST(IniFile, ReadsEachFileAsTheProfileFunctionsDo)
{
    for (const IniReadCase& c : kIniReadCases)
        EXPECT_EQ(IniFile(std::string(c.text)).Get(c.section, c.key), c.expected) << c.name;
}

TEST(IniFile, WritesEachFileKeepingEveryOtherByte)
{
    for (const IniWriteCase& c : kIniWriteCases) {
        IniFile file{std::string(c.before)};
        file.Set(c.section, c.key, c.value);
        EXPECT_EQ(file.Text(), c.after) << c.name;
        EXPECT_EQ(file.Get(c.section, c.key), c.value) << c.name;
    }
}

// Whatever the file looks like, a key set is the key read back: Set and Get
// must pick the same section and the same line.
TEST(IniFile, ReadsBackWhatItSetInEveryFile)
{
    for (const IniReadCase& c : kIniReadCases) {
        IniFile file{std::string(c.text)};
        file.Set(c.section, c.key, "10.0.0.9");
        EXPECT_EQ(file.Get(c.section, c.key), "10.0.0.9") << c.name << "\n" << file.Text();
        const std::size_t size = file.Text().size();
        // The second write changes the line the first one made, one byte longer.
        file.Set(c.section, c.key, "10.0.0.10");
        EXPECT_EQ(file.Get(c.section, c.key), "10.0.0.10") << c.name << "\n" << file.Text();
        EXPECT_EQ(file.Text().size(), size + 1) << c.name << "\n" << file.Text();
    }
}
