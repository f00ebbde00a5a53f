// The texts tolvane-tray shows, in UTF-8 as the desktop takes them. Those the
// Windows tray shows too are made at build time from its resources
// (TrayRcTexts.txt names them); here are those only this tray has to say.
// Rows the service's log texts already have come from core/LogTexts.h
// (TrayRows.h converts).
#pragma once

#include "TrayRcTexts.h"

namespace tolvane::tray {

// Only this tray: the service decides, and without a tray it powers off
// without a countdown. %1 is the bound unit's identity.
inline constexpr char kTipConnected[] = "已连接 Tolvane 服务 - 中控(%1)";
inline constexpr char kTipNoService[] = "未连接 Tolvane 服务（tolvaned），每 2 秒重试 - 中控(%1)";
inline constexpr char kExitQuestion[] =
    "要退出 Tolvane 托盘程序吗？\n\n退出后，本计算机收到中控的关机命令时将直接关闭，不再倒计时！";
inline constexpr char kExitButton[] = "退出";
inline constexpr char kAboutVersion[] = "Tolvane %1 版";
inline constexpr char kAboutFace[] = "tolvaned 服务在本会话中的界面";
inline constexpr char kFormAutoStart[] = "登录桌面时自动启动托盘程序(&O)";
inline constexpr char kFormPort[] = "组播端口: ";
inline constexpr char kFormAdminNote[] =
    "这些设置只有管理员可以更改：\nsudo tolvaned --configure CENTRALID=12345 ENABLE=1 AUTOSHUTDOWN=0\n"
    "或 sudo dpkg-reconfigure tolvane";
inline constexpr char kRowLinkBroken[] = "与 Tolvane 服务的连接已断开，每 2 秒重新连接一次";
inline constexpr char kRowPromptClosed[] =
    "与 Tolvane 服务的连接已断开，已关闭关机倒计时窗口（服务收不到应答时直接关闭计算机）";

} // namespace tolvane::tray
