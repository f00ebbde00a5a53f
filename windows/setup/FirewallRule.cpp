#include "FirewallRule.h"

#include "Bstr.h"
#include "ComApartment.h"
#include "ComPtr.h"
#include "ExePath.h"
#include "SystemFunction.h"

// The class and interface ids are defined here, not taken from a library.
#include <initguid.h>
#include <netfw.h>

#include <string>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// More rules of one name than this are not ours to clear one by one.
constexpr int kMaxRulesRemoved = 64;

// COM's own CoCreateInstance, from ole32 loaded when the switch runs.
HRESULT CreateInstance(REFCLSID type, REFIID iid, void** object)
{
    const auto create = SystemFunction<decltype(::CoCreateInstance)>("ole32.dll", "CoCreateInstance");
    if (create == nullptr)
        return HRESULT_FROM_WIN32(::GetLastError());
    return create(type, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

HRESULT OpenRules(ComPtr<INetFwRules>& rules)
{
    ComPtr<INetFwPolicy2> policy;
    HRESULT result = CreateInstance(CLSID_NetFwPolicy2, IID_INetFwPolicy2, policy.PutVoid());
    if (FAILED(result))
        return result;
    return policy->get_Rules(rules.Put());
}

// Removes the rules named kFirewallRuleName while the collection still finds one.
HRESULT RemoveRules(INetFwRules* rules)
{
    const Bstr name(kFirewallRuleName);
    if (!name)
        return E_OUTOFMEMORY;
    for (int i = 0; i < kMaxRulesRemoved; ++i) {
        ComPtr<INetFwRule> found;
        if (FAILED(rules->Item(name.Get(), found.Put())) || !found)
            return S_OK;
        const HRESULT result = rules->Remove(name.Get());
        if (FAILED(result))
            return result;
    }
    return S_OK;
}

// The rule an enumerator handed out, if it is one.
ComPtr<INetFwRule> RuleOf(VARIANT& item)
{
    ComPtr<INetFwRule> rule;
    IUnknown* unknown = item.vt == VT_DISPATCH ? item.pdispVal : item.vt == VT_UNKNOWN ? item.punkVal : nullptr;
    if (unknown != nullptr) {
        unknown->QueryInterface(IID_INetFwRule, rule.PutVoid());
        unknown->Release(); // the item's reference
    }
    item.vt = VT_EMPTY;
    return rule;
}

// The inbound block rules for program (compared without case), as the
// firewall makes them when a user dismisses its question. E_NOTIMPL when the
// rules cannot be listed at all (Wine).
HRESULT FindBlockRules(INetFwRules* rules, const std::wstring& program, std::vector<ComPtr<INetFwRule>>& found)
{
    ComPtr<IUnknown> list;
    HRESULT result = rules->get__NewEnum(list.Put());
    if (FAILED(result) || !list)
        return FAILED(result) ? result : E_POINTER;
    ComPtr<IEnumVARIANT> items;
    result = list->QueryInterface(IID_IEnumVARIANT, items.PutVoid());
    if (FAILED(result))
        return result;
    // Only gathered here: removing while listing would upset the list.
    for (;;) {
        VARIANT item{};
        item.vt = VT_EMPTY;
        ULONG fetched = 0;
        if (items->Next(1, &item, &fetched) != S_OK || fetched != 1)
            return S_OK;
        ComPtr<INetFwRule> rule = RuleOf(item);
        NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
        NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
        Bstr application;
        if (!rule || FAILED(rule->get_Direction(&direction)) || FAILED(rule->get_Action(&action)) ||
            FAILED(rule->get_ApplicationName(application.Put())) || application.Get() == nullptr)
            continue;
        if (direction == NET_FW_RULE_DIR_IN && action == NET_FW_ACTION_BLOCK &&
            ::lstrcmpiW(application.Get(), program.c_str()) == 0)
            found.push_back(std::move(rule));
    }
}

// A name no other rule has, so that removing by it takes this rule only.
HRESULT UniqueRuleName(std::wstring& name)
{
    const auto makeGuid = SystemFunction<decltype(::CoCreateGuid)>("ole32.dll", "CoCreateGuid");
    const auto toText = SystemFunction<decltype(::StringFromGUID2)>("ole32.dll", "StringFromGUID2");
    if (makeGuid == nullptr || toText == nullptr)
        return HRESULT_FROM_WIN32(::GetLastError());
    GUID guid{};
    const HRESULT result = makeGuid(&guid);
    if (FAILED(result))
        return result;
    wchar_t text[40] = L"";
    if (toText(guid, text, 40) == 0)
        return E_UNEXPECTED;
    name = std::wstring(kFirewallRuleName) + L" removing " + text;
    return S_OK;
}

// The rules the firewall makes for one program share one name across
// protocols and profiles, and Remove takes a name only: renamed first, the
// rule is the only one Remove can mean.
HRESULT RemoveRule(INetFwRules* rules, INetFwRule* rule)
{
    Bstr original;
    HRESULT result = rule->get_Name(original.Put());
    if (FAILED(result))
        return result;
    std::wstring name;
    result = UniqueRuleName(name);
    if (FAILED(result))
        return result;
    const Bstr unique(name.c_str());
    if (!unique)
        return E_OUTOFMEMORY;
    result = rule->put_Name(unique.Get());
    if (FAILED(result))
        return result;
    result = rules->Remove(unique.Get());
    // Left under the name the user knows it by.
    if (FAILED(result) && original)
        rule->put_Name(original.Get());
    return result;
}

} // namespace

HRESULT RemoveBlockRules(INetFwRules* rules, const std::wstring& program)
{
    std::vector<ComPtr<INetFwRule>> found;
    HRESULT result = FindBlockRules(rules, program, found);
    if (result == E_NOTIMPL)
        return S_OK; // nothing can be listed, so nothing is known to block
    if (FAILED(result) || found.empty())
        return result;
    for (const ComPtr<INetFwRule>& rule : found) {
        result = RemoveRule(rules, rule.Get());
        if (FAILED(result))
            return result;
    }
    // Removal by name is the collection's only way; whether it took the rule
    // meant is seen only by looking again.
    found.clear();
    result = FindBlockRules(rules, program, found);
    if (FAILED(result))
        return result;
    return found.empty() ? S_OK : kBlockRuleLeft;
}

bool FirewallRuleExists()
{
    const ComApartment com;
    if (FAILED(com.Result()))
        return false;
    ComPtr<INetFwRules> rules;
    if (FAILED(OpenRules(rules)))
        return false;
    const Bstr name(kFirewallRuleName);
    ComPtr<INetFwRule> found;
    return name && SUCCEEDED(rules->Item(name.Get(), found.Put())) && found;
}

HRESULT AddFirewallRule(int port)
{
    const std::wstring program = ModulePathW();
    if (program.empty())
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER); // a cut path would allow some other program

    const ComApartment com;
    if (FAILED(com.Result()))
        return com.Result();
    ComPtr<INetFwRules> rules;
    HRESULT result = OpenRules(rules);
    if (FAILED(result))
        return result;
    // A re-install replaces the rule instead of adding a second one.
    result = RemoveRules(rules.Get());
    if (FAILED(result))
        return result;
    result = RemoveBlockRules(rules.Get(), program);
    if (FAILED(result))
        return result;

    ComPtr<INetFwRule> rule;
    result = CreateInstance(CLSID_NetFwRule, IID_INetFwRule, rule.PutVoid());
    if (FAILED(result))
        return result;
    const Bstr name(kFirewallRuleName);
    // Widened by hand: std::to_wstring would link the wide printf, about 20 KB of the exe.
    const std::string digits = std::to_string(port);
    const Bstr ports(std::wstring(digits.begin(), digits.end()).c_str());
    const Bstr application(program.c_str());
    if (!name || !ports || !application)
        return E_OUTOFMEMORY;
    // The protocol comes before the ports: ports are refused for "any protocol".
    const HRESULT steps[] = {
        rule->put_Name(name.Get()),
        rule->put_Protocol(NET_FW_IP_PROTOCOL_UDP),
        rule->put_LocalPorts(ports.Get()),
        rule->put_ApplicationName(application.Get()),
        rule->put_Direction(NET_FW_RULE_DIR_IN),
        rule->put_Action(NET_FW_ACTION_ALLOW),
        rule->put_Profiles(NET_FW_PROFILE2_ALL),
        rule->put_Enabled(VARIANT_TRUE),
    };
    for (const HRESULT step : steps) {
        if (FAILED(step))
            return step;
    }
    return rules->Add(rule.Get());
}

HRESULT RemoveFirewallRule()
{
    const ComApartment com;
    if (FAILED(com.Result()))
        return com.Result();
    ComPtr<INetFwRules> rules;
    const HRESULT result = OpenRules(rules);
    if (FAILED(result))
        return result;
    return RemoveRules(rules.Get());
}

} // namespace tolvane
