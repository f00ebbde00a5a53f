// Random bytes through both survey decoders, in every version of the forms.
// Besides the sanitizers' findings: what decodes must be exactly the bytes
// its encoding gives back, an answer has one adapter per address, no datagram
// is both a request and an answer, and none that decodes passes the frame
// checksum.
#include "FrameCheck.h"
#include "SurveyMessage.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so any read past the datagram is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::uint8_t* copy = bytes.empty() ? nullptr : bytes.data();

    SurveyRequest request;
    const bool isRequest = DecodeSurveyRequest(copy, size, request);
    if (isRequest && (EncodeSurveyRequest(request) != bytes || request.identity.size() > kIdentityLength))
        std::abort();

    SurveyAnswer answer;
    const bool isAnswer = DecodeSurveyAnswer(copy, size, answer);
    if (isAnswer && (EncodeSurveyAnswer(answer) != bytes || answer.addresses.size() > kSurveyMaxAddresses ||
                     answer.adapters.size() != answer.addresses.size()))
        std::abort();

    if ((isRequest && isAnswer) || ((isRequest || isAnswer) && ChecksumMatches(copy, size)))
        std::abort();
    return 0;
}
