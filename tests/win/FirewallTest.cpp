// The firewall's rules as /firewall-add leaves them, through the same COM
// calls, on a stand-in rule set: Wine's firewall stores nothing and lists
// nothing.
#include "FirewallRule.h"
#include "SystemFunction.h"

#include <gtest/gtest.h>

#include <netfw.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

// Gives each caller a new BSTR, which the COM getters below hand over as their out value.
// SysAllocString is looked up at run time, so a failed lookup gives null, as a failed allocation
// does. Empty text still gives a non-null BSTR, so a rule without a program answers S_OK with an
// empty string, not E_OUTOFMEMORY.
BSTR Copy(const std::wstring& text)
{
    const auto allocate = SystemFunction<decltype(::SysAllocString)>("oleaut32.dll", "SysAllocString");
    return allocate != nullptr ? allocate(text.c_str()) : nullptr;
}

// What a dispatch interface needs besides its own methods; lifetimes are the test's.
template <typename Interface> class Unknown : public Interface {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// The late-binding half of IDispatch is refused throughout: callers reach these objects through
// the interface's own methods, not by DISPID.
template <typename Interface> class Dispatch : public Unknown<Interface> {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

// A rule with what the removal looks at; the rest is not asked for.
class FakeRule : public Dispatch<INetFwRule> {
public:
    FakeRule(std::wstring name, std::wstring application, NET_FW_RULE_DIRECTION direction, NET_FW_ACTION action)
        : name(std::move(name)), application(std::move(application)), direction(direction), action(action)
    {
    }
    // One pointer serves all three interfaces because INetFwRule derives from IDispatch, and that
    // from IUnknown, in a single chain. No AddRef is needed, as the count is fixed.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        *object = IsEqualIID(iid, IID_INetFwRule) || IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)
                      ? this
                      : nullptr;
        return *object != nullptr ? S_OK : E_NOINTERFACE;
    }
    // The assignment is itself the test: a null from Copy is stored in *out and becomes
    // E_OUTOFMEMORY.
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* out) override { return (*out = Copy(name)) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE get_ApplicationName(BSTR* out) override
    {
        return (*out = Copy(application)) ? S_OK : E_OUTOFMEMORY;
    }
    // The comma operator stores the value first and then yields S_OK as the result.
    HRESULT STDMETHODCALLTYPE get_Direction(NET_FW_RULE_DIRECTION* out) override { return *out = direction, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Action(NET_FW_ACTION* out) override { return *out = action, S_OK; }

    // The one setter that takes effect. FakeRules::Remove compares against this same field, so a
    // rule renamed here is found under its new name only.
    HRESULT STDMETHODCALLTYPE put_Name(BSTR text) override { return name = text, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Description(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Description(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ApplicationName(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ServiceName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ServiceName(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Protocol(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Protocol(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocalPorts(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_LocalPorts(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RemotePorts(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RemotePorts(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocalAddresses(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_LocalAddresses(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IcmpTypesAndCodes(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IcmpTypesAndCodes(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Direction(NET_FW_RULE_DIRECTION) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Interfaces(VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Interfaces(VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_InterfaceTypes(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_InterfaceTypes(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Grouping(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Grouping(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Profiles(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Profiles(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EdgeTraversal(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_EdgeTraversal(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Action(NET_FW_ACTION) override { return E_NOTIMPL; }

    std::wstring name;
    std::wstring application;
    NET_FW_RULE_DIRECTION direction;
    NET_FW_ACTION action;
    bool stays = false; // a removal is answered S_OK, and the rule is still there
};

// The rules, listed through an enumerator, removed by name: the first rule
// of that name goes, as the real collection may choose.
class FakeRules : public Dispatch<INetFwRules>, public Unknown<IEnumVARIANT> {
public:
    // The pointers are borrowed: each rule has to outlive this collection. With listable false,
    // get__NewEnum fails while the rules are still held, so a test can see that they were left
    // alone.
    explicit FakeRules(std::vector<FakeRule*> rules, bool listable = true)
        : rules(std::move(rules)), m_listable(listable)
    {
    }
    // The two interfaces are separate bases at different addresses, so each answer needs its own
    // cast before it becomes a void*; a plain this would give callers the wrong method table for
    // one of them. IUnknown is answered through INetFwRules each time, which keeps the object's
    // COM identity single.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        *object = IsEqualIID(iid, IID_IEnumVARIANT) ? static_cast<IEnumVARIANT*>(this)
                  : IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INetFwRules)
                      ? static_cast<void*>(static_cast<INetFwRules*>(this))
                      : nullptr;
        return *object != nullptr ? S_OK : E_NOINTERFACE;
    }
    // Both bases bring their own AddRef and Release; these override the two pairs together,
    // whichever interface the call comes through.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override { return *count = static_cast<LONG>(rules.size()), S_OK; }
    HRESULT STDMETHODCALLTYPE Add(INetFwRule*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Remove(BSTR name) override
    {
        // Tested before the search, so a refused removal leaves the list as it was.
        if (FAILED(removeResult))
            return removeResult;
        for (auto rule = rules.begin(); rule != rules.end(); ++rule) {
            if ((*rule)->name == name) {
                // A rule that stays still ends the search. With two rules of one name and the
                // first one staying, each Remove of that name stops at the first, and the second
                // can go only under a different name.
                if (!(*rule)->stays)
                    rules.erase(rule);
                // The loop must end here, since erase has invalidated the iterator.
                return S_OK;
            }
        }
        // An unknown name is answered S_OK too, so success alone does not tell the caller that a
        // rule went.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(BSTR, INetFwRule**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** list) override
    {
        if (!m_listable)
            return E_NOTIMPL;
        // The collection is its own enumerator and has one position, so each new listing rewinds
        // it; otherwise a second listing would begin where the first ended. Two listings cannot
        // run side by side.
        m_next = 0;
        *list = static_cast<IEnumVARIANT*>(this);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) override
    {
        ULONG given = 0;
        // The position is an index into the live list. If rules[0] is erased after it was given,
        // the old rules[1] moves to 0 while m_next is 1, and the listing skips it.
        for (; given < count && m_next < rules.size(); ++given, ++m_next) {
            items[given].vt = VT_DISPATCH;
            items[given].pdispVal = rules[m_next];
        }
        if (fetched != nullptr)
            *fetched = given;
        // S_FALSE marks a short answer: asked for 4 with 3 left, it gives 3 and S_FALSE. Asked one
        // at a time, the last rule comes with S_OK and the call after it gives 0 and S_FALSE.
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override { return m_next = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

    std::vector<FakeRule*> rules;
    HRESULT removeResult = S_OK; // what every Remove answers when it fails

private:
    bool m_listable;
    std::size_t m_next = 0;
};

} // namespace

// A user who dismissed the firewall's question left block rules for the
// exe: they go, and every other rule stays.
TEST(Firewall, InboundBlockRulesForThisProgramGoAndNothingElse)
{
    const std::wstring exe = L"C:\\Program Files\\Tolvane\\tolvane.exe";
    FakeRule allow(L"Tolvane", exe, NET_FW_RULE_DIR_IN, NET_FW_ACTION_ALLOW);
    FakeRule blockUdp(L"Tolvane 中控关机伺服程序", exe, NET_FW_RULE_DIR_IN, NET_FW_ACTION_BLOCK);
    // The same path in other letter case: it must still count as this program's.
    FakeRule blockTcp(L"Tolvane 中控关机伺服程序", L"c:\\program files\\tolvane\\TOLVANE.EXE", NET_FW_RULE_DIR_IN,
                      NET_FW_ACTION_BLOCK);
    // Each of the next three rules blocks but misses one condition: the direction here, then the
    // program, then a rule that names no program at all.
    FakeRule outbound(L"out", exe, NET_FW_RULE_DIR_OUT, NET_FW_ACTION_BLOCK);
    FakeRule other(L"other", L"C:\\Program Files\\Other\\other.exe", NET_FW_RULE_DIR_IN, NET_FW_ACTION_BLOCK);
    FakeRule noProgram(L"all", L"", NET_FW_RULE_DIR_IN, NET_FW_ACTION_BLOCK);

    FakeRules rules({&allow, &blockUdp, &other, &blockTcp, &outbound, &noProgram});
    EXPECT_EQ(RemoveBlockRules(&rules, exe), S_OK);
    // Compares pointers, so it checks which rules are left and that their order is unchanged.
    EXPECT_EQ(rules.rules, (std::vector<FakeRule*>{&allow, &other, &outbound, &noProgram}));

    // Where the rules cannot be listed, nothing is known to block: no failure.
    FakeRules unlisted({&blockUdp}, false);
    EXPECT_EQ(RemoveBlockRules(&unlisted, exe), S_OK);
    EXPECT_EQ(unlisted.rules.size(), 1u);
}

// The firewall's question names its rules after the program, one per
// protocol and profile, and another program's rule may bear the same name:
// removing by that name could take any of them.
TEST(Firewall, ABlockRuleGoesItselfWhenOtherRulesShareItsName)
{
    const std::wstring exe = L"C:\\Program Files\\Tolvane\\tolvane.exe";
    const std::wstring shared = L"Tolvane 中控关机伺服程序";
    FakeRule otherAllow(shared, L"C:\\Program Files\\Other\\other.exe", NET_FW_RULE_DIR_IN, NET_FW_ACTION_ALLOW);
    FakeRule ourAllow(shared, exe, NET_FW_RULE_DIR_IN, NET_FW_ACTION_ALLOW);
    FakeRule blockUdp(shared, exe, NET_FW_RULE_DIR_IN, NET_FW_ACTION_BLOCK);
    FakeRule blockTcp(shared, exe, NET_FW_RULE_DIR_IN, NET_FW_ACTION_BLOCK);

    // The allow rules come first on purpose: two plain removals by the shared name would take them
    // and leave both block rules.
    FakeRules rules({&otherAllow, &ourAllow, &blockUdp, &blockTcp});
    EXPECT_EQ(RemoveBlockRules(&rules, exe), S_OK);
    EXPECT_EQ(rules.rules, (std::vector<FakeRule*>{&otherAllow, &ourAllow}));
    // The rules that remain must also keep their names, so any renaming done to tell rules apart
    // may not show on them.
    EXPECT_EQ(otherAllow.name, shared);
    EXPECT_EQ(ourAllow.name, shared);
}

// A block rule still there after the removals were taken keeps the unit's
// frames out: that is a failure, not success.
TEST(Firewall, ABlockRuleThatStaysIsAFailure)
{
    const std::wstring exe = L"C:\\Program Files\\Tolvane\\tolvane.exe";
    const std::wstring shared = L"tolvane.exe";
    FakeRule allow(L"Tolvane", exe, NET_FW_RULE_DIR_IN, NET_FW_ACTION_ALLOW);
    FakeRule stuck(shared, exe, NET_FW_RULE_DIR_IN, NET_FW_ACTION_BLOCK);
    stuck.stays = true;
    // Listed behind the stuck rule of the same name, yet expected to go: one rule that stays must
    // not keep the others from being removed.
    FakeRule block(shared, exe, NET_FW_RULE_DIR_IN, NET_FW_ACTION_BLOCK);

    FakeRules kept({&allow, &stuck, &block});
    EXPECT_EQ(RemoveBlockRules(&kept, exe), kBlockRuleLeft);
    EXPECT_EQ(kept.rules, (std::vector<FakeRule*>{&allow, &stuck}));

    // A removal refused outright is told with the firewall's error, and the
    // rule keeps the name its user knows it by.
    stuck.stays = false;
    // The stuck rule was left by the first half and may bear another name by now; it starts again
    // from the shared one, so the last check speaks of the refused removal alone.
    stuck.name = shared;
    FakeRules refused({&allow, &stuck});
    refused.removeResult = E_ACCESSDENIED;
    // The refusal comes back as its own code, not as kBlockRuleLeft, although the block rule is
    // still listed here too.
    EXPECT_EQ(RemoveBlockRules(&refused, exe), E_ACCESSDENIED);
    EXPECT_EQ(refused.rules.size(), 2u);
    EXPECT_EQ(stuck.name, shared);
}
