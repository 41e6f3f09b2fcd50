#include "SystemError.h"

CString AfxFormatSystemError(DWORD dwError)
{
    LPWSTR pszBuffer = nullptr;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, dwError, 0, reinterpret_cast<LPWSTR>(&pszBuffer), 0, nullptr);
    CString strText;
    if (n != 0 && pszBuffer != nullptr) {
        strText = pszBuffer;
        strText.TrimRight();
    }
    if (pszBuffer != nullptr) ::LocalFree(pszBuffer);
    CString strCode;
    strCode.Format(L"Error %lu", dwError);
    if (strText.IsEmpty()) return strCode;
    return strText + L" (" + strCode + L")";
}
