// The texts tolvaned --configure prints, in UTF-8. Where the Windows
// /configure prints the same thing the words are the same (resources/setup.rc,
// resources/audit.rc; a test holds them together); the autostart lines name
// the desktop's autostart entry where Windows names its Run value.
#pragma once

namespace tolvane {

inline constexpr char kConfigureNotNameValue[] = "参数“%s”不是“名称=值”的形式。没有写入 %s。";
inline constexpr char kConfigureUnknownProperty[] =
    "未知的属性“%s”（可用：CENTRALID、PORT、ENABLE、AUTOSHUTDOWN、AUTOSTART、ALLOWEDSENDERS）。没有写入 %s。";
inline constexpr char kConfigureGivenTwice[] = "属性“%s”给出了不止一次。没有写入 %s。";
inline constexpr char kConfigureBadCentralId[] = "“%s”无效：CENTRALID 应为 1 到 10 位数字。没有写入 %s。";
inline constexpr char kConfigureBadPort[] = "“%s”无效：PORT 应为 1 到 65535 之间的数字。没有写入 %s。";
inline constexpr char kConfigureBadSwitch[] = "“%s”无效：ENABLE、AUTOSHUTDOWN、AUTOSTART 应为 0 或 1。没有写入 %s。";
// The word, what is wrong with the list (SenderListProblemText), the file.
inline constexpr char kConfigureBadSenders[] = "“%s”无效：%s。没有写入 %s。";
inline constexpr char kConfigureWriteFailed[] = "未能写入 %s：%s";
// The link, the file it names, the link's folder, the link again.
inline constexpr char kConfigureLinkOutside[] =
    "%s 是指向 %s 的符号链接：服务只能写入 %s 文件夹，设置将无法保存。请用文件替换该链接。没有写入 %s。";
inline constexpr char kConfigureDone[] = "设置文件 %s：%s";
inline constexpr char kConfigureNoChange[] = "没有更改";

// Linux's own: the entry, not a Run value.
inline constexpr char kConfigureAutostartOn[] = "已设置开机自动启动（自动启动项 %s）。";
inline constexpr char kConfigureAutostartOff[] = "已取消开机自动启动（自动启动项 %s 中的 Hidden=true）。";
inline constexpr char kConfigureAutostartMissing[] = "自动启动项 %s 不存在，没有更改。";
inline constexpr char kConfigureAutostartFailed[] = "未能更改开机自动启动项 %s：%s";

} // namespace tolvane
