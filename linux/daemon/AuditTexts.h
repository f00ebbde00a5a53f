// The audit trail's texts on Linux, UTF-8. Where the event is the same as on
// Windows the words are made at build time from the Windows resources
// (AuditRcTexts.txt names them); here are the Linux trail's own: the logind
// power-off, the journal, the tray socket.
#pragma once

#include "AuditRcTexts.h"

namespace tolvane {

// The power-off line: the logind call and the wall message it carries.
inline constexpr char kAuditPowerOff[] = "经 logind 关机（%s），通知：%s";
// The wall message every session sees: the unit's address.
inline constexpr char kWallMessage[] = "中控设备 %s 要求关闭计算机（Tolvane）";
// D-Bus error name and message.
inline constexpr char kAuditBusError[] = "%s：%s";
inline constexpr char kAuditFileFailed[] =
    "无法写入审计日志文件 %s（%s）。程序继续运行，记录暂存，可写入时补写；事件仍写入系统日志（journal）。";
// The tray socket could not be made; the path and the system's words.
inline constexpr char kAuditSocketFailed[] = "无法创建托盘程序的套接字 %s（%s），托盘程序无法显示关机倒计时";

// The service's STATUS= for systemctl status.
inline constexpr char kStatusListening[] = "正在监听：%s";
inline constexpr char kStatusNotListening[] = "未在监听：%s";

} // namespace tolvane
