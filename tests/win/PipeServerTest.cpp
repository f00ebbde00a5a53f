// The service's end of the pipe, driven from this process as a tray program
// would (it runs this same exe, so it counts as one): a name that another
// program holds is reported once and taken as soon as it is free, and the
// tail of a message too long for the reader never counts as a message.
// Each test has a pipe name of its own: a server lives as long as the process.
#include "LogTexts.h"
#include "PipeMessage.h"
#include "PipeSecurity.h"
#include "PipeServer.h"
#include "TestSupport.h"
#include "TextFormat.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace tolvane;
using testing_support::PumpUntil;

namespace {

// What the server told its owner; shared with the server's threads, which
// outlive the test.
struct Heard {
    std::mutex lock;
    std::vector<PipeMessage> messages;
    std::vector<std::string> drops;
    std::vector<DWORD> outages;
    int connects = 0;

    template <typename T> T Copy(const T& what)
    {
        std::lock_guard<std::mutex> guard(lock);
        return what;
    }
};

std::shared_ptr<Heard> StartServer(const std::string& name)
{
    auto heard = std::make_shared<Heard>();
    // Never freed: its listening thread runs until the process ends.
    auto* server = new CPipeServer(
        [heard](std::uint64_t, const PipeMessage& message) {
            std::lock_guard<std::mutex> guard(heard->lock);
            heard->messages.push_back(message);
        },
        [heard](const std::string& why) {
            std::lock_guard<std::mutex> guard(heard->lock);
            heard->drops.push_back(why);
        },
        [heard](std::uint64_t) {
            std::lock_guard<std::mutex> guard(heard->lock);
            ++heard->connects;
        },
        [heard](DWORD error) {
            std::lock_guard<std::mutex> guard(heard->lock);
            heard->outages.push_back(error);
        });
    EXPECT_TRUE(server->Start(name.c_str()));
    return heard;
}

std::string PipeName(const char* what)
{
    return "\\\\.\\pipe\\TolvaneTest-" + std::string(what) + "-" + std::to_string(::GetCurrentProcessId());
}

// Opens the pipe as a tray does, waiting for the server's instance.
UniqueFile Connect(const std::string& name)
{
    UniqueFile pipe;
    PumpUntil(
        [&] {
            pipe.Reset(::CreateFileA(name.c_str(), kPipeClientAccess, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            return pipe.Valid();
        },
        5000);
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (pipe)
        ::SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr);
    return pipe;
}

bool WriteMessage(HANDLE pipe, const std::vector<std::uint8_t>& bytes)
{
    DWORD written = 0;
    return ::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

} // namespace

TEST(PipeServer, ANameHeldByAnotherProgramIsReportedOnceAndTakenWhenFree)
{
    const std::string name = PipeName("squat");
    // The squatter's pipe admits one instance: Wine refuses the service's
    // then, as Windows refuses a "first" instance of a pipe that exists.
    UniqueFile squatter(::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                           1, 512, 512, 0, nullptr));
    ASSERT_TRUE(squatter.Valid()) << ::GetLastError();

    const auto heard = StartServer(name);
    ASSERT_TRUE(PumpUntil([&] { return !heard->Copy(heard->outages).empty(); }, 5000)) << "no report of the outage";
    // The server keeps trying, once a second, and says so only once.
    ::Sleep(3000);
    std::vector<DWORD> outages = heard->Copy(heard->outages);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_NE(outages[0], static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(heard->Copy(heard->connects), 0);

    squatter.Reset();
    ASSERT_TRUE(PumpUntil([&] { return heard->Copy(heard->outages).size() == 2; }, 5000)) << "the pipe was not taken";
    outages = heard->Copy(heard->outages);
    EXPECT_EQ(outages[1], static_cast<DWORD>(ERROR_SUCCESS)) << "the end of the outage is reported as such";

    // And it is the server's now: a tray reaches it.
    const UniqueFile tray = Connect(name);
    ASSERT_TRUE(tray.Valid()) << ::GetLastError();
    EXPECT_TRUE(PumpUntil([&] { return heard->Copy(heard->connects) == 1; }, 5000));
    EXPECT_EQ(heard->Copy(heard->outages).size(), 2u);
}

TEST(PipeServer, AFreeNameIsTakenWithoutAReport)
{
    const auto heard = StartServer(PipeName("free"));
    const UniqueFile tray = Connect(PipeName("free"));
    ASSERT_TRUE(tray.Valid()) << ::GetLastError();
    EXPECT_TRUE(PumpUntil([&] { return heard->Copy(heard->connects) == 1; }, 5000));
    EXPECT_TRUE(heard->Copy(heard->outages).empty());
}

TEST(PipeServer, TheTailOfAnOverlongMessageIsNeverReadAsOne)
{
    const std::string name = PipeName("tail");
    const auto heard = StartServer(name);
    const UniqueFile tray = Connect(name);
    ASSERT_TRUE(tray.Valid()) << ::GetLastError();

    const std::vector<std::uint8_t> cancel = EncodePipeMessage({PipeKind::Cancelled, 7, {}});
    // The server reads at most one byte more than the longest message; these
    // end with a whole valid answer just past one or two such reads.
    const std::size_t read = kPipeMessageMax + 1;
    const std::size_t lengths[] = {read + cancel.size(), 2 * read + cancel.size(), 600};
    std::uint32_t marker = 100;
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> message(length - cancel.size(), 'x');
        message.insert(message.end(), cancel.begin(), cancel.end());
        ASSERT_TRUE(WriteMessage(tray.Get(), message)) << ::GetLastError();
        // A well-formed answer after it shows when the server has read past it.
        ++marker;
        ASSERT_TRUE(WriteMessage(tray.Get(), EncodePipeMessage({PipeKind::Confirmed, marker, {}})));
        ASSERT_TRUE(PumpUntil(
            [&] {
                const auto messages = heard->Copy(heard->messages);
                return !messages.empty() && messages.back().prompt == marker;
            },
            5000));
    }
    const std::vector<PipeMessage> messages = heard->Copy(heard->messages);
    ASSERT_EQ(messages.size(), 3u) << "a tail was read as a message of its own";
    for (const PipeMessage& message : messages)
        EXPECT_EQ(message.kind, PipeKind::Confirmed);
    const std::string tooLong = FormatText(kTextPipeMessageDropped, PipeFaultName(PipeFault::TooLong));
    EXPECT_EQ(heard->Copy(heard->drops), std::vector<std::string>(3, tooLong)) << "one drop per overlong message";
}
