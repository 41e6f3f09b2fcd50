#include "AfxString.h"
#include "WinApp.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

CString CString::Left(int n) const
{
    if (n < 0) n = 0;
    return CString(m_str.substr(0, static_cast<size_t>(n)));
}

CString CString::Mid(int first) const
{
    if (first < 0) first = 0;
    if (first >= GetLength()) return CString();
    return CString(m_str.substr(static_cast<size_t>(first)));
}

CString CString::Mid(int first, int count) const
{
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    if (first >= GetLength()) return CString();
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int n) const
{
    if (n <= 0) return CString();
    if (n >= GetLength()) return *this;
    return CString(m_str.substr(m_str.size() - static_cast<size_t>(n)));
}

int CString::Find(wchar_t ch, int start) const
{
    if (start < 0) start = 0;
    size_t pos = m_str.find(ch, static_cast<size_t>(start));
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const wchar_t* psz, int start) const
{
    if (start < 0) start = 0;
    size_t pos = m_str.find(psz ? psz : L"", static_cast<size_t>(start));
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(wchar_t ch) const
{
    size_t pos = m_str.rfind(ch);
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

CString& CString::TrimRight()
{
    size_t end = m_str.find_last_not_of(L" \t\r\n");
    m_str.erase(end == std::wstring::npos ? 0 : end + 1);
    return *this;
}

void CString::Format(const wchar_t* pszFormat, ...)
{
    std::vector<wchar_t> buf(256);
    for (;;) {
        va_list args;
        va_start(args, pszFormat);
        // The system C runtime's formatter: %s takes a wide string here, as in
        // every wide formatting function of Windows (the C99 formatter the
        // compiler's headers may select would take %s as a narrow string).
        int n = _vsnwprintf(buf.data(), buf.size() - 1, pszFormat, args);
        va_end(args);
        if (n >= 0 && static_cast<size_t>(n) < buf.size() - 1) {
            buf[static_cast<size_t>(n)] = L'\0';
            m_str.assign(buf.data(), static_cast<size_t>(n));
            return;
        }
        if (buf.size() > (1u << 20)) { m_str.clear(); return; }
        buf.resize(buf.size() * 2);
    }
}

BOOL CString::LoadString(UINT nID)
{
    // LoadStringW with a zero buffer length returns a read-only pointer to the
    // resource text, so no length guess is needed.
    const wchar_t* p = nullptr;
    int n = ::LoadStringW(AfxGetResourceHandle(), nID, reinterpret_cast<LPWSTR>(&p), 0);
    if (n <= 0 || p == nullptr) {
        m_str.clear();
        return FALSE;
    }
    m_str.assign(p, static_cast<size_t>(n));
    return TRUE;
}

wchar_t* CString::GetBuffer(int nMinBufLength)
{
    if (nMinBufLength < GetLength()) nMinBufLength = GetLength();
    m_str.resize(static_cast<size_t>(nMinBufLength), L'\0');
    return &m_str[0];   // std::wstring keeps a terminator after size() characters
}

void CString::ReleaseBuffer(int nNewLength)
{
    if (nNewLength < 0) {
        size_t nul = m_str.find(L'\0');
        if (nul != std::wstring::npos) m_str.resize(nul);
    } else if (static_cast<size_t>(nNewLength) <= m_str.size()) {
        m_str.resize(static_cast<size_t>(nNewLength));
    }
}
