// The audit trail's own texts on Linux, UTF-8: the same words as the Windows
// resources (resources/audit.rc) where the event is the same, and the logind
// power-off's own.
#pragma once

namespace tolvane {

// 版本, file, cap: the start line.
inline constexpr char kAuditStarted[] = "版本 %s，审计日志文件 %s，上限 %s 字节";
// port, group: the listening line.
inline constexpr char kAuditListen[] = "端口 %s，组播组 %s";
// count appended to a coalesced refusal.
inline constexpr char kAuditRefusedCount[] = "%s（%s 次）";
inline constexpr char kAuditOtherSenders[] = "其他发送者";
// The power-off line: the logind call and the wall message it carries.
inline constexpr char kAuditPowerOff[] = "经 logind 关机（%s），通知：%s";
// The wall message every session sees: the unit's address.
inline constexpr char kWallMessage[] = "中控设备 %s 要求关闭计算机（Tolvane）";
// D-Bus error name and message.
inline constexpr char kAuditBusError[] = "%s：%s";
inline constexpr char kAuditFileFailed[] =
    "无法写入审计日志文件 %s（%s）。程序继续运行，记录暂存，可写入时补写；事件仍写入系统日志（journal）。";
// file, lines held and written, lines lost.
inline constexpr char kAuditFileRestored[] = "审计日志文件 %s 恢复写入：补写了暂存的 %s 行，丢失 %s 行。";
// Config.ini could not be read: the path and the system's words.
inline constexpr char kAuditSettingsReadFailed[] = "无法读取设置文件 %s（%s），沿用上次读取的设置";
// logind did not answer whether a tray's session is the active one; what failed.
inline constexpr char kAuditSessionQueryFailed[] = "无法向 logind 查询托盘程序的会话（%s），无人可询问";
// The tray socket could not be made; the path and the system's words.
inline constexpr char kAuditSocketFailed[] = "无法创建托盘程序的套接字 %s（%s），托盘程序无法显示关机倒计时";

// The service's STATUS= for systemctl status.
inline constexpr char kStatusListening[] = "正在监听：%s";
inline constexpr char kStatusNotListening[] = "未在监听：%s";

} // namespace tolvane
