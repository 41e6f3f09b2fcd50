#include "app/SingleInstance.h"

namespace {

// FALSE when no mutex of that name could be made or opened for a reason
// other than access; dwError is the reason.
BOOL TryMutex(LPCWSTR pszName, CHandle& hGuard, DWORD& dwError)
{
    ::SetLastError(ERROR_SUCCESS);
    HANDLE hMutex = ::CreateMutexW(nullptr, FALSE, pszName);
    dwError = ::GetLastError();
    hGuard.Attach(hMutex);
    return hMutex != nullptr || dwError == ERROR_ACCESS_DENIED;
}

}  // namespace

CString SessionLocalName(LPCWSTR pszName)
{
    return CString(L"Local\\") + pszName;
}

InstanceClaim ClaimSingleInstance(LPCWSTR pszName, CHandle& hGuard)
{
    DWORD dwError = ERROR_SUCCESS;
    if (!TryMutex(SessionLocalName(pszName), hGuard, dwError) && !TryMutex(pszName, hGuard, dwError)) {
        return InstanceClaim::First;
    }
    if (dwError == ERROR_ALREADY_EXISTS || dwError == ERROR_ACCESS_DENIED) {
        hGuard.Close();
        return InstanceClaim::AlreadyRunning;
    }
    return InstanceClaim::First;
}
