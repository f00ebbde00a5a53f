// The tray's autostart entry (/etc/xdg/autostart/tolvane-tray.desktop), the
// Linux counterpart of the Windows Run value: the desktop starts the tray at
// logon unless the entry says Hidden=true.
#pragma once

#include <string>

namespace tolvane {

// entry's text with Hidden=true in its [Desktop Entry] group when hidden,
// else with no Hidden key there; every other line stays as it is.
std::string WithHidden(const std::string& entry, bool hidden);

} // namespace tolvane
