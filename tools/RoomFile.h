// The room file: what tolvane-send --survey --room learnt about each PC of a
// room, kept across surveys so that --wake --room can wake PCs that are off
// and say what was last known of those that stay off. JSON, one entry per
// host name:
//
//   {
//     "format": "tolvane-room",
//     "version": 1,
//     "pcs": [
//       {"host": "pc-01", "addresses": ["10.0.0.11"], "macs": ["02:00:00:00:00:11"],
//        "platform": "linux", "role": "service", "version": "1.4.0",
//        "wake": {"state": "off", "adapter": "eth0", "reason": "magic packet off",
//                 "since": "2026-12-15T17:02:11Z"},
//        "last_seen": "2026-12-15T17:02:11Z"}
//     ]
//   }
//
// Times are UTC. "wake" says whether the PC's adapters will wake it, as its
// worst adapter does: "ready", "off", "unsupported" or "unknown", the
// adapter, why, and since when the surveys have seen it so.
#pragma once

#include "SurveyReport.h"
#include "WakePacket.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

inline constexpr char kRoomFormat[] = "tolvane-room";
inline constexpr std::int64_t kRoomVersion = 1;

// What a room file may hold; more is refused, with where. A campus of 20,000
// PCs takes about 7 MB. An answer tells at most 8 addresses, and a PC has two
// agents at most.
inline constexpr std::size_t kRoomMaxBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kRoomMaxPcs = 25000;
inline constexpr std::size_t kRoomMaxAddresses = 16; // each of addresses and macs, per PC
inline constexpr std::size_t kRoomMaxText = 256;     // bytes of a host name, version, adapter or reason

struct RoomWake {
    std::string state = "unknown"; // "ready", "off", "unsupported" or "unknown"
    std::string adapter;           // the adapter it is about; may be empty
    std::string reason;            // why; may be empty
    std::string since;             // UTC time, empty when never seen
};

struct RoomPc {
    std::string host;
    std::vector<std::string> addresses; // dotted IPv4
    std::vector<MacAddress> macs;
    std::string platform; // "linux", "windows", or empty when never seen
    std::string role;     // "service", "tray", or empty
    std::string version;
    RoomWake wake;
    std::string lastSeen; // UTC time, empty when never seen (a PC added by hand)
    // Addresses that answers naming this PC came from, though neither the
    // address nor an adapter was its own: for the admin to confirm (remove
    // the entry to take the new one). Written only when there are some.
    std::vector<std::string> unconfirmed;
};

struct Room {
    std::vector<RoomPc> pcs;
    RoomPc* Find(const std::string& host);
};

// "2026-12-15T17:02:11Z" for seconds since 1970.
std::string UtcTime(std::int64_t seconds);

// False with error "PLACE: what is wrong" (a line and column, or a path like
// pcs[2].macs[0]) unless text is a room file of this version.
bool ParseRoom(const std::string& text, Room& room, std::string& error);
// The file's text, PCs sorted by host name.
std::string FormatRoom(const Room& room);

// What the survey's answers say of each PC, at time now: a PC that answered
// gets its entry updated (or a new one), the others keep theirs untouched.
// Two answers under one host name (a Windows PC's tray program and service)
// make one entry. A known PC is updated only by an answer from one of its
// addresses or telling one of its adapters; any other answer under its name
// is noted in unconfirmed instead. Returns the host names so noted.
std::vector<std::string> MergeSurvey(Room& room, const std::vector<SurveyEntry>& answers, const std::string& now);

// The PCs --only names, as the tables show them (see CleanText). False with
// error (which names the file as fileName) for a name no PC has, and for one
// that looks like two or more (the same but for characters shown as
// <U+200B>): name it as the table shows it.
bool ChooseRoomPcs(const Room& room, const std::vector<std::string>& names, const std::string& fileName,
                   std::vector<RoomPc>& chosen, std::string& error);

// The PC's wake readiness as the report of a missing PC says it: "wake off on
// eth0 (magic packet off) since 2026-12-15", "unknown".
std::string DescribeWake(const RoomWake& wake);

// Reads the room file at path. A file that does not exist is an empty room
// (exists false); one that cannot be read or parsed is an error naming it.
bool LoadRoom(const std::string& path, Room& room, bool& exists, std::string& error);
// Replaces the file at path with room, atomically: the file is the old one or
// the new one, never a part.
bool SaveRoom(const std::string& path, const Room& room, std::string& error);

} // namespace tolvane
