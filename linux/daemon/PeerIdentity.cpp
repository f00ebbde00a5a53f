#include "PeerIdentity.h"

#include <sys/socket.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace tolvane {

std::uint64_t ProcessStartTime(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces and parentheses itself; the
    // fields after the last ')' start with the third, the state.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
        // A zombie has ended: whoever holds its connection now is another.
        if (number == 3 && (field == "Z" || field == "X"))
            return 0;
        if (number == 22)
            return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
}

bool PeerIdentity::Take(int fd, PeerIdentity& peer)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.pid <= 0)
        return false;
    peer.pid = credentials.pid;
    peer.uid = credentials.uid;
    peer.startTime = ProcessStartTime(credentials.pid);
    return peer.startTime != 0;
}

bool PeerIdentity::StillThere() const
{
    return startTime != 0 && ProcessStartTime(pid) == startTime;
}

} // namespace tolvane
