// The texts tolvane-tray shows, in UTF-8 as the desktop takes them. Those the
// Windows tray shows too are its resource strings (resources/*.rc) byte for
// byte; the others say what only this tray has to say. Rows the service's
// log texts already have come from core/LogTexts.h (TrayRows.h converts).
#pragma once

namespace tolvane::tray {

// The countdown, as resources/shutdown.rc.
inline constexpr char kCountdownTitle[] = "系统提示";
inline constexpr char kCountdownMessage[] = "收到中控设备的关机命令，即将关闭计算机！";
inline constexpr char kShutdownButton[] = "关  机 (&Y)";
inline constexpr char kCancelButton[] = "取  消 (&N)";

// The tray menu and the About box, as resources/main.rc.
inline constexpr char kMenuAbout[] = "关于(&A)...";
inline constexpr char kMenuProperties[] = "属性(&P)...";
inline constexpr char kMenuLog[] = "日志(&L)...";
inline constexpr char kMenuExit[] = "退出(&X)";
inline constexpr char kExitCaption[] = "退出 Tolvane";
inline constexpr char kAboutCaption[] = "关于 Tolvane";
inline constexpr char kAboutPurpose[] = "响应中控设备关机命令的伺服程序";
inline constexpr char kOk[] = "确定";
inline constexpr char kTipService[] = "Tolvane 服务正在为本机监听 - 中控(%s)";

// The settings form, as resources/main.rc.
inline constexpr char kFormCaption[] = "配置 Tolvane";
inline constexpr char kFormEnable[] = "响应此中控设备的命令(&R)";
inline constexpr char kFormCentralId[] = "中控设备ID(&D): ";
inline constexpr char kFormCentralIp[] = "中控IP地址(&P): ";
inline constexpr char kFormAutoShutDown[] = "收到关机命令时不提示，直接关闭计算机(&S)";
inline constexpr char kFormAllowedSenders[] = "允许的中控地址(&L):";

// The log window, as resources/log.rc.
inline constexpr char kLogCaption[] = "日志";
inline constexpr char kLogColumnTime[] = "时间";
inline constexpr char kLogColumnDirection[] = "方向";
inline constexpr char kLogColumnLength[] = "长度";
inline constexpr char kLogColumnContent[] = "内容";
inline constexpr char kLogReceived[] = "接收";
inline constexpr char kLogSent[] = "发送";
inline constexpr char kLogClear[] = "清除";
inline constexpr char kLogSaveAs[] = "另存为...";
inline constexpr char kLogCancel[] = "取消";
inline constexpr char kLogSaveCaption[] = "保存日志";
inline constexpr char kLogNothingToSave[] = "没有要保存的内容！";
inline constexpr char kLogCreateFailed[] = "不能创建日志文件, 保存日志失败！";
inline constexpr char kLogFilterText[] = "文本文件(*.txt)";
inline constexpr char kLogFilterAll[] = "所有文件(*.*)";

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
