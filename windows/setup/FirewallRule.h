// The inbound Windows Firewall rule "Tolvane": UDP on the receive port, for
// this program only. Without it the firewall drops the unit's datagrams on a
// PC whose network is not trusted.
#pragma once

#include <windows.h>

#include <string>

struct INetFwRules;

namespace tolvane {

inline constexpr wchar_t kFirewallRuleName[] = L"Tolvane";

// Replaces every rule of that name by one for port and the running exe, in
// every profile. Needs administrator rights. S_OK when done.
HRESULT AddFirewallRule(int port);

// Removes every rule of that name; S_OK also when there was none.
HRESULT RemoveFirewallRule();

// What RemoveBlockRules gives when a block rule for the program is still
// there after the firewall took every removal: the unit's frames stay blocked.
inline constexpr HRESULT kBlockRuleLeft = static_cast<HRESULT>(0x80040200); // FACILITY_ITF, our own code

// Removes the inbound block rules for program (compared without case), as
// the firewall makes them when a user dismisses its question: a block rule
// wins over the allow rule. S_OK also when there was none, or when the
// rules cannot be listed at all (Wine); kBlockRuleLeft when one is still
// there afterwards.
HRESULT RemoveBlockRules(INetFwRules* rules, const std::wstring& program);

// Whether a rule named kFirewallRuleName is there: /configure moves it to a
// new port only then.
bool FirewallRuleExists();

} // namespace tolvane
