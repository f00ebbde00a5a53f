// The About box: the program's name and version.
#pragma once

#include "Dialog.h"

class CAboutDlg : public tolvane::Dialog {
public:
    CAboutDlg();

protected:
    BOOL OnInitDialog() override;
};
