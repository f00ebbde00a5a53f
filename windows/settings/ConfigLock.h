// Serialises the programs that change Config.ini (the receiver storing
// CentralIP, /configure, the settings form): each holds the lock file
// Config.ini.lock beside it, opened without sharing, from the read it decides
// on to its last write, so one never writes back a file read before the
// other's change and silently undoes it.
#pragma once

#include "UniqueHandle.h"

#include <string>

namespace tolvane {

class ConfigLock {
public:
    // How long a writer waits for another's turn to end. A turn is a few
    // profile writes; a lock held longer (a hung or hostile program) is
    // passed over rather than leaving the receiver waiting.
    static constexpr unsigned kWaitMs = 2000;

    // Waits for the lock of the settings file configPath. No lock when the
    // lock file cannot be opened for writing (a folder this user may not
    // write: then Config.ini cannot be changed by this user either) or
    // after kWaitMs.
    explicit ConfigLock(const std::string& configPath);
    // The lock goes with the handle, also when the process dies.
    ~ConfigLock() = default;
    ConfigLock(const ConfigLock&) = delete;
    ConfigLock& operator=(const ConfigLock&) = delete;

    bool Held() const { return m_file.Valid(); }

private:
    UniqueFile m_file;
};

} // namespace tolvane
