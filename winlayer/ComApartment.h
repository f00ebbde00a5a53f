// COM for the life of one switch's work on this thread: initialised in the
// constructor, uninitialised in the destructor when the start succeeded.
#pragma once

#include <objbase.h>

namespace tolvane {

class ComApartment {
public:
    ComApartment() : m_result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(m_result))
            ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
};

} // namespace tolvane
