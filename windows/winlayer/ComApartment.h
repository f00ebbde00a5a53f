// COM for the life of one switch's work on this thread: initialised in the
// constructor, uninitialised in the destructor when the start succeeded.
#pragma once

#include "SystemFunction.h"

#include <objbase.h>

namespace tolvane {

class ComApartment {
public:
    ComApartment()
    {
        const auto initialize = SystemFunction<decltype(::CoInitializeEx)>("ole32.dll", "CoInitializeEx");
        m_uninitialize = SystemFunction<decltype(::CoUninitialize)>("ole32.dll", "CoUninitialize");
        m_result = initialize != nullptr && m_uninitialize != nullptr ? initialize(nullptr, COINIT_APARTMENTTHREADED)
                                                                      : HRESULT_FROM_WIN32(::GetLastError());
    }
    ~ComApartment()
    {
        if (SUCCEEDED(m_result))
            m_uninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
    decltype(::CoUninitialize)* m_uninitialize;
};

} // namespace tolvane
