// The names this program goes by in the system, for both roles: its service,
// the pipe between the service and the tray programs, its Event Log source.
#pragma once

namespace tolvane {

inline constexpr char kServiceName[] = "Tolvane";
inline constexpr char kPipeName[] = "\\\\.\\pipe\\Tolvane";
inline constexpr char kEventSourceName[] = "Tolvane";

} // namespace tolvane
