// The dialog base: what a handler lets escape stops at the dialog procedure.
#include "Dialog.h"
#include "TestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// Drives a real dialog window whose command handler throws for one id. The exception's text must
// reach the reporter once, the sender must get 0 back, and the same window must still take the
// next command.
constexpr WORD kThrowingCommand = 40001;

class ThrowingDialog : public Dialog {
public:
    ThrowingDialog() : Dialog(IDD_ABOUTBOX) {}
    int commands = 0;

protected:
    bool OnCommand(WORD id, WORD code, HWND control) override
    {
        // Counted before the throw, so the failing command is included: that one plus IDOK makes
        // 2.
        ++commands;
        if (id == kThrowingCommand)
            throw std::runtime_error("handler failed");
        return Dialog::OnCommand(id, code, control);
    }
};

} // namespace

TEST(Dialog, AnExceptionFromAHandlerIsReportedAndTheWindowGoesOn)
{
    SKIP_WITHOUT_WINDOWS();
    std::vector<std::string> reports;
    Dialog::SetExceptionReporter([&reports](const char* what) { reports.push_back(what); });

    ThrowingDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    HWND hwnd = dialog.GetSafeHwnd();
    // SendMessage to a window of this thread returns after the handler has run, so the report can
    // be checked at once.
    EXPECT_EQ(::SendMessageA(hwnd, WM_COMMAND, kThrowingCommand, 0), 0);
    EXPECT_EQ(reports, std::vector<std::string>{"handler failed"});

    // Still there, and still handling messages.
    EXPECT_TRUE(::IsWindow(hwnd));
    ::SendMessageA(hwnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(dialog.commands, 2);
    EXPECT_FALSE(::IsWindowVisible(hwnd)) << "IDOK hides a modeless dialog";
    Dialog::SetExceptionReporter(nullptr);
}
