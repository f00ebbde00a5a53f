// The texts tolvaned --configure prints, in UTF-8. Where the Windows
// /configure prints the same thing the words are made at build time from its
// resources (ConfigureRcTexts.txt names them); the autostart lines here are
// Linux's own: they name the desktop's autostart entry where Windows names
// its Run value.
#pragma once

#include "ConfigureRcTexts.h"

namespace tolvane {

// A link the service could not write through: the link, the file it names,
// the link's folder, the link again.
inline constexpr char kConfigureLinkOutside[] =
    "%s 是指向 %s 的符号链接：服务只能写入 %s 文件夹，设置将无法保存。请用文件替换该链接。没有写入 %s。";

inline constexpr char kConfigureAutostartOn[] = "已设置开机自动启动（自动启动项 %s）。";
inline constexpr char kConfigureAutostartOff[] = "已取消开机自动启动（自动启动项 %s 中的 Hidden=true）。";
inline constexpr char kConfigureAutostartMissing[] = "自动启动项 %s 不存在，没有更改。";
inline constexpr char kConfigureAutostartFailed[] = "未能更改开机自动启动项 %s：%s";

} // namespace tolvane
