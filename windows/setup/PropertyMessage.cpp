#include "PropertyMessage.h"

#include "ResourceText.h"
#include "resource.h"

namespace tolvane {

namespace {

UINT ProblemText(PropertyProblem problem)
{
    switch (problem) {
    case PropertyProblem::NotNameValue:
        return IDS_SETUP_NOT_NAME_VALUE;
    case PropertyProblem::UnknownName:
        return IDS_SETUP_UNKNOWN_PROPERTY;
    case PropertyProblem::GivenTwice:
        return IDS_SETUP_GIVEN_TWICE;
    case PropertyProblem::BadCentralId:
        return IDS_SETUP_BAD_CENTRALID;
    case PropertyProblem::BadPort:
        return IDS_SETUP_BAD_PORT;
    case PropertyProblem::BadSenderList:
        return IDS_SETUP_BAD_SENDERS;
    default:
        return IDS_SETUP_BAD_SWITCH;
    }
}

} // namespace

std::string PropertyMessage(HMODULE module, const ParsedProperties& parsed, const std::string& configPath)
{
    if (parsed.problem == PropertyProblem::BadSenderList)
        return FormatResource(module, IDS_SETUP_BAD_SENDERS, {parsed.word, parsed.why, configPath});
    return FormatResource(module, ProblemText(parsed.problem), {parsed.word, configPath});
}

} // namespace tolvane
