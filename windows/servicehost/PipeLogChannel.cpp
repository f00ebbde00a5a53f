#include "PipeLogChannel.h"

#include "LogEntry.h"
#include "PipeServer.h"

namespace tolvane {

void CPipeLogChannel::Entry(QueuedLogEntry entry)
{
    // An empty row is no message: the trays would drop it.
    if (entry.data.empty())
        return;
    const bool frame = (LogParamFlags(entry.packed) & LOG_FRAME) != 0;
    m_pipe.Broadcast({frame ? PipeKind::LogFrame : PipeKind::LogText, 0, std::move(entry.data)});
}

} // namespace tolvane
