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

} // namespace tolvane
