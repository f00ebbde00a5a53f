// What the tray shows for a message from the service, without Qt: the rows of
// its log window and the texts it takes from core/LogTexts.h, all UTF-8.
#pragma once

#include "LogRow.h"
#include "PipeMessage.h"

#include <string>

namespace tolvane {

// The cells of a LogText (UTF-8 as the service sends it) or a LogFrame (the
// datagram, as hex) row, as the Windows log window shows them.
LogRowCells RowOfMessage(const PipeMessage& message);

// The row for a message that failed its check: "已丢弃无效的管道消息（bad-header）".
std::string DroppedMessageRow(PipeFault fault);

// The tooltip of a service that does not listen: "未在监听：" and its reason.
std::string NotListeningText(const std::string& reason);

// "已连接 Tolvane 服务，由服务接收中控的关机命令".
std::string ServiceConnectedRow();

// What the tray knows of the service, for its tooltip.
struct ServiceState {
    bool connected = false;
    bool stateKnown = false; // the service has said whether it listens
    bool listening = false;
    std::string reason; // why it does not listen, UTF-8
};

// The tooltip: the service's listening state, with the bound identity where
// it matters; a service that does not listen says why before anything else.
std::string TrayTip(const ServiceState& state, const std::string& centralId);

// A Windows message box text without the line breaks and tabs that place it
// in the Windows box: "\n没有要保存的内容！\t\t\n" reads "没有要保存的内容！".
std::string MessageBoxText(const std::string& windowsText);

// A Windows file dialog filter ("文本文件(*.txt)|*.txt|所有文件(*.*)|*.*|") as
// the desktop's dialog takes it: "文本文件(*.txt);;所有文件(*.*)". A name that
// does not show its pattern gets it in brackets, which is where the desktop
// looks for it.
std::string FileDialogFilter(const std::string& windowsFilter);

} // namespace tolvane
