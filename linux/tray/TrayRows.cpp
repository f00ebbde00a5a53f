#include "TrayRows.h"

#include "LogEntry.h"
#include "LogTexts.h"
#include "TextFormat.h"
#include "TrayTexts.h"
#include "Utf8Text.h"

namespace tolvane {

LogRowCells RowOfMessage(const PipeMessage& message)
{
    const auto length = static_cast<std::uint32_t>(message.payload.size());
    const std::uint32_t flags = message.kind == PipeKind::LogFrame ? LOG_FRAME | LOG_RECEIVED : 0;
    // UTF-8 has no lead bytes in the code page sense; a payload is at most
    // kPipePayloadMax bytes, which no row cuts.
    return MakeLogRowCells(message.payload.c_str(), PackLogParam(length, flags), nullptr);
}

std::string DroppedMessageRow(PipeFault fault)
{
    return Utf8FromCp936(FormatText(kTextPipeMessageDropped, PipeFaultName(fault)));
}

std::string NotListeningText(const std::string& reason)
{
    // The format is code page 936, the reason UTF-8: convert before joining.
    return Utf8FromCp936(FormatText(kTextNotListening, "")) + reason;
}

std::string ServiceConnectedRow()
{
    return Utf8FromCp936(kTextServiceConnected);
}

std::string TrayTip(const ServiceState& state, const std::string& centralId)
{
    const auto withId = [&centralId](std::string text, const char* mark) {
        const std::size_t at = text.find(mark);
        return at == std::string::npos ? text : text.replace(at, 2, centralId);
    };
    if (!state.connected)
        return withId(tray::kTipNoService, "%1");
    if (state.stateKnown && !state.listening)
        return NotListeningText(state.reason);
    if (state.stateKnown)
        return withId(tray::kTipService, "%s");
    return withId(tray::kTipConnected, "%1");
}

} // namespace tolvane
