// The receiver the program runs: its HandleFrame decides on and carries out
// the power-off.
#pragma once

#include "UdpSocket.h"

namespace tolvane {

class CUdpSocketClient : public CUdpSocket {
public:
    explicit CUdpSocketClient(HWND hWndLog) : CUdpSocket(hWndLog) {}

    // Checksum, command code, identity, consent; then CentralIP is stored and
    // the computer powered off, at once or after the countdown prompt.
    // 0 when the command was acted on, -1 when the datagram was rejected.
    int HandleFrame(DWORD senderAddress, const BYTE* data, int length) override;
};

} // namespace tolvane
