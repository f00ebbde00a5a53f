// Serialises the programs that change Config.ini (tolvaned storing
// CentralIP, tolvaned --configure): each holds an advisory lock on the
// file's folder from its read to its rename, so one never writes back a
// file read before the other's change and silently undoes it.
#pragma once

#include "UniqueFd.h"

#include <string>

namespace tolvane {

class ConfigLock {
public:
    // Waits for the lock on the folder of path; no lock when the folder is
    // not there (nothing to change yet).
    explicit ConfigLock(const std::string& path);
    // Unlocked when the folder is closed.
    ~ConfigLock() = default;
    ConfigLock(const ConfigLock&) = delete;
    ConfigLock& operator=(const ConfigLock&) = delete;

    bool Held() const { return static_cast<bool>(m_folder); }

private:
    UniqueFd m_folder;
};

} // namespace tolvane
