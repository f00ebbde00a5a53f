// One end of a message pipe opened for overlapped I/O: whole messages in, and
// writes that give up after a while. Both ends of \\.\pipe\Tolvane use it; what
// a message means, and what to do about a slow or silent other end, is theirs.
// One thread may read while another writes; two reads or two writes at once
// are not allowed.
#pragma once

#include "UniqueHandle.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane {

class PipeChannel {
public:
    enum class Received {
        Message, // one whole message
        TooLong, // a message longer than the longest taken; its rest was skipped
        Broken,  // the other end went away, or the pipe failed
    };

    // Owns pipe, which must be in message read mode and opened with
    // FILE_FLAG_OVERLAPPED. Messages longer than longest are not taken.
    PipeChannel(UniqueFile pipe, std::size_t longest);
    PipeChannel(const PipeChannel&) = delete;
    PipeChannel& operator=(const PipeChannel&) = delete;

    // False when the pipe is missing or the channel's events could not be made.
    bool Valid() const { return m_pipe && m_readDone && m_writeDone; }
    HANDLE Handle() const { return m_pipe.Get(); }

    // Waits for the next message. Reading stops for good once Broken.
    Received Read(std::vector<std::uint8_t>& message);
    // Writes one message, waiting at most timeoutMs, or less once stop (may be
    // null) is set; a write still running then is cancelled. True when the
    // whole message was written.
    bool Write(const std::vector<std::uint8_t>& message, DWORD timeoutMs, HANDLE stop = nullptr);

private:
    // One read into m_buffer: true when it ended a message, false with the
    // error left in GetLastError (ERROR_MORE_DATA: the message goes on).
    bool ReadOnce(DWORD& bytes);

    UniqueFile m_pipe;
    UniqueKernelHandle m_readDone;
    UniqueKernelHandle m_writeDone;
    // One byte more than the longest message, so that a longer one shows.
    std::vector<std::uint8_t> m_buffer;
};

} // namespace tolvane
