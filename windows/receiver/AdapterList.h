// The system's list of network adapters with their IPv4 addresses
// (GetAdaptersAddresses), held in the buffer it was read into.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

namespace tolvane {

class AdapterList {
public:
    // Reads the list; the system's error when it cannot be had. An empty
    // list (ERROR_NO_DATA) reads as NO_ERROR with First() null.
    ULONG Load();
    const IP_ADAPTER_ADDRESSES* First() const;

private:
    std::vector<unsigned char> m_buffer;
};

} // namespace tolvane
