// Owning wrappers for kernel and service-manager handles: non-copyable,
// movable, closed when they go out of scope.
#pragma once

#include <windows.h>

#include <utility>

template <class Traits>
class CUniqueHandle {
public:
    using Type = typename Traits::Type;

    CUniqueHandle() = default;
    explicit CUniqueHandle(Type h) : m_h(h) {}
    ~CUniqueHandle() { Close(); }
    CUniqueHandle(const CUniqueHandle&) = delete;
    CUniqueHandle& operator=(const CUniqueHandle&) = delete;
    CUniqueHandle(CUniqueHandle&& other) noexcept : m_h(other.Detach()) {}
    CUniqueHandle& operator=(CUniqueHandle&& other) noexcept
    {
        if (this != &other) Attach(other.Detach());
        return *this;
    }

    Type Get() const { return m_h; }
    operator Type() const { return m_h; }
    explicit operator bool() const { return Traits::IsValid(m_h); }

    void Attach(Type h)
    {
        Close();
        m_h = h;
    }
    Type Detach()
    {
        Type h = m_h;
        m_h = Traits::Invalid();
        return h;
    }
    void Close()
    {
        if (Traits::IsValid(m_h)) Traits::Close(m_h);
        m_h = Traits::Invalid();
    }

private:
    Type m_h = Traits::Invalid();
};

struct KernelHandleTraits {
    using Type = HANDLE;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) { ::CloseHandle(h); }
};

// A kernel object handle (process, thread, event, pipe, job...).
typedef CUniqueHandle<KernelHandleTraits> CHandle;

// Whether a waitable object (a process, an event) is signalled now. It only
// looks and never blocks.
inline bool IsSignaled(HANDLE h)
{
    return ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}
