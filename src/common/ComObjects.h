// Small owners for COM objects (the firewall's, the Task Scheduler's): an
// interface pointer, a BSTR, a VARIANT and COM itself, each released at the
// end of its scope.
#pragma once

#include <Afx.h>
#include <objbase.h>
#include <oleauto.h>

namespace comobj {

// An interface pointer released at the end of its scope.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef()
    {
        if (m_p != nullptr) m_p->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    void** Out() { return reinterpret_cast<void**>(&m_p); }
    T** Typed() { return &m_p; }

private:
    T* m_p = nullptr;
};

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(LPCWSTR psz) : m_b(::SysAllocString(psz)) {}
    ~Bstr() { ::SysFreeString(m_b); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    operator BSTR() const { return m_b; }
    BSTR* Out() { return &m_b; }
    CString Text() const { return m_b != nullptr ? CString(m_b, static_cast<int>(::SysStringLen(m_b))) : CString(); }

private:
    BSTR m_b = nullptr;
};

class Variant {
public:
    Variant() { ::VariantInit(&m_v); }
    explicit Variant(LPCWSTR psz)
    {
        ::VariantInit(&m_v);
        m_v.vt = VT_BSTR;
        m_v.bstrVal = ::SysAllocString(psz);
    }
    ~Variant() { ::VariantClear(&m_v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    operator VARIANT() const { return m_v; }

private:
    VARIANT m_v;
};

// COM for the duration of one call, in whatever apartment the thread has.
class ComScope {
public:
    ComScope() : m_hr(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(m_hr)) ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT m_hr;  // RPC_E_CHANGED_MODE: the thread's own apartment serves
};

}  // namespace comobj
