// The overlapped message channel both ends of the service's pipe use, on a
// pipe of this process: whole messages only, an overlong one reported once
// and never read in pieces, a write that nobody reads given up in time, and a
// write that goes through while the same channel waits in a read.
#include "PipeChannel.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace tolvane;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kLongest = 40;

struct Pair {
    std::unique_ptr<PipeChannel> server;
    std::unique_ptr<PipeChannel> client;
};

// Both ends of a fresh message pipe, each as a channel.
Pair MakePair(const char* what, DWORD bufferBytes = 4096)
{
    static int made = 0;
    const std::string name = "\\\\.\\pipe\\TolvaneChannelTest-" + std::string(what) + "-" +
                             std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++made);
    UniqueFile server(::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, bufferBytes,
                                         bufferBytes, 0, nullptr));
    UniqueFile client(::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr));
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (client)
        ::SetNamedPipeHandleState(client.Get(), &mode, nullptr, nullptr);
    return {std::make_unique<PipeChannel>(std::move(server), kLongest),
            std::make_unique<PipeChannel>(std::move(client), kLongest)};
}

Bytes Message(std::size_t length, std::uint8_t fill)
{
    return Bytes(length, fill);
}

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

} // namespace

TEST(PipeChannel, ReadsWholeMessagesAndReportsAnOverlongOneOnceWithoutItsTail)
{
    Pair pair = MakePair("read");
    ASSERT_TRUE(pair.server->Valid() && pair.client->Valid()) << ::GetLastError();
    const struct {
        std::size_t length;
        PipeChannel::Received expected;
    } cases[] = {
        {1, PipeChannel::Received::Message},
        {kLongest, PipeChannel::Received::Message},
        {kLongest + 1, PipeChannel::Received::TooLong},     // one byte over: the read itself shows it
        {kLongest + 2, PipeChannel::Received::TooLong},     // a tail of one byte
        {3 * kLongest + 7, PipeChannel::Received::TooLong}, // a tail longer than a read
    };
    // Each way, and each case followed by a message of its own that must arrive whole.
    for (const bool toServer : {true, false}) {
        PipeChannel& writer = toServer ? *pair.client : *pair.server;
        PipeChannel& reader = toServer ? *pair.server : *pair.client;
        std::uint8_t fill = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (toServer ? "to the server, " : "to the client, ") << c.length);
            const Bytes sent = Message(c.length, ++fill);
            const Bytes marker = Message(3, 0xA0 + fill);
            ASSERT_TRUE(writer.Write(sent, 1000));
            ASSERT_TRUE(writer.Write(marker, 1000));
            Bytes got{0xEE};
            ASSERT_EQ(reader.Read(got), c.expected);
            if (c.expected == PipeChannel::Received::Message) {
                EXPECT_EQ(got, sent);
            }
            ASSERT_EQ(reader.Read(got), PipeChannel::Received::Message) << "the tail was read as a message";
            EXPECT_EQ(got, marker);
        }
    }
}

TEST(PipeChannel, AWriteNobodyReadsGivesUpAtItsTimeoutOrAtOnceWhenStopped)
{
    Pair pair = MakePair("silent", 64);
    ASSERT_TRUE(pair.server->Valid() && pair.client->Valid()) << ::GetLastError();
    const UniqueKernelHandle stop(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const Bytes message = Message(kLongest, 'x');
    constexpr DWORD kTimeoutMs = 400;

    // The client never reads: once its pipe is full a write waits, then gives up.
    long long took = 0;
    bool gaveUp = false;
    for (int i = 0; i < 10000 && !gaveUp; ++i) {
        const auto started = Clock::now();
        gaveUp = !pair.server->Write(message, kTimeoutMs, stop.Get());
        took = MillisecondsSince(started);
    }
    ASSERT_TRUE(gaveUp) << "every write went through to a client that never reads";
    EXPECT_GE(took, kTimeoutMs - 50);
    EXPECT_LT(took, kTimeoutMs + 1000);

    // Let go: the next write that has to wait ends at once.
    ::SetEvent(stop.Get());
    const auto started = Clock::now();
    bool stopped = false;
    for (int i = 0; i < 100 && !stopped; ++i)
        stopped = !pair.server->Write(message, 10000, stop.Get());
    EXPECT_TRUE(stopped);
    EXPECT_LT(MillisecondsSince(started), 2000);
}

TEST(PipeChannel, AWriteGoesThroughWhileTheSameChannelWaitsInARead)
{
    // The tray's link reads on one thread and answers on another.
    Pair pair = MakePair("both");
    ASSERT_TRUE(pair.server->Valid() && pair.client->Valid()) << ::GetLastError();
    PipeChannel::Received heard = PipeChannel::Received::Broken;
    Bytes got;
    std::thread reading([&] { heard = pair.client->Read(got); });
    ::Sleep(200); // the read is under way

    const Bytes answer = Message(12, 'a');
    EXPECT_TRUE(pair.client->Write(answer, 1000));
    Bytes atServer;
    ASSERT_EQ(pair.server->Read(atServer), PipeChannel::Received::Message);
    EXPECT_EQ(atServer, answer);

    const Bytes row = Message(20, 'r');
    ASSERT_TRUE(pair.server->Write(row, 1000));
    reading.join();
    EXPECT_EQ(heard, PipeChannel::Received::Message);
    EXPECT_EQ(got, row);
}

TEST(PipeChannel, AClosedOtherEndBreaksTheRead)
{
    Pair pair = MakePair("closed");
    ASSERT_TRUE(pair.server->Valid() && pair.client->Valid()) << ::GetLastError();
    PipeChannel::Received heard = PipeChannel::Received::Message;
    Bytes got;
    std::thread reading([&] { heard = pair.server->Read(got); });
    ::Sleep(200);
    pair.client.reset();
    reading.join();
    EXPECT_EQ(heard, PipeChannel::Received::Broken);
    EXPECT_FALSE(pair.server->Write(Message(4, 'z'), 1000));
}
