// Where the receiver's rows go: the log window of this program, or, in the
// service, the log window of every tray program connected. The receiver only
// makes the entries; a channel carries them, from any thread, never waiting
// for whoever shows them.
#pragma once

#include "LogQueue.h"

#include <string>

namespace tolvane {

class LogChannel {
public:
    virtual ~LogChannel() = default;

    // A text row, cut to the 512 bytes a row shows.
    void Text(const std::string& text);
    // A received datagram, shown as hex, cut to the 512 bytes a row shows.
    void Frame(const char* data, int length);
    // An entry as it stands, e.g. one the service made for this tray.
    virtual void Entry(QueuedLogEntry entry) = 0;
};

} // namespace tolvane
