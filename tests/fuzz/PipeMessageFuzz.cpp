// Random bytes through the pipe message decoder, as either reader. Besides the
// sanitizers' findings, a message that decodes must be exactly the bytes its
// encoding gives back, and only one side may take it.
#include "PipeMessage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace tolvane;

namespace {

// Decodes as one reader and checks what a decoded message must satisfy.
bool Takes(const std::vector<std::uint8_t>& bytes, PipeReader reader)
{
    const std::uint8_t* data = bytes.empty() ? nullptr : bytes.data();
    PipeMessage message;
    const PipeFault fault = DecodePipeMessage(data, bytes.size(), reader, message);
    if (std::strcmp(PipeFaultName(fault), "unknown") == 0)
        std::abort();
    if (fault != PipeFault::None)
        return false;
    if (message.payload.size() > kPipePayloadMax)
        std::abort();
    if (EncodePipeMessage(message) != bytes)
        std::abort();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so any read past the message is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (Takes(bytes, PipeReader::Service) && Takes(bytes, PipeReader::Tray))
        std::abort();
    return 0;
}
