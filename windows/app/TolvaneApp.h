// The application object: one instance per machine session, whose life is the
// main window's modal loop.
#pragma once

#include "Application.h"

class CTolvaneApp : public tolvane::Application {
public:
    BOOL InitInstance() override;
};

extern CTolvaneApp theApp;
