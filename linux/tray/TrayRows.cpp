/*
 * Builds the tray's texts from service messages and the known service state, and recasts Windows
 * dialog texts for the desktop. Texts from LogTexts.h pass through Utf8FromCp936, while the tray
 * texts are UTF-8 already. No function keeps state between calls.
 */
#include "TrayRows.h"

#include "LogEntry.h"
#include "LogTexts.h"
#include "TextFormat.h"
#include "TrayTexts.h"
#include "Utf8Text.h"

#include <vector>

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
    // Replaces the first mark only, and exactly two bytes, so a mark must be two characters long;
    // a text without it comes back unchanged.
    const auto withId = [&centralId](std::string text, const char* mark) {
        const std::size_t at = text.find(mark);
        return at == std::string::npos ? text : text.replace(at, 2, centralId);
    };
    if (!state.connected)
        return withId(tray::kTipNoService, "%1");
    // listening starts out false, so it means something only once stateKnown is set; before that
    // the plain connected tip is used.
    if (state.stateKnown && !state.listening)
        return NotListeningText(state.reason);
    if (state.stateKnown)
        return withId(tray::kTipService, "%s");
    return withId(tray::kTipConnected, "%1");
}

std::string MessageBoxText(const std::string& windowsText)
{
    const char* const padding = " \t\r\n";
    const std::size_t first = windowsText.find_first_not_of(padding);
    // Nothing but padding, or an empty text: substr from npos would throw.
    if (first == std::string::npos)
        return {};
    // For "\nAB\t\t\n" first is 1 and the last kept index 2, so 2 characters remain: "AB".
    return windowsText.substr(first, windowsText.find_last_not_of(padding) - first + 1);
}

std::string FileDialogFilter(const std::string& windowsFilter)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty pieces between bars are kept, or the name and pattern pairs after them would shift.
    for (std::size_t bar; (bar = windowsFilter.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(windowsFilter.substr(start, bar - start));
    if (start < windowsFilter.size())
        parts.push_back(windowsFilter.substr(start)); // the closing bar is left out
    std::string filter;
    // "Text|*.txt|All(*.*)|*.*|" gives four parts and becomes "Text (*.txt);;All(*.*)". A last
    // name without a pattern is kept as it is.
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        std::string name = parts[i];
        const std::string pattern = i + 1 < parts.size() ? parts[i + 1] : std::string();
        if (!pattern.empty() && name.find("(" + pattern + ")") == std::string::npos)
            name += " (" + pattern + ")";
        if (!filter.empty())
            filter += ";;";
        filter += name;
    }
    return filter;
}

} // namespace tolvane
