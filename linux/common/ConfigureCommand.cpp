#include "ConfigureCommand.h"

#include "AutostartEntry.h"
#include "ConfigFile.h"
#include "ConfigLock.h"
#include "ConfigureTexts.h"
#include "InstallerProperties.h"
#include "ResourceFormat.h"
#include "SettingsTable.h"
#include "Utf8Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tolvane {

namespace {

const char* ProblemText(PropertyProblem problem)
{
    switch (problem) {
    case PropertyProblem::NotNameValue:
        return kConfigureNotNameValue;
    case PropertyProblem::UnknownName:
        return kConfigureUnknownProperty;
    case PropertyProblem::GivenTwice:
        return kConfigureGivenTwice;
    case PropertyProblem::BadCentralId:
        return kConfigureBadCentralId;
    case PropertyProblem::BadPort:
        return kConfigureBadPort;
    case PropertyProblem::BadSenderList:
        return kConfigureBadSenders;
    default:
        return kConfigureBadSwitch;
    }
}

void AddLine(std::string& message, const std::string& line)
{
    message += (message.empty() ? "" : "\n") + line;
}

// The package may configure before anything made /etc/tolvane.
bool MakeFolderOf(const std::string& path, std::string& error)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code code;
    if (folder.empty() || std::filesystem::is_directory(folder, code))
        return true;
    std::filesystem::create_directories(folder, code);
    if (code)
        error = "mkdir: " + code.message();
    return !code;
}

// A file that is there but cannot be read is not taken for an empty one:
// writing it would lose every line the admin put there.
bool ReadableOrMissing(const std::string& path, std::string& error)
{
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        if (errno == ENOENT)
            return true;
        error = "stat: " + std::error_code(errno, std::generic_category()).message();
        return false;
    }
    if (!S_ISREG(file.st_mode)) {
        error = std::error_code(S_ISDIR(file.st_mode) ? EISDIR : EINVAL, std::generic_category()).message();
        return false;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        error = "open: " + std::error_code(errno, std::generic_category()).message();
        return false;
    }
    return true;
}

// Sets the autostart entry to on, a line for message either way.
int SwitchAutostart(const std::string& path, bool on, std::string& message)
{
    std::string error;
    if (!ReadableOrMissing(path, error)) {
        AddLine(message, FillFormatOrShow(kConfigureAutostartFailed, {path, error}));
        return kConfigureFailed;
    }
    std::error_code code;
    if (!std::filesystem::exists(path, code)) {
        AddLine(message, FillFormatOrShow(kConfigureAutostartMissing, {path}));
        return 0;
    }
    const std::string before = ReadConfigFile(path).Text();
    const std::string after = WithHidden(before, !on);
    // An entry already as it should be is left alone.
    if (after != before && !WriteConfigFile(path, IniFile(after), error)) {
        AddLine(message, FillFormatOrShow(kConfigureAutostartFailed, {path, error}));
        return kConfigureFailed;
    }
    AddLine(message, FillFormatOrShow(on ? kConfigureAutostartOn : kConfigureAutostartOff, {path}));
    return 0;
}

} // namespace

int RunConfigure(const std::vector<std::string>& words, const std::string& configPath, const std::string& autostartPath,
                 std::string& message)
{
    message.clear();
    const ParsedProperties parsed = ParseInstallerProperties(words);
    if (parsed.problem != PropertyProblem::Ok) {
        if (parsed.problem == PropertyProblem::BadSenderList)
            AddLine(message,
                    FillFormatOrShow(kConfigureBadSenders, {parsed.word, Utf8FromCp936(parsed.why), configPath}));
        else
            AddLine(message, FillFormatOrShow(ProblemText(parsed.problem), {parsed.word, configPath}));
        return kConfigureRefused;
    }

    std::string error;
    // From the read to the rename: tolvaned storing CentralIP meanwhile
    // would otherwise write back the file as it was and undo these values.
    const ConfigLock lock(configPath);
    if (!ReadableOrMissing(configPath, error)) {
        AddLine(message, FillFormatOrShow(kConfigureWriteFailed, {configPath, error}));
        return kConfigureFailed;
    }
    if (const std::string target = LinkOutOfFolder(configPath); !target.empty()) {
        const std::string folder = std::filesystem::path(configPath).parent_path().string();
        AddLine(message, FillFormatOrShow(kConfigureLinkOutside, {configPath, target, folder, configPath}));
        return kConfigureFailed;
    }
    const IniFile before = ReadConfigFile(configPath);
    IniFile file = before;
    auto current = [&before](const char* section, const char* key) { return before.Get(section, key); };
    std::string written;
    for (const ConfigWrite& write : PlanConfigWrites(parsed.given, current)) {
        file.Set(write.section, write.key, write.value);
        written += (written.empty() ? "" : "; ") + std::string(write.key) + "=" + write.value;
    }
    // One write for all the values, and none when they are all there already.
    if (file.Text() != before.Text() &&
        (!MakeFolderOf(configPath, error) || !WriteConfigFile(configPath, file, error))) {
        AddLine(message, FillFormatOrShow(kConfigureWriteFailed, {configPath, error}));
        return kConfigureFailed;
    }
    AddLine(message, FillFormatOrShow(kConfigureDone, {configPath, written.empty() ? kConfigureNoChange : written}));

    const bool autostart =
        SwitchIsOn(SettingKey::AutoStart, file.Get(SECTION_SYSTEM, SettingRowOf(SettingKey::AutoStart).key));
    return SwitchAutostart(autostartPath, autostart, message);
}

} // namespace tolvane
