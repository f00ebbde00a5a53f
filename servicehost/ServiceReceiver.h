// The receiver the service runs. It has no window and no desktop: a command
// that asks for the countdown can only be shown by a tray program of the
// user at the console, and without one the computer powers off at once.
#pragma once

#include "UdpSocketClient.h"

namespace tolvane {

class CServiceReceiver : public CUdpSocketClient {
public:
    CServiceReceiver() : CUdpSocketClient(nullptr, nullptr) {}

protected:
    // No tray program is connected to this service yet, so nobody can be asked.
    bool CanPrompt() const override { return false; }
};

} // namespace tolvane
