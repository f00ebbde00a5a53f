// Every window message of our own, in one list so that no two share a value.
// Written as WM_USER + n without <windows.h>, for the portable code that
// packs their parameters.
#pragma once

namespace tolvane {

inline constexpr unsigned kWmUser = 0x0400; // WM_USER

// The tray icon's callback message.
inline constexpr unsigned WM_TRAY_NOTIFY = kWmUser + 3;
// Sent to the log window with one row: wParam the text or data, lParam its
// length and flags (PackLogParam).
inline constexpr unsigned WM_LOG_ENTRY = kWmUser + 100;
// Posted to the log window when entries wait in a LogQueue; lParam points to
// the queue, which lives as long as the log channel that fills it.
inline constexpr unsigned WM_LOG_QUEUED = kWmUser + 101;
// Posted to the owner window (the main window): run the countdown prompt
// there. wParam is the prompt's number; its end goes to the receiver's
// engine (CUdpSocketClient::Engine).
inline constexpr unsigned WM_SHUTDOWN_PROMPT = kWmUser + 110;
// Posted to the owner window when the receiver starts or stops listening:
// GetListenState tells how things stand.
inline constexpr unsigned WM_RECEIVER_STATE = kWmUser + 111;
// Posted to the owner window when the service asks for the countdown; wParam
// is the prompt's number and lParam the connection it came over, for
// CServiceLink::Answer.
inline constexpr unsigned WM_SERVICE_PROMPT = kWmUser + 112;

} // namespace tolvane
