// The audit trail's texts on Linux, UTF-8. Where the event is the same as on
// Windows the words are made at build time from the Windows resources
// (AuditRcTexts.txt names them); here are the Linux trail's own: the logind
// power-off, the journal, the tray socket.
#pragma once

#include "AuditRcTexts.h"

namespace tolvane {

// The power-off line: the logind call and the wall message it carries.
inline constexpr char kAuditPowerOff[] = "经 logind 关机（%s），通知：%s";
// The reason given to logind (its wall message, which for an immediate
// power-off shows in logind's journal line only): the sender's address.
inline constexpr char kWallMessage[] = "中控设备 %s 要求关闭计算机（Tolvane）";
// Config.ini is a link to this file in another folder, which the unit's
// sandbox keeps read-only.
inline constexpr char kSettingsLinkOutside[] = "是指向 %s 的符号链接，服务无法在该文件夹中写入；请用文件替换该链接";
// A client's /proc/PID/exe and the system's words: it cannot be asked.
inline constexpr char kTextTrayUnreadable[] = "无法读取 %s（%s），不能确认该程序是托盘程序：关机时它不会显示倒计时";
// D-Bus error name and message.
inline constexpr char kAuditBusError[] = "%s：%s";
inline constexpr char kAuditFileFailed[] =
    "无法写入审计日志文件 %s（%s）。程序继续运行，记录暂存，可写入时补写；事件仍写入系统日志（journal）。";
// logind did not answer whether a tray's session is the active one; what failed.
inline constexpr char kAuditSessionQueryFailed[] = "无法向 logind 查询托盘程序的会话（%s），无人可询问";
// What failed when logind said nothing in time: the seconds waited.
inline constexpr char kAuditLogindSilent[] = "logind 在 %u 秒内没有回答";
// The tray socket could not be made; the path and the system's words.
inline constexpr char kAuditSocketFailed[] = "无法创建托盘程序的套接字 %s（%s），托盘程序无法显示关机倒计时";

// The service's STATUS= for systemctl status.
inline constexpr char kStatusListening[] = "正在监听：%s";
inline constexpr char kStatusNotListening[] = "未在监听：%s";

// Wake-on-LAN under [SYSTEM] WakeOnLan=1: the interface's name.
inline constexpr char kWakeTurnedOn[] = "已在网络接口 %s 上开启网络唤醒（魔术包）";
inline constexpr char kWakeUnsupported[] = "网络接口 %s 不支持魔术包唤醒，WakeOnLan=1 对它不起作用";
// The interface's name and why: the service runs on.
inline constexpr char kWakeTurnOnFailed[] =
    "无法在网络接口 %s 上开启网络唤醒（%s）。服务照常运行，但关机后该网卡可能无法唤醒计算机。";
// Why, when the service lacks the right to change adapters.
inline constexpr char kWakeNoRight[] = "服务没有更改网卡设置的权限 CAP_NET_ADMIN";

} // namespace tolvane
