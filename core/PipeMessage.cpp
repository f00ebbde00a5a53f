/*
 * Encodes and decodes the fixed-form pipe messages: a 12-byte header followed by the payload.
 * Decoding goes from the outside in: header bytes, then whether this reader takes the kind, then
 * the exact size, then the fields that kind allows. Each step relies on the ones before it, so
 * their order matters. Encoding does not check that prompt and payload suit the kind; a mismatch
 * is refused only when decoded.
 */
#include "PipeMessage.h"

namespace tolvane {

namespace {

constexpr std::uint8_t kMagic0 = 'T';
constexpr std::uint8_t kMagic1 = 'V';
constexpr std::uint8_t kVersion = 1;

bool IsPromptKind(PipeKind kind)
{
    return kind == PipeKind::ShowPrompt || kind == PipeKind::Confirmed || kind == PipeKind::Cancelled ||
           kind == PipeKind::RanOut;
}

bool ReaderTakes(PipeReader reader, std::uint8_t kind)
{
    // The enum has a fixed underlying type, so any byte may be cast to it; a value that is no kind
    // matches no case and yields false.
    switch (static_cast<PipeKind>(kind)) {
    case PipeKind::Confirmed:
    case PipeKind::Cancelled:
    case PipeKind::RanOut:
        return reader == PipeReader::Service;
    case PipeKind::ShowPrompt:
    case PipeKind::LogText:
    case PipeKind::LogFrame:
    case PipeKind::Listening:
    case PipeKind::NotListening:
        return reader == PipeReader::Tray;
    }
    return false;
}

std::uint32_t ReadLittle(const std::uint8_t* at, int bytes)
{
    // Starts at the highest byte: 2C 01 gives 1, then 1 * 256 + 44 = 300.
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

void WriteLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

std::vector<std::uint8_t> EncodePipeMessage(const PipeMessage& message)
{
    // Cut before the header is written, so that the length field matches the bytes appended: a
    // payload of 600 gives length 512 and a message of 524 bytes.
    const std::size_t length = message.payload.size() < kPipePayloadMax ? message.payload.size() : kPipePayloadMax;
    std::vector<std::uint8_t> out{kMagic0, kMagic1, kVersion, static_cast<std::uint8_t>(message.kind)};
    WriteLittle(out, message.prompt, 4);
    WriteLittle(out, static_cast<std::uint32_t>(length), 2);
    WriteLittle(out, 0, 2);
    out.insert(out.end(), message.payload.begin(), message.payload.begin() + static_cast<std::ptrdiff_t>(length));
    return out;
}

PipeFault DecodePipeMessage(const std::uint8_t* data, std::size_t size, PipeReader reader, PipeMessage& message)
{
    // Must come first: the checks below read up to data[11].
    if (data == nullptr || size < kPipeHeaderSize)
        return PipeFault::TooShort;
    if (data[0] != kMagic0 || data[1] != kMagic1 || data[2] != kVersion || data[10] != 0 || data[11] != 0)
        return PipeFault::BadHeader;
    if (!ReaderTakes(reader, data[3]))
        return PipeFault::UnknownKind;
    const std::size_t length = ReadLittle(data + 8, 2);
    // The payload must fill the rest exactly: length 5 needs size 17, so 16 is too short and 18
    // too long.
    if (size < kPipeHeaderSize + length)
        return PipeFault::TooShort;
    if (size > kPipeHeaderSize + length)
        return PipeFault::TooLong;

    const auto kind = static_cast<PipeKind>(data[3]);
    const std::uint32_t prompt = ReadLittle(data + 4, 4);
    // The two-byte length can say up to 65535, so the payload limit has to be checked here too.
    const bool fieldsFit = IsPromptKind(kind)            ? prompt != 0 && length == 0
                           : kind == PipeKind::Listening ? prompt == 0 && length == 0
                                                         : prompt == 0 && length != 0 && length <= kPipePayloadMax;
    if (!fieldsFit)
        return PipeFault::BadField;
    // A text ends at its length; a zero inside would cut it short unseen.
    if (kind == PipeKind::LogText || kind == PipeKind::NotListening)
        for (std::size_t i = 0; i < length; ++i)
            if (data[kPipeHeaderSize + i] == 0)
                return PipeFault::BadField;

    // Written only once every check has passed; after a fault the caller's message is unchanged.
    message.kind = kind;
    message.prompt = prompt;
    message.payload.assign(reinterpret_cast<const char*>(data + kPipeHeaderSize), length);
    return PipeFault::None;
}

const char* PipeFaultName(PipeFault fault)
{
    switch (fault) {
    case PipeFault::None:
        return "ok";
    case PipeFault::TooShort:
        return "too-short";
    case PipeFault::TooLong:
        return "too-long";
    case PipeFault::BadHeader:
        return "bad-header";
    case PipeFault::UnknownKind:
        return "unknown-kind";
    case PipeFault::BadField:
        return "bad-field";
    }
    return "unknown";
}

} // namespace tolvane
