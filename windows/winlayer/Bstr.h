// Owner of one BSTR, the string type of COM automation interfaces.
#pragma once

#include "SystemFunction.h"

#include <oleauto.h>

namespace tolvane {

class Bstr {
public:
    // Empty, to receive a string an interface returns (Put).
    Bstr() : m_text(nullptr), m_free(SystemFunction<decltype(::SysFreeString)>("oleaut32.dll", "SysFreeString")) {}
    explicit Bstr(const wchar_t* text)
    {
        const auto allocate = SystemFunction<decltype(::SysAllocString)>("oleaut32.dll", "SysAllocString");
        m_free = SystemFunction<decltype(::SysFreeString)>("oleaut32.dll", "SysFreeString");
        m_text = allocate != nullptr && m_free != nullptr ? allocate(text) : nullptr;
    }
    ~Bstr()
    {
        if (m_text != nullptr && m_free != nullptr)
            m_free(m_text);
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR Get() const { return m_text; }
    BSTR* Put()
    {
        if (m_text != nullptr && m_free != nullptr)
            m_free(m_text);
        m_text = nullptr;
        return &m_text;
    }
    explicit operator bool() const { return m_text != nullptr; }

private:
    BSTR m_text;
    decltype(::SysFreeString)* m_free;
};

} // namespace tolvane
