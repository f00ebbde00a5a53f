// The log channel of the service: every row goes to the log window of every
// tray program connected, through each one's queue on the pipe.
#pragma once

#include "LogChannel.h"

namespace tolvane {

class CPipeServer;

class CPipeLogChannel : public LogChannel {
public:
    // The server lives at least as long as the channel.
    explicit CPipeLogChannel(CPipeServer& pipe) : m_pipe(pipe) {}

    void Entry(QueuedLogEntry entry) override;

private:
    CPipeServer& m_pipe;
};

} // namespace tolvane
