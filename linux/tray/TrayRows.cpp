#include "TrayRows.h"

#include "LogEntry.h"
#include "LogTexts.h"
#include "TextFormat.h"
#include "TrayTexts.h"

#include <iconv.h>

#include <cerrno>

namespace tolvane {

namespace {

class Converter {
public:
    Converter() : m_cd(::iconv_open("UTF-8", "CP936")) {}
    ~Converter()
    {
        if (Valid())
            ::iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

} // namespace

std::string Utf8FromCodePage936(std::string_view text)
{
    Converter converter;
    if (!converter.Valid())
        return std::string(text);
    std::string out;
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = ::iconv(converter.Get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // Not code page 936 here: show the byte as unknown and go on.
            out.push_back('?');
            ++in;
            --inLeft;
            ::iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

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
    return Utf8FromCodePage936(FormatText(kTextPipeMessageDropped, PipeFaultName(fault)));
}

std::string NotListeningText(const std::string& reason)
{
    // The format is code page 936, the reason UTF-8: convert before joining.
    return Utf8FromCodePage936(FormatText(kTextNotListening, "")) + reason;
}

std::string ServiceConnectedRow()
{
    return Utf8FromCodePage936(kTextServiceConnected);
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
