#include "PipeChannel.h"

#include <utility>

namespace tolvane {

PipeChannel::PipeChannel(UniqueFile pipe, std::size_t longest)
    : m_pipe(std::move(pipe)), m_readDone(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_writeDone(::CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_buffer(longest + 1)
{
}

bool PipeChannel::ReadOnce(DWORD& bytes)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_readDone.Get();
    ::ResetEvent(m_readDone.Get());
    bytes = 0;
    if (::ReadFile(m_pipe.Get(), m_buffer.data(), static_cast<DWORD>(m_buffer.size()), nullptr, &overlapped))
        return ::GetOverlappedResult(m_pipe.Get(), &overlapped, &bytes, FALSE) != FALSE;
    if (::GetLastError() != ERROR_IO_PENDING)
        return false;
    return ::GetOverlappedResult(m_pipe.Get(), &overlapped, &bytes, TRUE) != FALSE;
}

PipeChannel::Received PipeChannel::Read(std::vector<std::uint8_t>& message)
{
    if (!Valid())
        return Received::Broken;
    DWORD bytes = 0;
    if (ReadOnce(bytes)) {
        if (bytes == m_buffer.size())
            return Received::TooLong; // exactly one byte too many: nothing left to skip
        message.assign(m_buffer.begin(), m_buffer.begin() + bytes);
        return Received::Message;
    }
    if (::GetLastError() != ERROR_MORE_DATA)
        return Received::Broken;
    // The rest of the long message, so that its tail is never read as a message of its own.
    for (;;) {
        if (ReadOnce(bytes))
            return Received::TooLong;
        if (::GetLastError() != ERROR_MORE_DATA)
            return Received::Broken;
    }
}

bool PipeChannel::Write(const std::vector<std::uint8_t>& message, DWORD timeoutMs, HANDLE stop)
{
    if (!Valid())
        return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_writeDone.Get();
    ::ResetEvent(m_writeDone.Get());
    DWORD written = 0;
    if (!::WriteFile(m_pipe.Get(), message.data(), static_cast<DWORD>(message.size()), nullptr, &overlapped)) {
        if (::GetLastError() != ERROR_IO_PENDING)
            return false;
        const HANDLE events[] = {m_writeDone.Get(), stop};
        const DWORD count = stop != nullptr ? 2 : 1;
        if (::WaitForMultipleObjects(count, events, FALSE, timeoutMs) != WAIT_OBJECT_0) {
            // The other end does not read. The buffer must not be left to a
            // write that still runs: cancel it and wait until it has ended.
            // Had it ended just before, it counts as written.
            ::CancelIoEx(m_pipe.Get(), &overlapped);
            return ::GetOverlappedResult(m_pipe.Get(), &overlapped, &written, TRUE) && written == message.size();
        }
    }
    return ::GetOverlappedResult(m_pipe.Get(), &overlapped, &written, FALSE) && written == message.size();
}

} // namespace tolvane
