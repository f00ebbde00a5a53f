// The service's pipe server as the receiver uses it: rows for every tray,
// a prompt for one. Clients that never read must neither hold up the sender
// nor keep rows from a tray that reads; a flood must not cost a tray its
// link. The clients are this test exe, so the server takes them for tray
// programs.
#include "PipeMessage.h"
#include "PipeSecurity.h"
#include "PipeServer.h"
#include "ResourceText.h"
#include "TextFormat.h"
#include "UniqueHandle.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

using Clock = std::chrono::steady_clock;

// The server lives as long as the process, like the service's; so do the
// ids of the clients it has seen connect.
struct Connections {
    std::mutex lock;
    std::vector<std::uint64_t> ids;

    std::size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return ids.size();
    }
};

Connections& Seen()
{
    static Connections seen;
    return seen;
}

// A name of this test's own: the pipe server tests beside it have theirs.
const std::string& QueuePipeName()
{
    static const std::string name = "\\\\.\\pipe\\TolvaneQueueTest-" + std::to_string(::GetCurrentProcessId());
    return name;
}

CPipeServer& Server()
{
    static CPipeServer* server = [] {
        auto* made = new CPipeServer([](std::uint64_t, const PipeMessage&) {}, [](const std::string&) {},
                                     [](std::uint64_t client) {
                                         std::lock_guard<std::mutex> guard(Seen().lock);
                                         Seen().ids.push_back(client);
                                     },
                                     [](DWORD) {});
        made->Start(QueuePipeName().c_str());
        return made;
    }();
    return *server;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        ::Sleep(10);
    }
    return true;
}

// A client of the pipe as a tray opens it, and the id the server gave it.
struct TestClient {
    UniqueFile pipe;
    std::uint64_t id = 0;
};

TestClient Connect()
{
    TestClient client;
    const std::size_t before = Seen().Count();
    WaitFor([&] {
        client.pipe.Reset(
            ::CreateFileA(QueuePipeName().c_str(), kPipeClientAccess, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        return client.pipe.Valid();
    });
    if (!client.pipe)
        return client;
    DWORD mode = PIPE_READMODE_MESSAGE;
    ::SetNamedPipeHandleState(client.pipe.Get(), &mode, nullptr, nullptr);
    if (WaitFor([&] { return Seen().Count() > before; })) {
        std::lock_guard<std::mutex> guard(Seen().lock);
        client.id = Seen().ids[before];
    }
    return client;
}

// What a reading tray got: each message as its kind and its number (the
// prompt's, or the row's text).
struct Reader {
    std::mutex lock;
    std::vector<std::string> got;
    std::atomic<bool> broken{false};

    void Run(HANDLE pipe)
    {
        std::uint8_t buffer[kPipeMessageMax + 1];
        for (;;) {
            DWORD bytes = 0;
            if (!::ReadFile(pipe, buffer, sizeof buffer, &bytes, nullptr)) {
                broken = true;
                return;
            }
            PipeMessage message;
            std::string seen = "bad";
            if (DecodePipeMessage(buffer, bytes, PipeReader::Tray, message) == PipeFault::None)
                seen =
                    message.kind == PipeKind::ShowPrompt ? "prompt " + std::to_string(message.prompt) : message.payload;
            std::lock_guard<std::mutex> guard(lock);
            got.push_back(seen);
        }
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return got.size();
    }
};

// Whether the server broke the client's end: a peek then fails.
bool Broken(HANDLE pipe)
{
    DWORD available = 0;
    return !::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr);
}

} // namespace

TEST(PipeServer, ClientsThatNeverReadAreLetGoAndHoldUpNeitherTheSenderNorAReader)
{
    CPipeServer& server = Server();
    std::vector<TestClient> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(Connect());
        ASSERT_NE(idle.back().id, 0u) << "client " << i << " did not connect";
    }
    TestClient tray = Connect();
    ASSERT_NE(tray.id, 0u);
    Reader reader;
    std::thread reading([&] { reader.Run(tray.pipe.Get()); });

    // Rows in steps that fit a queue, each taken in by the reading tray
    // before the next; now and then the prompt, to the reading tray alone,
    // in its place. The clients that do not read soon have their pipes full.
    const std::string padding(80, '.');
    const std::size_t total = 2000;
    const std::size_t step = CPipeServer::kQueueMessages - 10;
    std::vector<std::string> expected;
    Clock::duration sending{};
    for (std::size_t sent = 0; sent < total;) {
        const auto started = Clock::now();
        for (std::size_t i = 0; i < step; ++i, ++sent) {
            if (sent % 300 == 299) {
                const auto prompt = static_cast<std::uint32_t>(sent);
                EXPECT_TRUE(server.Send(tray.id, {PipeKind::ShowPrompt, prompt, {}}));
                expected.push_back("prompt " + std::to_string(prompt));
                continue;
            }
            const std::string row = std::to_string(sent) + padding;
            server.Broadcast({PipeKind::LogText, 0, row});
            expected.push_back(row);
        }
        sending += Clock::now() - started;
        ASSERT_TRUE(WaitFor([&] { return reader.Count() >= expected.size() || reader.broken; }))
            << "the reading tray got " << reader.Count() << " of " << expected.size();
    }

    // Every row and prompt, in the order sent, to the tray that reads.
    EXPECT_FALSE(reader.broken);
    EXPECT_TRUE(server.Connected(tray.id));
    {
        std::lock_guard<std::mutex> guard(reader.lock);
        EXPECT_EQ(reader.got, expected);
    }
    // The others were let go: forgotten at once, their pipes broken soon.
    for (const TestClient& client : idle) {
        EXPECT_FALSE(server.Connected(client.id));
        EXPECT_FALSE(server.Send(client.id, {PipeKind::LogText, 0, "late"}));
        EXPECT_TRUE(WaitFor([&] { return Broken(client.pipe.Get()); })) << "client " << client.id;
    }
    // Sending only queues. A sender that waited for the four clients that
    // do not read, however briefly each, would have spent seconds here.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(sending).count(), 2000);

    tray.pipe.Reset();
    reading.join();
    EXPECT_TRUE(WaitFor([&] { return !server.Connected(tray.id); }));
}

TEST(PipeServer, AFloodOfRowsReachesATrayAsTheRowsItTakesAndACountOfTheRest)
{
    CPipeServer& server = Server();
    TestClient tray = Connect();
    ASSERT_NE(tray.id, 0u);
    Reader reader;
    std::thread reading([&] { reader.Run(tray.pipe.Get()); });

    constexpr std::size_t kFlood = 1000;
    for (std::size_t row = 0; row < kFlood; ++row)
        server.Broadcast({PipeKind::LogText, 0, std::to_string(row)});

    // "N 条日志因队列已满被省略！": the count comes first.
    const std::string zero = FormatText(LoadText(IDS_LOG_LEFT_OUT).c_str(), 0u);
    const std::string countedTail = zero.substr(1);
    std::size_t shown = 0;
    std::size_t leftOut = 0;
    long last = -1;
    bool ordered = true;
    const auto tally = [&] {
        std::lock_guard<std::mutex> guard(reader.lock);
        shown = leftOut = 0;
        last = -1;
        for (const std::string& got : reader.got) {
            const std::size_t digits = got.find_first_not_of("0123456789");
            if (digits != std::string::npos && digits > 0 && got.substr(digits) == countedTail) {
                leftOut += std::strtoul(got.c_str(), nullptr, 10);
                continue;
            }
            const long row = std::strtol(got.c_str(), nullptr, 10);
            ordered = ordered && row > last;
            last = row;
            ++shown;
        }
        return shown + leftOut >= kFlood;
    };
    EXPECT_TRUE(WaitFor(tally)) << shown << " shown, " << leftOut << " counted";
    EXPECT_EQ(shown + leftOut, kFlood);
    EXPECT_TRUE(ordered);
    EXPECT_GE(shown, CPipeServer::kQueueMessages);
    EXPECT_GT(leftOut, 0u);
    // Still connected, and still getting rows.
    EXPECT_TRUE(server.Connected(tray.id));
    EXPECT_TRUE(server.Send(tray.id, {PipeKind::ShowPrompt, 7, {}}));
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(reader.lock);
        return !reader.got.empty() && reader.got.back() == "prompt 7";
    }));

    tray.pipe.Reset();
    reading.join();
}
