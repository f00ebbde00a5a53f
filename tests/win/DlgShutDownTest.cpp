// The countdown prompt from the template that ships, run modally on the test
// thread; a thread timer looks at it and acts like the user.
#include "DlgShutDown.h"
#include "TestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tolvane;
using testing_support::Wide;
using testing_support::WindowTextW;

namespace {

// Runs a prompt; act is called every 50 ms while it is open until it returns true.
INT_PTR RunPrompt(const std::function<bool(HWND)>& act, DWORD* elapsedMs = nullptr)
{
    CDlgShutDown prompt;
    // Neither IDOK nor IDCANCEL, the results the tests expect, so a DoModal that never ran cannot
    // pass for an answer.
    INT_PTR result = -2;
    const ULONGLONG start = ::GetTickCount64();
    testing_support::WithPromptPoller(act, [&] { result = prompt.DoModal(nullptr); });
    if (elapsedMs != nullptr)
        *elapsedMs = static_cast<DWORD>(::GetTickCount64() - start);
    return result;
}

std::string LabelText(HWND prompt)
{
    char text[16] = "";
    ::GetDlgItemTextA(prompt, IDC_COUNTDOWN, text, sizeof text);
    return text;
}

// Callback for EnumChildWindows: returning FALSE stops the enumeration, so param keeps the first
// match. The static type is a number in the low bits, not a set of flags, so it is masked out and
// compared whole.
BOOL CALLBACK MatchBitmapStatic(HWND child, LPARAM param)
{
    if ((::GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP)
        return TRUE;
    *reinterpret_cast<HWND*>(param) = child;
    return FALSE;
}

HWND FindBitmapStatic(HWND prompt)
{
    HWND found = nullptr;
    ::EnumChildWindows(prompt, MatchBitmapStatic, reinterpret_cast<LPARAM>(&found));
    return found;
}

// What a test saw of the open prompt.
struct PromptLook {
    std::wstring caption;
    bool visible = false;
    HWND owner = nullptr;
    LONG exStyle = 0;
    RECT window{};
    // Stays 0 when no window of this thread has the focus.
    int focusId = 0;
    std::string label;
    LOGFONTA labelFont{};
    COLORREF labelColour = 0;
    bool labelBrushIsDialogFace = false;
    COLORREF messageColour = 0;
    bool bigIcon = false;
    bool smallIcon = false;
    bool bitmap = false;
    struct Control {
        int id;
        std::wstring text;
        RECT rect; // client coordinates of the prompt
    };
    std::vector<Control> controls;
};

// Asks the prompt how it would paint a static by sending the message the control itself sends,
// with a memory DC in place of the screen. The text colour is preset to (1, 2, 3), so a colour
// nobody set does not come back as the DC's default black. The message's result is the background
// brush.
COLORREF ColourForStatic(HWND prompt, HWND control, INT_PTR* brush = nullptr)
{
    HDC dc = ::CreateCompatibleDC(nullptr);
    ::SetTextColor(dc, RGB(1, 2, 3));
    const LRESULT result =
        ::SendMessageA(prompt, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    const COLORREF colour = ::GetTextColor(dc);
    ::DeleteDC(dc);
    if (brush != nullptr)
        *brush = result;
    return colour;
}

// Copies everything out while the prompt is open, because the checks run after DoModal has
// returned and the window is gone. It has to run on the prompt's own thread: GetFocus does not see
// another thread's focus.
PromptLook Look(HWND prompt)
{
    PromptLook look;
    look.caption = WindowTextW(prompt);
    look.visible = ::IsWindowVisible(prompt) != FALSE;
    look.owner = ::GetWindow(prompt, GW_OWNER);
    look.exStyle = ::GetWindowLongA(prompt, GWL_EXSTYLE);
    ::GetWindowRect(prompt, &look.window);
    if (HWND focus = ::GetFocus())
        look.focusId = ::GetDlgCtrlID(focus);
    look.label = LabelText(prompt);

    HWND label = ::GetDlgItem(prompt, IDC_COUNTDOWN);
    // A control that was given no font answers null, and labelFont then stays all zero.
    auto font = reinterpret_cast<HFONT>(::SendMessageA(label, WM_GETFONT, 0, 0));
    if (font != nullptr)
        ::GetObjectA(font, sizeof look.labelFont, &look.labelFont);
    INT_PTR brush = 0;
    look.labelColour = ColourForStatic(prompt, label, &brush);
    // The system keeps one shared brush for a colour index, so comparing handles is enough.
    look.labelBrushIsDialogFace = brush == reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_BTNFACE));

    look.bigIcon = ::SendMessageA(prompt, WM_GETICON, ICON_BIG, 0) != 0;
    look.smallIcon = ::SendMessageA(prompt, WM_GETICON, ICON_SMALL, 0) != 0;
    if (HWND bitmap = FindBitmapStatic(prompt))
        look.bitmap = ::SendMessageA(bitmap, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;

    // Walks the children from the top of the z-order down, which for a dialog is the order in
    // which the template lists them.
    for (HWND child = ::GetWindow(prompt, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // The rectangle comes in screen coordinates and is then mapped to the prompt's client area
        // as two points, so it can be compared with what DialogUnits returns.
        PromptLook::Control control{::GetDlgCtrlID(child), WindowTextW(child), {}};
        ::GetWindowRect(child, &control.rect);
        ::MapWindowPoints(nullptr, prompt, reinterpret_cast<POINT*>(&control.rect), 2);
        look.controls.push_back(control);
        // SS_LEFT is 0, and so is the type of a plain push button, so a button can get through
        // here too. A later match overwrites an earlier one, and the message comes after both
        // buttons in the template.
        if (control.id != IDC_COUNTDOWN && (::GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_LEFT &&
            !control.text.empty() && control.text != Wide("10"))
            look.messageColour = ColourForStatic(prompt, child);
    }
    return look;
}

// Position and size are converted separately, as the dialog manager does.
RECT DialogUnits(HWND prompt, int x, int y, int cx, int cy)
{
    // Rounding makes the separate conversion matter. With a base width of 7 pixels for 4 units, x
    // 113 becomes 198 and cx 58 becomes 102, so the right edge is 300; converting the edge 171
    // directly would give 299.
    RECT position{x, y, x, y};
    RECT size{0, 0, cx, cy};
    ::MapDialogRect(prompt, &position);
    ::MapDialogRect(prompt, &size);
    return {position.left, position.top, position.left + size.right, position.top + size.bottom};
}

// Every text the countdown label is given, with when it was given.
struct LabelChange {
    std::string text;
    ULONGLONG at;
};
// Global because a window procedure gets no pointer to the test's locals; the test clears it
// before it runs the prompt.
std::vector<LabelChange> g_labelChanges;
WNDPROC g_labelProc = nullptr;

// Stands in for the label's own procedure: it notes each new text, then passes every message on so
// that the label still works. The text is copied because the pointer is good only during the
// message. Installing it with the ANSI call makes the text arrive as char.
LRESULT CALLBACK RecordLabelText(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETTEXT && lParam != 0)
        g_labelChanges.push_back({reinterpret_cast<const char*>(lParam), ::GetTickCount64()});
    return ::CallWindowProcA(g_labelProc, hwnd, message, wParam, lParam);
}

} // namespace

TEST(DlgShutDown, OpensAsTheTemplateSaysWithFocusOnShutDownAndARedTahomaLabel)
{
    SKIP_WITHOUT_WINDOWS();
    PromptLook look;
    std::vector<RECT> expectedRects;
    const INT_PTR result = RunPrompt([&](HWND prompt) {
        look = Look(prompt);
        // Worked out while the prompt exists, since MapDialogRect needs its font. The order is
        // that of the expected table below, because both are read with one index.
        for (const RECT& r : {DialogUnits(prompt, 113, 62, 58, 15), DialogUnits(prompt, 179, 62, 58, 15),
                              DialogUnits(prompt, 51, 23, 161, 8), DialogUnits(prompt, 22, 19, 15, 14),
                              DialogUnits(prompt, 51, 42, 34, 29)})
            expectedRects.push_back(r);
        ::PostMessageA(prompt, WM_COMMAND, IDCANCEL, 0);
        // The cancel is only posted, so the prompt closes after this call, when its loop takes the
        // message.
        return true;
    });
    EXPECT_EQ(result, IDCANCEL);

    EXPECT_EQ(look.caption, Wide("系统提示"));
    EXPECT_TRUE(look.visible);
    EXPECT_EQ(look.owner, nullptr);
    // Above a maximised program, whoever has the foreground.
    EXPECT_EQ(look.exStyle & WS_EX_TOPMOST, WS_EX_TOPMOST);
    RECT work{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // Both midpoints are halved as integers and the centring may round as well, hence the 2 pixels
    // allowed.
    EXPECT_NEAR((look.window.left + look.window.right) / 2, (work.left + work.right) / 2, 2);
    EXPECT_NEAR((look.window.top + look.window.bottom) / 2, (work.top + work.bottom) / 2, 2);

    EXPECT_EQ(look.focusId, IDC_SHUTDOWN_NOW);
    EXPECT_EQ(look.label, "10");
    // A positive height is that of the character cell; a negative one would ask for the height of
    // the characters alone.
    EXPECT_EQ(look.labelFont.lfHeight, 24);
    EXPECT_STREQ(look.labelFont.lfFaceName, "Tahoma");
    EXPECT_EQ(look.labelFont.lfWeight, 0);
    EXPECT_EQ(look.labelFont.lfItalic, 0);
    EXPECT_EQ(look.labelColour, RGB(255, 0, 0));
    EXPECT_TRUE(look.labelBrushIsDialogFace) << "the label erases with the dialog's own background";
    EXPECT_NE(look.messageColour, RGB(255, 0, 0)) << "only the countdown is red";
    EXPECT_TRUE(look.bigIcon);
    EXPECT_TRUE(look.smallIcon);
    EXPECT_TRUE(look.bitmap);

    // The controls in template order: the buttons first, so the shut-down button is the first tab stop.
    const struct {
        int id;
        const char* text;
    } expected[] = {{IDC_SHUTDOWN_NOW, "关  机 (&Y)"},
                    {IDCANCEL, "取  消 (&N)"},
                    {IDC_SHUTDOWN_MESSAGE, "收到中控设备的关机命令，即将关闭计算机！"},
                    {-1, ""},
                    {IDC_COUNTDOWN, "10"}};
    ASSERT_EQ(look.controls.size(), std::size(expected));
    ASSERT_EQ(expectedRects.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto& control = look.controls[i];
        EXPECT_EQ(control.id, expected[i].id);
        if (i == 3)
            continue; // the bitmap static: its text is the picture's number, its size the picture's
        EXPECT_EQ(control.text, Wide(expected[i].text));
        EXPECT_EQ(control.rect.left, expectedRects[i].left);
        EXPECT_EQ(control.rect.top, expectedRects[i].top);
        EXPECT_EQ(control.rect.right, expectedRects[i].right);
        EXPECT_EQ(control.rect.bottom, expectedRects[i].bottom);
    }
}

TEST(DlgShutDown, ButtonsKeysAndCloseBoxEndItAtOnce)
{
    SKIP_WITHOUT_WINDOWS();
    struct Case {
        const char* name;
        std::function<void(HWND prompt)> act;
        INT_PTR result;
    };
    // Real keys arrive at the focused control, and the dialog's loop turns Esc and Enter into
    // commands from there. Space is different: the button makes a click of the key going down and
    // up, so it has to reach the button itself.
    auto focusOr = [](HWND prompt) {
        HWND focus = ::GetFocus();
        return focus != nullptr ? focus : prompt;
    };
    const Case cases[] = {
        {"shut-down button",
         [](HWND p) {
             ::PostMessageA(p, WM_COMMAND, MAKEWPARAM(IDC_SHUTDOWN_NOW, BN_CLICKED),
                            reinterpret_cast<LPARAM>(::GetDlgItem(p, IDC_SHUTDOWN_NOW)));
         },
         IDOK},
        {"OK command without a button", [](HWND p) { ::PostMessageA(p, WM_COMMAND, IDOK, 0); }, IDOK},
        {"cancel button",
         [](HWND p) {
             ::PostMessageA(p, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                            reinterpret_cast<LPARAM>(::GetDlgItem(p, IDCANCEL)));
         },
         IDCANCEL},
        {"close box", [](HWND p) { ::PostMessageA(p, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
        {"Esc", [&](HWND p) { ::PostMessageA(focusOr(p), WM_KEYDOWN, VK_ESCAPE, 0); }, IDCANCEL},
        {"Enter on the focused button", [&](HWND p) { ::PostMessageA(focusOr(p), WM_KEYDOWN, VK_RETURN, 0); }, IDOK},
        {"Space on the focused button",
         [&](HWND p) {
             ::PostMessageA(focusOr(p), WM_KEYDOWN, VK_SPACE, 0);
             ::PostMessageA(focusOr(p), WM_KEYUP, VK_SPACE, 0xC0000001);
         },
         IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD elapsed = 0;
        const INT_PTR result = RunPrompt(
            [&](HWND prompt) {
                c.act(prompt);
                return true;
            },
            &elapsed);
        EXPECT_EQ(result, c.result);
        // The countdown takes about 11000 ms, so 3000 leaves room for a slow machine and still
        // tells the two endings apart.
        EXPECT_LT(elapsed, 3000u) << "ends at once, not by the countdown";
    }
}

TEST(DlgShutDown, LeftAloneCountsDownFromTenToZeroThenEndsWithOk)
{
    SKIP_WITHOUT_WINDOWS();
    g_labelChanges.clear();
    ULONGLONG shownAt = 0;
    const INT_PTR result = RunPrompt([&](HWND prompt) {
        shownAt = ::GetTickCount64();
        HWND label = ::GetDlgItem(prompt, IDC_COUNTDOWN);
        // The old procedure is stored only after the swap, but no message can slip in between: the
        // label belongs to this thread, which is busy here. Nothing is posted to the prompt, so
        // only the countdown can end it.
        g_labelProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordLabelText)));
        return true;
    });
    const ULONGLONG endedAt = ::GetTickCount64();

    EXPECT_EQ(result, IDOK);
    std::vector<std::string> texts;
    for (const LabelChange& change : g_labelChanges)
        texts.push_back(change.text);
    // The label already shows 10 when it opens and the first tick writes 10 again. Ten down to 0
    // is therefore eleven ticks, and the last falls at about 11000 ms, not 10000.
    const std::vector<std::string> elevenTicks = {"10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0"};
    EXPECT_EQ(texts, elevenTicks);
    // Stops the test here, since front and back must not be called on an empty vector.
    ASSERT_FALSE(g_labelChanges.empty());
    EXPECT_NEAR(static_cast<double>(g_labelChanges.front().at - shownAt), 1000, 300) << "the first tick after a second";
    EXPECT_NEAR(static_cast<double>(g_labelChanges.back().at - shownAt), 11000, 600) << "the last after eleven";
    EXPECT_LT(endedAt - g_labelChanges.back().at, 3000u) << "ends at the tick that shows 0";
}

namespace {

// A prompt with another modal window of the same thread opened over it, as
// the tray's About box or Exit question is: that window's loop runs over the
// prompt's until the test closes it, well after the prompt is decided.
struct CoveredPrompt {
    CDlgShutDown prompt;
    std::function<void(HWND prompt)> act; // what the user does once the cover is open, if anything
    // Null until the timer first finds the prompt's window, which also marks that the cover has
    // yet to be opened.
    HWND promptWindow = nullptr;
    // Points at a local of CoverTimer, so it is usable only while coverOpen is true.
    Dialog* cover = nullptr;
    bool coverOpen = false;
    ULONGLONG shownAt = 0;
    std::vector<CDlgShutDown::Outcome> told;
    ULONGLONG toldAt = 0;
    bool windowGoneWhenTold = false;
    bool coverOpenWhenTold = false;
    bool acted = false;
};
// A timer procedure gets no user pointer. This is set before the timer starts and cleared after it
// is killed, so CoverTimer can use it unchecked.
CoveredPrompt* g_covered = nullptr;

// Runs nested: the tick that finds the prompt stays inside the cover's DoModal while later ticks
// come in through that loop. promptWindow is set before the cover opens, so those ticks pass the
// first branch and go on to act and, in the end, close the cover, which lets the first tick
// return.
void CALLBACK CoverTimer(HWND, UINT, UINT_PTR, DWORD)
{
    CoveredPrompt& c = *g_covered;
    if (c.promptWindow == nullptr) {
        c.promptWindow = c.prompt.GetSafeHwnd();
        if (c.promptWindow == nullptr)
            return;
        c.shownAt = ::GetTickCount64();
        Dialog cover(IDD_ABOUTBOX);
        c.cover = &cover;
        c.coverOpen = true;
        cover.DoModal(nullptr); // this timer goes on firing inside its loop
        c.coverOpen = false;
        c.cover = nullptr;
        return;
    }
    // Covers ticks that come before the cover is marked open or after it has closed.
    if (!c.coverOpen)
        return;
    // By 1500 ms the countdown has begun but is far from its end, so the outcome must come from
    // the act. A null act leaves the prompt to run out.
    if (c.act && !c.acted && ::GetTickCount64() - c.shownAt > 1500) {
        c.act(c.promptWindow);
        c.acted = true;
    }
    // Long past the decision, so a tick that would overrule it has come too.
    if (c.toldAt != 0 && ::GetTickCount64() - c.toldAt > 2500)
        c.cover->EndDialog(IDOK);
}

} // namespace

TEST(DlgShutDown, UnderAnotherModalWindowTheOutcomeIsActedOnAtOnceAndHolds)
{
    SKIP_WITHOUT_WINDOWS();
    using Outcome = CDlgShutDown::Outcome;
    const struct {
        const char* name;
        std::function<void(HWND)> act;
        Outcome outcome;
        INT_PTR result;
    } cases[] = {
        {"cancel button",
         [](HWND p) {
             ::PostMessageA(p, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                            reinterpret_cast<LPARAM>(::GetDlgItem(p, IDCANCEL)));
         },
         Outcome::Cancelled, IDCANCEL},
        // The key reaches the prompt's button; the other window's loop must
        // still give the prompt its Esc.
        {"Esc", [](HWND p) { ::PostMessageA(::GetDlgItem(p, IDC_SHUTDOWN_NOW), WM_KEYDOWN, VK_ESCAPE, 0); },
         Outcome::Cancelled, IDCANCEL},
        {"close box", [](HWND p) { ::PostMessageA(p, WM_SYSCOMMAND, SC_CLOSE, 0); }, Outcome::Cancelled, IDCANCEL},
        {"ran out", nullptr, Outcome::RanOut, IDOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoveredPrompt covered;
        covered.act = c.act;
        // Notes the state at the moment of the call; after DoModal both windows are gone and the
        // difference could no longer be seen.
        covered.prompt.OnDecided([&covered](Outcome outcome) {
            covered.told.push_back(outcome);
            covered.toldAt = ::GetTickCount64();
            covered.windowGoneWhenTold = !::IsWindow(covered.promptWindow);
            covered.coverOpenWhenTold = covered.coverOpen;
        });
        g_covered = &covered;
        // Without a window the timer belongs to the thread, so whichever modal loop is running
        // dispatches it. The system picks the id, and KillTimer needs that returned value.
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, CoverTimer);
        // Returns only after the cover's loop has unwound, about 2500 ms or more after the
        // decision, so the result also shows that nothing changed it meanwhile.
        const INT_PTR result = covered.prompt.DoModal(nullptr);
        ::KillTimer(nullptr, timer);
        g_covered = nullptr;

        EXPECT_EQ(covered.told, std::vector<Outcome>{c.outcome}) << "told once, and the first outcome stands";
        EXPECT_EQ(covered.prompt.GetOutcome(), c.outcome);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(covered.coverOpenWhenTold) << "told while the other window was still open";
        EXPECT_TRUE(covered.windowGoneWhenTold) << "the prompt's window went at once";
        if (!c.act) {
            // Eleven ticks; making the other window holds them up a little.
            EXPECT_GE(covered.toldAt - covered.shownAt, 10000u);
            EXPECT_LE(covered.toldAt - covered.shownAt, 14000u) << "at its own time";
        }
    }
}

TEST(DlgShutDown, AHandlerAddedAfterTheDecisionIsToldAtOnce)
{
    SKIP_WITHOUT_WINDOWS();
    CDlgShutDown decided;
    std::vector<CDlgShutDown::Outcome> told;
    testing_support::WithPromptPoller(
        [](HWND p) {
            ::PostMessageA(p, WM_COMMAND, MAKEWPARAM(IDC_SHUTDOWN_NOW, BN_CLICKED), 0);
            return true;
        },
        [&] { decided.DoModal(nullptr); });
    // The prompt is over by now and no loop is running, so the handler can only be called from
    // inside OnDecided itself.
    decided.OnDecided([&told](CDlgShutDown::Outcome outcome) { told.push_back(outcome); });
    EXPECT_EQ(told, std::vector<CDlgShutDown::Outcome>{CDlgShutDown::Outcome::Confirmed});
    // A second decision that differs from the first, to show that it is ignored.
    decided.Decide(CDlgShutDown::Outcome::Cancelled);
    EXPECT_EQ(decided.GetOutcome(), CDlgShutDown::Outcome::Confirmed) << "the first outcome stands";
}
