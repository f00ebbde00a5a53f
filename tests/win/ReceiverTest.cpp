// The receiver on real sockets. These tests send datagrams and join the
// multicast group, so they run only inside a private network namespace with
// multicast routed over loopback; elsewhere they are skipped.
#include "FrameBuilder.h"
#include "LogEntry.h"
#include "SurveyMessage.h"
#include "TestSupport.h"
#include "UdpSocketClient.h"

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

using namespace tolvane;
using testing_support::Address;
using testing_support::ConfigFile;
using testing_support::Frame;
using testing_support::Gbk;
using testing_support::LogRecorder;
using testing_support::PumpUntil;

namespace {

// True when no interface but loopback is up: nothing sent here can leave the machine.
bool OnlyLoopbackIsUp()
{
    // Room for the whole adapter list in one call. A longer list makes the call fail, which the
    // next check treats like every other error.
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    // A failed query counts as "not isolated": the tests are then skipped rather than run on a
    // network nobody has looked at.
    if (::GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, adapters, &size) != ERROR_SUCCESS)
        return false;
    // An adapter that is down does not matter, and loopback is told by its interface type, not by
    // its name. An empty list also passes.
    for (auto* a = adapters; a != nullptr; a = a->Next)
        if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK && a->OperStatus == IfOperStatusUp)
            return false;
    return true;
}

// One call of HandleFrame. The bytes are copied because the pointer belongs to the caller and is
// good only during the call.
struct Handled {
    DWORD sender;
    std::string data;
    std::size_t logEntriesBefore; // log rows that existed when HandleFrame was called
};

// The program's receiver, watched through the virtual HandleFrame it calls.
class WatchedReceiver : public CUdpSocketClient {
public:
    WatchedReceiver(HWND hWndLog, const LogRecorder* log) : CUdpSocketClient(hWndLog), m_log(log) {}

    // Runs on the receiver's thread while the test reads from its own, so m_lock guards the list.
    int HandleFrame(DWORD sender, const BYTE* data, int length) override
    {
        {
            // The record is finished and the lock released before the base class goes to work. A
            // test that has seen a frame's log rows can therefore rely on finding the frame in
            // HandledFrames, and a reader never waits for the base class.
            std::lock_guard<std::mutex> lock(m_lock);
            m_handled.push_back({sender,
                                 std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)),
                                 m_log != nullptr ? m_log->Count() : 0});
        }
        return CUdpSocketClient::HandleFrame(sender, data, length);
    }

    std::vector<Handled> HandledFrames() const
    {
        // Returns a copy, so the caller can walk it while the receiver's thread appends more.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_handled;
    }
    // The class name is needed: an unqualified Socket() would call this method again without end.
    SOCKET Socket() const { return CUdpSocketClient::Socket(); }
    HANDLE Thread() const { return m_hThread; }
    DWORD ThreadId() const { return m_dwThreadId; }

private:
    // Not owned, and null for a receiver without a log; logEntriesBefore is then 0.
    const LogRecorder* m_log;
    mutable std::mutex m_lock;
    std::vector<Handled> m_handled;
};

// Each test listens on a port of its own: receivers are never stopped, as in
// the program, so the ones from earlier tests are still there.
unsigned short NextPort()
{
    // Static, so the numbers run on through all tests of one process: 47000, 47001 and so on.
    static unsigned short port = 47000;
    return port++;
}

// A test writes Config.ini with Configure, then starts a receiver, then sends. The port is read
// from the file, so a receiver started before Configure would not find the test's port.
class Receiver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves SetUp at once and the test body does not run, but TearDown still
        // does. It must cope with a fixture that has no socket and no receivers.
        if (!OnlyLoopbackIsUp())
            GTEST_SKIP() << "needs a private network namespace with only loopback up";
        WSADATA data;
        ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
        m_sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_NE(m_sender, INVALID_SOCKET);
        // One hop: a multicast datagram from this socket is not passed on by a router.
        const DWORD hops = 1;
        ::setsockopt(m_sender, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&hops), sizeof hops);
    }
    void TearDown() override
    {
        // Receivers are never stopped, as in the program; a finished test's
        // stand by, or they would follow the next test's port in Config.ini.
        for (WatchedReceiver* receiver : m_receivers)
            receiver->SetStandBy(true);
        // Standing by takes effect on the receiver's own thread, so its socket closes some time
        // after the call. All receivers are told first and waited for afterwards, which lets the
        // waits overlap. Running into the 3 seconds is not counted as a failure.
        for (WatchedReceiver* receiver : m_receivers)
            PumpUntil([receiver] { return receiver->Socket() == INVALID_SOCKET; }, 3000);
        // INVALID_SOCKET here means that SetUp made no sender, as in a skipped test, so there is
        // no socket to close.
        if (m_sender != INVALID_SOCKET) {
            ::closesocket(m_sender);
            ::WSACleanup();
        }
    }

    void Configure(unsigned short port, const char* extra = "")
    {
        // Enable=0 with CentralID=12345 makes a well-formed frame for 12345 end in the "not
        // selected" verdict instead of being obeyed. The extra text follows the [COMM] section: a
        // bare key lands in that section, while text that begins with its own header, such as
        // [SURVEY], opens another.
        m_config.Write("[SYSTEM]\r\nCentralID=12345\r\nEnable=0\r\n[COMM]\r\nMulticastRecvPort=" +
                       std::to_string(port) + "\r\n" + extra);
    }

    // Stays for the life of the process, as the program's does.
    WatchedReceiver* StartReceiver(const LogRecorder* log)
    {
        // Registered before Start, so that TearDown reaches the receiver even when Start fails.
        auto* receiver = Kept(new WatchedReceiver(log != nullptr ? log->Hwnd() : nullptr, log));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(receiver->Start());
        return receiver;
    }

    // A receiver made here, to stand by once the test ends.
    template <class R> R* Kept(R* receiver)
    {
        // The list holds plain pointers and deletes nothing. R must derive from WatchedReceiver;
        // the caller gets its own type back, not the base.
        m_receivers.push_back(receiver);
        return receiver;
    }

    void Send(const char* address, unsigned short port, const std::vector<std::uint8_t>& data)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = ::htons(port);
        ::inet_pton(AF_INET, address, &to.sin_addr);
        const int sent = ::sendto(m_sender, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()),
                                  0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // A failed ASSERT leaves only this helper. The test goes on and usually fails again at its
        // next wait.
        ASSERT_EQ(sent, static_cast<int>(data.size())) << "to " << address << ": error " << ::WSAGetLastError();
    }

    ConfigFile m_config;
    SOCKET m_sender = INVALID_SOCKET;
    std::vector<WatchedReceiver*> m_receivers;
};

} // namespace

TEST_F(Receiver, EveryDatagramIsHandledThenLoggedAsAFrame)
{
    const unsigned short port = NextPort();
    Configure(port);
    LogRecorder log;
    WatchedReceiver* receiver = StartReceiver(&log);
    ASSERT_NE(receiver->Thread(), nullptr);
    EXPECT_NE(receiver->ThreadId(), 0u);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> datagram;
        const char* verdict; // UTF-8
    };
    // The four cases reach three different verdicts: 12345 is the configured ID but not enabled, 9
    // bytes are too few for a frame, and 54321 is another ID. The 1024 bytes here and the 1025 in
    // the next test are the two sides of the size limit.
    const Case cases[] = {
        {"smallest frame", Frame("12345"), "未选中\"响应此中控设备的命令\"！"},
        {"600 bytes, handled whole, logged up to 512", Frame("12345", {.length = 600}),
         "未选中\"响应此中控设备的命令\"！"},
        {"cut frame", Frame("12345", {.length = 9}), "数据长度不足(9字节)，不是完整的命令帧！"},
        {"largest the buffer holds", Frame("54321", {.length = 1024}), "中控的ID不匹配！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Log and receiver serve all cases, so each case counts from where the one before it
        // ended.
        const std::size_t handledBefore = receiver->HandledFrames().size();
        const std::size_t logBefore = log.Count();
        Send("127.0.0.1", port, c.datagram);
        // Two rows per datagram, the verdict and the bytes. The wait takes more than two as well,
        // so that a surplus row fails the exact check below instead of timing out here.
        ASSERT_TRUE(PumpUntil([&] { return log.Count() >= logBefore + 2; }, 5000));

        const auto handled = receiver->HandledFrames();
        ASSERT_EQ(handled.size(), handledBefore + 1);
        EXPECT_EQ(handled.back().data, std::string(c.datagram.begin(), c.datagram.end()));
        EXPECT_EQ(handled.back().sender, Address(127, 0, 0, 1)) << "network byte order";
        EXPECT_EQ(handled.back().logEntriesBefore, logBefore) << "handled before anything is logged";

        const auto entries = log.Entries();
        // Must hold before the indexing below, which reads the two rows this case added.
        ASSERT_EQ(entries.size(), logBefore + 2);
        EXPECT_EQ(entries[logBefore].data, Gbk(c.verdict));
        EXPECT_EQ(LogParamFlags(entries[logBefore].packed), 0u);
        const std::size_t shown = std::min<std::size_t>(c.datagram.size(), 512);
        const testing_support::LogRecord& row = entries[logBefore + 1];
        // The row's length sits in the low bits under a fixed upper part: the 600-byte frame is
        // cut to 512, which gives 0x11000200, and the 9-byte one gives 0x11000009.
        EXPECT_EQ(row.packed, 0x11000000u + shown);
        EXPECT_EQ(row.data, std::string(c.datagram.begin(), c.datagram.begin() + static_cast<std::ptrdiff_t>(shown)));
    }
}

TEST_F(Receiver, DatagramLargerThanTheBufferIsNeitherHandledNorLogged)
{
    const unsigned short port = NextPort();
    Configure(port);
    LogRecorder log;
    WatchedReceiver* receiver = StartReceiver(&log);

    // Both are over the 1024 bytes of the buffer, by 76 and by 1, so the second one tests the
    // exact edge.
    Send("127.0.0.1", port, Frame("12345", {.length = 1100}));
    Send("127.0.0.1", port, Frame("12345", {.length = 1025}));
    // Sent last through the same socket, so once its rows are there the two large datagrams have
    // had their turn. The bad checksum gives it a verdict of its own, which a large frame with a
    // good checksum would not produce.
    const std::vector<std::uint8_t> marker = Frame("99", {.badChecksum = true});
    Send("127.0.0.1", port, marker);
    ASSERT_TRUE(PumpUntil([&] { return log.Count() >= 2; }, 5000));
    PumpUntil([] { return false; }, 200); // anything else would have arrived by now

    const auto handled = receiver->HandledFrames();
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].data, std::string(marker.begin(), marker.end()));
    const auto entries = log.Entries();
    // Exactly the marker's two rows; a cut-off large datagram would have added its own.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].data, Gbk("数据校验和出错！"));
    EXPECT_EQ(entries[1].packed, 0x11000000u + marker.size());
}

TEST_F(Receiver, JoinsTheFixedGroupAndSharesThePort)
{
    const unsigned short port = NextPort();
    Configure(port, "MulticastAddress=239.1.1.1\r\n"); // does not move the group
    LogRecorder firstLog;
    LogRecorder secondLog;
    WatchedReceiver* first = StartReceiver(&firstLog);
    WatchedReceiver* second = StartReceiver(&secondLog); // SO_REUSEADDR: both bind

    const std::vector<std::uint8_t> frame = Frame("12345");
    // Multicast, because each socket that has joined the group gets its own copy; a unicast
    // datagram to a shared port would reach just one of the two. The address differs from the one
    // in Config.ini, so arrival also shows that the setting is not used.
    Send("231.10.5.84", port, frame);
    ASSERT_TRUE(PumpUntil([&] { return firstLog.Count() >= 2 && secondLog.Count() >= 2; }, 5000))
        << "multicast needs: ip route add 224.0.0.0/4 dev lo";
    for (WatchedReceiver* receiver : {first, second}) {
        const auto handled = receiver->HandledFrames();
        ASSERT_EQ(handled.size(), 1u);
        EXPECT_EQ(handled[0].data, std::string(frame.begin(), frame.end()));
    }
}

TEST_F(Receiver, WithoutLogWindowFramesAreStillHandled)
{
    const unsigned short port = NextPort();
    Configure(port);
    WatchedReceiver* receiver = StartReceiver(nullptr);
    Send("127.0.0.1", port, Frame("12345"));
    // With no log there are no rows to wait for, so the wait is on the recorded frames.
    EXPECT_TRUE(PumpUntil([&] { return receiver->HandledFrames().size() == 1; }, 5000));
}

TEST_F(Receiver, ListensOnThePortTheSettingsNameAndOnNoOther)
{
    struct Case {
        std::string value;
        bool listens; // else: no socket, no thread, a row and the state say why
    };
    const unsigned short port = NextPort();
    // A good port number to hide in bad values. Were it 47005, " 047005x" would still give 47005
    // to a parser that skips blanks and stops at the first letter.
    const std::string another = std::to_string(NextPort());
    // The bad values are those a loose conversion would turn into some port: cut to 16 bits, 80010
    // becomes 14474 and -47005 becomes 18531. Port 0 would let the system pick one.
    const Case cases[] = {
        {std::to_string(port), true}, {" 0" + another + "x", false}, {"", false}, {"0", false}, {"80010", false},
        {"-" + another, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        m_config.Write("[COMM]\r\nMulticastRecvPort=" + c.value + "\r\n");
        LogRecorder log;
        // Made by hand, since StartReceiver expects Start to succeed.
        auto* receiver = Kept(new WatchedReceiver(log.Hwnd(), &log));
        EXPECT_EQ(receiver->Start(), c.listens);
        const CUdpSocket::ListenState state = receiver->GetListenState();
        EXPECT_EQ(state.listening, c.listens);
        if (c.listens) {
            sockaddr_in local{};
            int length = sizeof local;
            // Asks the system which port the socket really has, rather than trusting the
            // receiver's own account.
            ASSERT_EQ(::getsockname(receiver->Socket(), reinterpret_cast<sockaddr*>(&local), &length), 0);
            EXPECT_EQ(::ntohs(local.sin_port), port);
            EXPECT_EQ(log.Count(), 0u) << "nothing to report when all is well";
            continue;
        }
        EXPECT_EQ(receiver->Socket(), INVALID_SOCKET);
        EXPECT_EQ(receiver->Thread(), nullptr) << "no thread that could try some other port";
        const std::string prefix = Gbk("端口设置 MulticastRecvPort=\"");
        // Only the beginning is compared here; the row check below then ties the log to the
        // complete reason.
        EXPECT_EQ(state.reason.substr(0, prefix.size()), prefix);
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].data, Gbk("未在监听：") + state.reason);
    }
}

TEST_F(Receiver, AHeldPortIsReportedAndListenedOnOnceItIsFree)
{
    const unsigned short port = NextPort();
    Configure(port);
    // A socket without SO_REUSEADDR keeps the port to itself.
    SOCKET blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Zeroed, so the address is INADDR_ANY and the port is taken on all local addresses.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = ::htons(port);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);

    LogRecorder log;
    auto* receiver = Kept(new WatchedReceiver(log.Hwnd(), &log));
    EXPECT_FALSE(receiver->Start());
    // Start returns false here too, yet a thread is running, unlike with a bad port setting. False
    // means "not listening now", not "nothing was started".
    EXPECT_NE(receiver->Thread(), nullptr) << "the thread keeps trying";
    // Kept from before the port is freed, because the first log row is compared with this reason
    // later on.
    const CUdpSocket::ListenState state = receiver->GetListenState();
    EXPECT_FALSE(state.listening);
    // The cause named, then the system's text and code; Wine, like Windows,
    // answers WSAEACCES for a port held exclusively.
    const std::string prefix =
        Gbk("端口 ") + std::to_string(port) + Gbk("：另一个程序已占用此端口，且不与 Tolvane 共享（");
    EXPECT_EQ(state.reason.substr(0, prefix.size()), prefix);
    // Matches the start of a five-digit Winsock code, such as 10013 for WSAEACCES, without fixing
    // which one it is.
    EXPECT_NE(state.reason.find(" (100"), std::string::npos) << state.reason;

    ::closesocket(blocker);
    ASSERT_TRUE(PumpUntil([&] { return receiver->GetListenState().listening; }, 10000));
    const std::vector<std::uint8_t> frame = Frame("12345");
    // Sent to the group, which shows that a socket bound late has joined it as well.
    Send("231.10.5.84", port, frame);
    ASSERT_TRUE(PumpUntil([&] { return log.Count() >= 4; }, 5000));

    const auto entries = log.Entries();
    // One row for the failure, one for the recovery and two for the frame. Failed tries in between
    // must add none.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].data, Gbk("未在监听：") + state.reason);
    EXPECT_EQ(entries[1].data, Gbk("已恢复监听端口 ") + std::to_string(port) + Gbk("！"));
    EXPECT_EQ(entries[2].data, Gbk("未选中\"响应此中控设备的命令\"！"));
    EXPECT_EQ(entries[3].data, std::string(frame.begin(), frame.end()));
}

// The installer's switch moves the firewall rule to a new port at once: the
// running receiver moves too, at its next look at the interfaces. A value
// that is no port leaves it where it is, said once.
TEST_F(Receiver, FollowsAPortChangedWhileItRunsAndKeepsItsPortThroughAValueThatIsNoPort)
{
    const unsigned short port = NextPort();
    const unsigned short moved = NextPort();
    Configure(port);
    LogRecorder log;
    WatchedReceiver* receiver = StartReceiver(&log);
    // Gives 0 while the receiver has no usable socket, as may happen during a move. NextPort never
    // starts at 0, so a wait on a port number simply tries again.
    auto boundPort = [receiver] {
        sockaddr_in local{};
        int length = sizeof local;
        if (::getsockname(receiver->Socket(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return 0;
        return static_cast<int>(::ntohs(local.sin_port));
    };
    // Counts equal texts instead of looking at positions, since rows for frames come in between.
    auto rowsOf = [&log](const std::string& text) {
        const auto entries = log.Entries();
        return std::count_if(entries.begin(), entries.end(),
                             [&](const testing_support::LogRecord& row) { return row.data == text; });
    };

    // A parser that stops at the first letter would read 80 from this and move the receiver there.
    m_config.Write("[SYSTEM]\r\nCentralID=12345\r\nEnable=0\r\n[COMM]\r\nMulticastRecvPort=80x1\r\n");
    const std::string kept =
        Gbk("端口设置 MulticastRecvPort=\"80x1\" 无效，应为 1 到 65535 的数字；继续监听端口 ") + std::to_string(port);
    ASSERT_TRUE(PumpUntil([&] { return rowsOf(kept) == 1; }, 5000));
    PumpUntil([] { return false; }, 3500); // another look at the interfaces
    // Still one after 3.5 seconds, longer than the 3 seconds between two looks: the same bad value
    // is not reported again.
    EXPECT_EQ(rowsOf(kept), 1);
    EXPECT_EQ(boundPort(), port);
    Send("231.10.5.84", port, Frame("12345"));
    EXPECT_TRUE(PumpUntil([&] { return receiver->HandledFrames().size() == 1; }, 5000));

    Configure(moved);
    ASSERT_TRUE(PumpUntil([&] { return boundPort() == moved; }, 5000));
    EXPECT_TRUE(receiver->GetListenState().listening);
    // Waited for on its own, because the row may arrive after the new port is already bound.
    EXPECT_TRUE(
        PumpUntil([&] { return rowsOf(Gbk("监听端口已改为 ") + std::to_string(moved) + Gbk("！")) == 1; }, 5000));
    // The old port goes first. Both frames hold the same bytes, so only the count tells them
    // apart: one from before the move plus one on the new port makes 2, and a third would have
    // come through the old port.
    Send("231.10.5.84", port, Frame("12345"));
    Send("231.10.5.84", moved, Frame("12345"));
    EXPECT_TRUE(PumpUntil([&] { return receiver->HandledFrames().size() == 2; }, 5000));
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(receiver->HandledFrames().size(), 2u) << "a frame on the old port was heard";
}

TEST_F(Receiver, AFloodIsHandledWholeAndTheRowsItCannotKeepAreCounted)
{
    const unsigned short port = NextPort();
    Configure(port);
    LogRecorder log;
    WatchedReceiver* receiver = StartReceiver(&log);

    // This thread sends without pumping: the log window is as busy as it can be.
    constexpr std::size_t kJunk = 2000;
    // The junk fails its checksum while the last frame is good, so the last frame's verdict cannot
    // be mistaken for one of the flood's.
    const std::vector<std::uint8_t> junk = Frame("12345", {.badChecksum = true});
    for (std::size_t i = 0; i < kJunk; ++i)
        Send("127.0.0.1", port, junk);
    const std::vector<std::uint8_t> frame = Frame("12345");
    Send("127.0.0.1", port, frame);
    ASSERT_TRUE(PumpUntil([&] { return receiver->HandledFrames().size() == kJunk + 1; }, 20000))
        << "handled " << receiver->HandledFrames().size() << " of " << kJunk + 1;
    // Every row is accounted for: 2001 datagrams with two rows each make 4002, shown or counted as
    // left out.
    ASSERT_TRUE(PumpUntil([&] { return log.Count() + log.LeftOut() == 2 * (kJunk + 1); }, 5000))
        << log.Count() << " rows and " << log.LeftOut() << " left out";

    EXPECT_GT(log.LeftOut(), 0u) << "the queue is bounded";
    // The last datagram's rows, in order: its verdict, then its bytes.
    const auto entries = log.Entries();
    // The newest rows must survive although others were dropped, so the loss has to fall on
    // earlier ones.
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2].data, Gbk("未选中\"响应此中控设备的命令\"！"));
    EXPECT_EQ(entries.back().data, std::string(frame.begin(), frame.end()));
}

TEST_F(Receiver, ASurveyRequestIsAnsweredBeforeTheFrameChecksWithOneRow)
{
    const unsigned short port = NextPort();
    Configure(port);
    LogRecorder log;
    WatchedReceiver* receiver = StartReceiver(&log);
    // Limits recv to 2 seconds. The case without an answer depends on it, as recv would otherwise
    // block for good.
    const DWORD wait = 2000;
    ::setsockopt(m_sender, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);

    struct Case {
        const char* name;
        const char* extra; // appended to Config.ini
        bool answers;
    };
    const Case cases[] = {
        {"answering", "", true},
        {"Answer=0", "[SURVEY]\r\nAnswer=0\r\n", false},
    };
    // Becomes the first byte of each case's nonce, 1 and then 2, so that a late answer to one case
    // cannot pass for an answer to the other.
    std::uint8_t nonce = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten under a running receiver: Answer=0 has to take effect without a restart.
        Configure(port, c.extra);
        ::Sleep(1100); // past the once-a-second pause for this sender
        const std::size_t logBefore = log.Count();
        const SurveyNonce sent{++nonce, 2, 3, 4, 5, 6, 7, 8};
        const std::vector<std::uint8_t> request = EncodeSurveyRequest({sent, "12345"});
        Send("127.0.0.1", port, request);
        Send("127.0.0.1", port, request); // a copy: no second row, no second answer
        ASSERT_TRUE(PumpUntil([&] { return log.Count() >= logBefore + 1; }, 5000));

        std::uint8_t buffer[2048];
        // The answer goes to the address the request came from, so it is read from the sending
        // socket.
        const int got = ::recv(m_sender, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
        if (c.answers) {
            ASSERT_GT(got, 0) << "no answer: error " << ::WSAGetLastError();
            // An answer may not be longer than the request that caused it.
            EXPECT_LE(static_cast<std::size_t>(got), request.size());
            SurveyAnswer answer;
            ASSERT_TRUE(DecodeSurveyAnswer(buffer, static_cast<std::size_t>(got), answer));
            EXPECT_EQ(answer.nonce, sent);
            EXPECT_EQ(answer.platform, SurveyPlatform::Windows);
            EXPECT_EQ(answer.role, SurveyRole::Tray);
            EXPECT_EQ(answer.obey, SurveyObey::ConsentOff); // the test's Config.ini has Enable=0
            EXPECT_TRUE(answer.listening);
        } else {
            // Silence shows up as the receive time-out.
            EXPECT_EQ(got, SOCKET_ERROR);
        }
        // Leaves time for a row about the copy to turn up before the rows are counted.
        PumpUntil([] { return false; }, 300);
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), logBefore + 1) << "one row, no hex row";
        EXPECT_EQ(entries[logBefore].data, Gbk("收到 127.0.0.1 的查询"));
    }
    EXPECT_TRUE(receiver->HandledFrames().empty()) << "a request reached the frame checks";
}

// A receiver that wants the port to itself, as the service's does.
class ExclusiveReceiver : public WatchedReceiver {
public:
    using WatchedReceiver::WatchedReceiver;

protected:
    // The only difference from WatchedReceiver; recording and logging stay the same.
    bool ExclusivePort() const override { return true; }
};

// The service's receiver keeps the port to itself: a program that binds it
// later, sharing or not, gets nothing, and a shared receiver says who is in the way.
TEST_F(Receiver, AnExclusiveReceiverKeepsThePortFromEveryProgramAfterIt)
{
    const unsigned short port = NextPort();
    Configure(port);
    auto* exclusive = Kept(new ExclusiveReceiver(nullptr, nullptr));
    ASSERT_TRUE(exclusive->Start());

    SOCKET sharing = ::socket(AF_INET, SOCK_DGRAM, 0);
    const BOOL on = TRUE;
    ASSERT_EQ(::setsockopt(sharing, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on), 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = ::htons(port);
    // Refused although this socket asked to share: SO_REUSEADDR does not help against a holder
    // that wants the port alone.
    EXPECT_EQ(::bind(sharing, reinterpret_cast<const sockaddr*>(&local), sizeof local), SOCKET_ERROR);
    // Read before closesocket, which could replace the error code.
    EXPECT_EQ(::WSAGetLastError(), WSAEACCES);
    ::closesocket(sharing);

    LogRecorder log;
    auto* shared = Kept(new WatchedReceiver(log.Hwnd(), &log));
    EXPECT_FALSE(shared->Start());
    const std::string taken =
        Gbk("端口 ") + std::to_string(port) + Gbk("：另一个程序已占用此端口，且不与 Tolvane 共享（");
    EXPECT_EQ(shared->GetListenState().reason.substr(0, taken.size()), taken);

    // And it still receives.
    Send("127.0.0.1", port, Frame("12345"));
    EXPECT_TRUE(PumpUntil([&] { return exclusive->HandledFrames().size() == 1; }, 5000));
}

// A receiver that wants the port to itself but finds it shared (a tray
// program that has not stood by yet) listens shared rather than not at all,
// and takes the port for itself once the other has gone.
TEST_F(Receiver, AnExclusiveReceiverSharesForNowAndTakesThePortOnceItIsFree)
{
    const unsigned short port = NextPort();
    Configure(port);
    // Binds the port the way a sharing program would. A returned socket is the caller's to close;
    // INVALID_SOCKET means that the port could not be shared.
    auto bindSharing = [port] {
        SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        const BOOL on = TRUE;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = ::htons(port);
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0)
            return socket;
        ::closesocket(socket);
        return INVALID_SOCKET;
    };
    const SOCKET tray = bindSharing();
    ASSERT_NE(tray, INVALID_SOCKET);
    auto* exclusive = Kept(new ExclusiveReceiver(nullptr, nullptr));
    // Start succeeds although the port is not its alone, so a true result does not prove exclusive
    // use.
    EXPECT_TRUE(exclusive->Start()) << exclusive->GetListenState().reason;
    Send("127.0.0.1", port, Frame("12345"));
    EXPECT_TRUE(PumpUntil([&] { return exclusive->HandledFrames().size() == 1; }, 5000));

    ::closesocket(tray);
    // Within a refresh (3 s) the port is its alone.
    const bool taken = PumpUntil(
        [&] {
            // A bind that works means the port is still shared. The probe is closed at once, or it
            // would itself keep the receiver from taking the port.
            const SOCKET other = bindSharing();
            if (other == INVALID_SOCKET)
                return true;
            ::closesocket(other);
            return false;
        },
        8000);
    EXPECT_TRUE(taken);
    Send("127.0.0.1", port, Frame("12345"));
    // The second frame shows that the receiver still hears after it has taken the port for itself.
    EXPECT_TRUE(PumpUntil([&] { return exclusive->HandledFrames().size() == 2; }, 5000));
}
