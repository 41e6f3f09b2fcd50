#include "common/ServiceAccount.h"

#include <wincrypt.h>

namespace {

// RAII for a CryptoAPI provider and hash.
class CCryptHash {
public:
    CCryptHash()
    {
        if (::CryptAcquireContextW(&m_hProv, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
            if (!::CryptCreateHash(m_hProv, CALG_SHA1, 0, 0, &m_hHash)) m_hHash = 0;
        }
    }
    ~CCryptHash()
    {
        if (m_hHash != 0) ::CryptDestroyHash(m_hHash);
        if (m_hProv != 0) ::CryptReleaseContext(m_hProv, 0);
    }
    CCryptHash(const CCryptHash&) = delete;
    CCryptHash& operator=(const CCryptHash&) = delete;

    bool Digest(const BYTE* pData, DWORD cbData, BYTE (&digest)[20])
    {
        if (m_hHash == 0 || !::CryptHashData(m_hHash, pData, cbData, 0)) return false;
        DWORD cb = sizeof(digest);
        return ::CryptGetHashParam(m_hHash, HP_HASHVAL, digest, &cb, 0) && cb == sizeof(digest);
    }

private:
    HCRYPTPROV m_hProv = 0;
    HCRYPTHASH m_hHash = 0;
};

}  // namespace

namespace {

// The running system's version as 0xMMmm (0x0601 for Windows 7).
WORD SystemVersion()
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExW(&info)) return 0;
#pragma GCC diagnostic pop
    return static_cast<WORD>((info.dwMajorVersion << 8) | (info.dwMinorVersion & 0xFF));
}

}  // namespace

bool HasVirtualServiceAccounts()
{
    return SystemVersion() >= 0x0601;
}

bool HasLocalServiceAccount()
{
    return SystemVersion() >= 0x0501;
}

CString ServiceAccountName()
{
    if (HasVirtualServiceAccounts()) return CString(L"NT SERVICE\\") + kServiceAccountServiceName;
    if (HasLocalServiceAccount()) return L"NT AUTHORITY\\LocalService";
    return CString();
}

bool VirtualServiceAccountSid(const CString& strServiceName, std::vector<BYTE>& sid)
{
    sid.clear();
    // The hash is over the name in upper case, as UTF-16LE without a
    // terminator; its five DWORDs are the SID's sub-authorities after 80.
    CString strUpper = strServiceName;
    const int nLength = strUpper.GetLength();
    ::CharUpperBuffW(strUpper.GetBuffer(nLength), static_cast<DWORD>(nLength));
    strUpper.ReleaseBuffer(nLength);
    BYTE digest[20] = {};
    CCryptHash hash;
    if (!hash.Digest(reinterpret_cast<const BYTE*>(strUpper.GetString()),
                     static_cast<DWORD>(strUpper.GetLength() * sizeof(wchar_t)), digest)) {
        return false;
    }
    DWORD sub[5];
    for (int i = 0; i < 5; ++i) {
        sub[i] = static_cast<DWORD>(digest[4 * i]) | (static_cast<DWORD>(digest[4 * i + 1]) << 8) |
                 (static_cast<DWORD>(digest[4 * i + 2]) << 16) | (static_cast<DWORD>(digest[4 * i + 3]) << 24);
    }
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID pSid = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 6, SECURITY_SERVICE_ID_BASE_RID, sub[0], sub[1], sub[2], sub[3], sub[4], 0,
                                    0, &pSid)) {
        return false;
    }
    const BYTE* p = static_cast<const BYTE*>(pSid);
    sid.assign(p, p + ::GetLengthSid(pSid));
    ::FreeSid(pSid);
    return true;
}

bool ServiceAccountSid(std::vector<BYTE>& sid)
{
    sid.clear();
    if (HasVirtualServiceAccounts()) return VirtualServiceAccountSid(kServiceAccountServiceName, sid);
    if (!HasLocalServiceAccount()) return false;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID pSid = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SERVICE_RID, 0, 0, 0, 0, 0, 0, 0, &pSid)) return false;
    const BYTE* p = static_cast<const BYTE*>(pSid);
    sid.assign(p, p + ::GetLengthSid(pSid));
    ::FreeSid(pSid);
    return true;
}
