#include "FileStamp.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

constexpr std::uint64_t kTick = 100;

FileStamp Stamp(std::uint64_t writeTime, std::uint64_t size, std::uint64_t index = 7)
{
    return FileStamp{true, writeTime, size, 1, index};
}

TEST(FileStampCheck, ReadsAtFirstAndAfterEveryChangeOnly)
{
    FileStampCheck check(kTick);
    EXPECT_TRUE(check.MustRead(Stamp(1000, 50)));
    check.Read(Stamp(1000, 50), 5000);
    EXPECT_FALSE(check.MustRead(Stamp(1000, 50)));

    struct Case {
        const char* what;
        FileStamp now;
    } cases[] = {
        {"written later", Stamp(5100, 50)},
        {"grew within the same tick", Stamp(1000, 51)},
        {"replaced by a file of the same time and size", Stamp(1000, 50, 8)},
        {"on another volume", FileStamp{true, 1000, 50, 2, 7}},
        {"deleted", FileStamp{}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(check.MustRead(c.now)) << c.what;
}

TEST(FileStampCheck, CopyReadWithinATickOfItsWriteIsNeverTrusted)
{
    // A second write in the write's own tick, of the same size, would leave
    // the stamp as it was: such a copy is read again until one settles.
    FileStampCheck check(kTick);
    check.Read(Stamp(1000, 50), 1099);
    EXPECT_TRUE(check.MustRead(Stamp(1000, 50)));
    check.Read(Stamp(1000, 50), 1100);
    EXPECT_FALSE(check.MustRead(Stamp(1000, 50)));

    // A clock behind the file's time settles nothing either.
    check.Read(Stamp(9000, 50), 5000);
    EXPECT_TRUE(check.MustRead(Stamp(9000, 50)));
}

TEST(FileStampCheck, MissingFileStaysMissingUntilMadeAndForgetReadsAgain)
{
    FileStampCheck check(kTick);
    check.Read(FileStamp{}, 5000);
    EXPECT_FALSE(check.MustRead(FileStamp{}));
    EXPECT_TRUE(check.MustRead(Stamp(5000, 0)));

    check.Read(Stamp(1000, 50), 5000);
    check.Forget();
    EXPECT_TRUE(check.MustRead(Stamp(1000, 50)));
}

} // namespace
} // namespace tolvane
