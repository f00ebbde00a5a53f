#include "PropertyMessage.h"

#include "ResourceText.h"
#include "resource.h"

#include <cstdio>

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
    default:
        return IDS_SETUP_BAD_SWITCH;
    }
}

} // namespace

std::string PropertyMessage(HMODULE module, const ParsedProperties& parsed, const std::string& configPath)
{
    char text[1024];
    std::snprintf(text, sizeof text, LoadText(module, ProblemText(parsed.problem)).c_str(), parsed.word.c_str(),
                  configPath.c_str());
    return text;
}

} // namespace tolvane
