#include "AdapterList.h"

namespace tolvane {

ULONG AdapterList::Load()
{
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the two calls: try a few times.
    for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        m_buffer.resize(size);
        status = ::GetAdaptersAddresses(AF_INET, flags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(m_buffer.data()), &size);
    }
    if (status != NO_ERROR)
        m_buffer.clear();
    return status == ERROR_NO_DATA ? NO_ERROR : status;
}

const IP_ADAPTER_ADDRESSES* AdapterList::First() const
{
    return m_buffer.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(m_buffer.data());
}

} // namespace tolvane
