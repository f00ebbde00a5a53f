// What tolvane-tray shows, without a display: the rows of the service's
// messages, the log texts it converts from code page 936, and the Windows
// tray's texts as the desktop takes them.
#include "TrayRows.h"
#include "TrayTexts.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvane;

namespace {

PipeMessage Message(PipeKind kind, std::string payload)
{
    return {kind, 0, std::move(payload)};
}

} // namespace

TEST(TrayRows, AFrameShowsAsReceivedHexAndATextAsItCame)
{
    struct Case {
        const char* name;
        PipeMessage message;
        LogDirection direction;
        std::string length;
        std::string content;
    };
    std::string utf8Full; // 512 bytes of three-byte characters and two ASCII bytes: no row cuts it
    while (utf8Full.size() + 3 <= kPipePayloadMax)
        utf8Full += "关";
    utf8Full.append(kPipePayloadMax - utf8Full.size(), '!');
    const Case cases[] = {
        {"frame", Message(PipeKind::LogFrame, std::string("\x24\x0A\x01", 3)), LogDirection::Received, "3",
         "24 0A 01 "},
        {"frame with zero bytes", Message(PipeKind::LogFrame, std::string("\0\xFF", 2)), LogDirection::Received, "2",
         "00 FF "},
        {"text", Message(PipeKind::LogText, "立即关闭计算机！"), LogDirection::None, "", "立即关闭计算机！"},
        {"text of the longest payload", Message(PipeKind::LogText, utf8Full), LogDirection::None, "", utf8Full},
    };
    for (const Case& c : cases) {
        const LogRowCells cells = RowOfMessage(c.message);
        EXPECT_EQ(cells.direction, c.direction) << c.name;
        EXPECT_EQ(cells.length, c.length) << c.name;
        EXPECT_EQ(cells.content, c.content) << c.name;
    }
}

TEST(TrayRows, LogTextsReadAsTheirChineseInUtf8)
{
    EXPECT_EQ(DroppedMessageRow(PipeFault::BadHeader), "已丢弃无效的管道消息（bad-header）");
    EXPECT_EQ(DroppedMessageRow(PipeFault::TooLong), "已丢弃无效的管道消息（too-long）");
    EXPECT_EQ(ServiceConnectedRow(), "已连接 Tolvane 服务，由服务接收中控的关机命令");
    // The reason comes as UTF-8 from the service and is not converted again.
    EXPECT_EQ(NotListeningText("端口 8001：地址已被占用"), "未在监听：端口 8001：地址已被占用");
    // A byte that is no code page 936 text shows as unknown; the rest stays.
    EXPECT_EQ(Utf8FromCp936("a\xFF\xFF"
                            "b"),
              "a??b");
    EXPECT_EQ(Utf8FromCp936("\xC1\xA2\xBC\xB4"), "立即");
}

TEST(TrayRows, TheTooltipSaysWhatTheServiceSaid)
{
    struct Case {
        const char* name;
        bool connected;
        bool stateKnown;
        bool listening;
        const char* reason;
        const char* tip;
    };
    const Case cases[] = {
        {"no service", false, false, false, "", "未连接 Tolvane 服务（tolvaned），每 2 秒重试 - 中控(12345)"},
        // A state left over from a service that went counts for nothing.
        {"no service, a state from before", false, true, true, "",
         "未连接 Tolvane 服务（tolvaned），每 2 秒重试 - 中控(12345)"},
        {"connected, nothing said yet", true, false, false, "", "已连接 Tolvane 服务 - 中控(12345)"},
        {"listening", true, true, true, "", "Tolvane 服务正在为本机监听 - 中控(12345)"},
        {"not listening", true, true, false, "端口 8001：地址已被占用", "未在监听：端口 8001：地址已被占用"},
    };
    for (const Case& c : cases) {
        ServiceState state;
        state.connected = c.connected;
        state.stateKnown = c.stateKnown;
        state.listening = c.listening;
        state.reason = c.reason;
        EXPECT_EQ(TrayTip(state, "12345"), c.tip) << c.name;
    }
    // No identity bound yet: the tip still reads, with empty brackets.
    ServiceState listening;
    listening.connected = listening.stateKnown = listening.listening = true;
    EXPECT_EQ(TrayTip(listening, ""), "Tolvane 服务正在为本机监听 - 中控()");
}

// The Windows texts come as the Windows tray's resources hold them; the
// padding of a Windows message box and the form of its file filter are made
// the desktop's.
TEST(TrayTexts, WindowsBoxTextsAndFiltersReadAsTheDesktopTakesThem)
{
    EXPECT_EQ(MessageBoxText(tray::kLogNothingToSave), "没有要保存的内容！");
    EXPECT_EQ(MessageBoxText(tray::kLogCreateFailed), "不能创建日志文件, 保存日志失败！");
    EXPECT_EQ(FileDialogFilter(tray::kLogSaveFilter), "文本文件(*.txt);;所有文件(*.*)");

    const struct {
        const char* windows;
        const char* desktop;
    } boxes[] = {
        {"", ""},
        {"\n\t\n", ""},
        {"关机", "关机"},
        {"\n第一行\n\n第二行\t\n", "第一行\n\n第二行"}, // the breaks inside stay
    };
    for (const auto& c : boxes)
        EXPECT_EQ(MessageBoxText(c.windows), c.desktop) << c.windows;

    const struct {
        const char* windows;
        const char* desktop;
    } filters[] = {
        {"", ""},
        {"文本文件(*.txt)|*.txt|", "文本文件(*.txt)"},
        {"文本文件(*.txt)|*.txt", "文本文件(*.txt)"},         // without the closing bar
        {"文本|*.txt|全部|*.*|", "文本 (*.txt);;全部 (*.*)"}, // names that do not show their pattern
        {"日志(*.log)|*.log|", "日志(*.log)"},
        {"只有名字", "只有名字"},
    };
    for (const auto& c : filters)
        EXPECT_EQ(FileDialogFilter(c.windows), c.desktop) << c.windows;
}
