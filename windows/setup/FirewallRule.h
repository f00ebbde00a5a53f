// The inbound Windows Firewall rule "Tolvane": UDP on the receive port, for
// this program only. Without it the firewall drops the unit's datagrams on a
// PC whose network is not trusted.
#pragma once

#include <windows.h>

namespace tolvane {

inline constexpr wchar_t kFirewallRuleName[] = L"Tolvane";

// Replaces every rule of that name by one for port and the running exe, in
// every profile. Needs administrator rights. S_OK when done.
HRESULT AddFirewallRule(int port);

// Removes every rule of that name; S_OK also when there was none.
HRESULT RemoveFirewallRule();

} // namespace tolvane
