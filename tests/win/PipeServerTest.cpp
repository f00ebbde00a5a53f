// The service's end of the pipe, driven from this process as a tray program
// would (it runs this same exe, so it counts as one): a name that another
// program holds is reported once per outage and taken as soon as it is free,
// whenever the service holds no instance, and the tail of a message too long
// for the reader never counts as a message.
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

std::shared_ptr<Heard> StartServer(const std::string& name, CPipeServer::PipeCreator createPipe = ::CreateNamedPipeA)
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
        },
        ::ProcessIdToSessionId, createPipe);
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

// Another program's pipe of that name, as many instances as it likes.
UniqueFile Squat(const std::string& name)
{
    return UniqueFile(::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                         PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr));
}

// Whether any instance of the pipe exists, listening or busy.
bool PipeExists(const char* name)
{
    return ::WaitNamedPipeA(name, 1) || ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

// The instances the server asks for, made as Windows makes them: one asked to
// be the first is refused while any instance of the name exists, which Wine
// allows. Shared with the server's thread, which outlives the test.
struct PipeMaker {
    std::mutex lock;
    std::vector<bool> firstAsked; // each call, in order
    // The next instance made gets a client that comes and goes before the
    // server waits on it, and another program takes the name before the
    // server makes the one after.
    bool visitNext = false;
    bool squatNext = false;
    UniqueFile squatter;
};

PipeMaker& Maker()
{
    static PipeMaker* maker = new PipeMaker;
    return *maker;
}

HANDLE WINAPI MakeInstance(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBytes,
                           DWORD inBytes, DWORD timeoutMs, LPSECURITY_ATTRIBUTES security)
{
    PipeMaker& maker = Maker();
    std::lock_guard<std::mutex> guard(maker.lock);
    const bool first = (openMode & FILE_FLAG_FIRST_PIPE_INSTANCE) != 0;
    maker.firstAsked.push_back(first);
    if (maker.squatNext) {
        maker.squatNext = false;
        maker.squatter = Squat(name);
        EXPECT_TRUE(maker.squatter.Valid()) << ::GetLastError();
    }
    if (first && PipeExists(name)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE pipe =
        ::CreateNamedPipeA(name, openMode, pipeMode, maxInstances, outBytes, inBytes, timeoutMs, security);
    if (pipe != INVALID_HANDLE_VALUE && maker.visitNext) {
        maker.visitNext = false;
        UniqueFile visitor(::CreateFileA(name, kPipeClientAccess, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(visitor.Valid()) << ::GetLastError();
        maker.squatNext = true;
    }
    return pipe;
}

std::vector<bool> FirstAsked()
{
    std::lock_guard<std::mutex> guard(Maker().lock);
    return Maker().firstAsked;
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

// The waiting instance closes with a client that is not kept; with no tray
// connected the service then holds none, and another program may take the
// name. Each such outage is told, once, and its end too; while a tray holds
// an instance the next one is made without asking to be the first, which
// Windows would refuse.
TEST(PipeServer, EveryInstanceMadeWhileNoneIsHeldMustBeTheFirst)
{
    const std::string name = PipeName("first");
    UniqueFile squatter = Squat(name);
    ASSERT_TRUE(squatter.Valid()) << ::GetLastError();
    const auto heard = StartServer(name, MakeInstance);
    ASSERT_TRUE(PumpUntil([&] { return heard->Copy(heard->outages).size() == 1; }, 5000));

    // Free again: the instance made then is visited and closed, and in that
    // moment another program takes the name.
    {
        std::lock_guard<std::mutex> guard(Maker().lock);
        Maker().visitNext = true;
    }
    squatter.Reset();
    ASSERT_TRUE(PumpUntil([&] { return heard->Copy(heard->outages).size() == 3; }, 5000))
        << "the second outage was not told";
    ::Sleep(2500); // retries, each refused, told no more
    EXPECT_EQ(heard->Copy(heard->outages),
              (std::vector<DWORD>{ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED}));

    {
        std::lock_guard<std::mutex> guard(Maker().lock);
        Maker().squatter.Reset();
    }
    ASSERT_TRUE(PumpUntil([&] { return heard->Copy(heard->outages).size() == 4; }, 5000));
    EXPECT_EQ(heard->Copy(heard->outages).back(), static_cast<DWORD>(ERROR_SUCCESS));
    const std::vector<bool> beforeTray = FirstAsked();
    EXPECT_EQ(beforeTray, std::vector<bool>(beforeTray.size(), true)) << "an instance made while none was held";

    const UniqueFile tray = Connect(name);
    ASSERT_TRUE(tray.Valid()) << ::GetLastError();
    ASSERT_TRUE(PumpUntil([&] { return FirstAsked().size() == beforeTray.size() + 1; }, 5000));
    EXPECT_FALSE(FirstAsked().back()) << "the instance made while a tray holds one";
    EXPECT_TRUE(PumpUntil([&] { return heard->Copy(heard->connects) == 1; }, 5000));
    EXPECT_EQ(heard->Copy(heard->outages).size(), 4u);
}
