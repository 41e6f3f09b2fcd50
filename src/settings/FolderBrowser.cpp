#include "settings/FolderBrowser.h"

#include <objbase.h>

CFolderBrowser::CFolderBrowser() : m_ulFlags(0), m_szDisplayName(), m_pidlRoot(nullptr), m_szTitle() {}

int CFolderBrowser::Browse(HWND hWndOwner, CString& strPath)
{
    // The picker with the newer look (BIF_NEWDIALOGSTYLE) needs a
    // single-threaded apartment on this thread. S_FALSE (already one here)
    // is balanced as well; RPC_E_CHANGED_MODE means the thread chose another
    // apartment already, which is then left alone.
    const HRESULT hrCom = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    BROWSEINFOW bi = {};
    bi.hwndOwner = hWndOwner;
    bi.pidlRoot = m_pidlRoot;
    bi.pszDisplayName = m_szDisplayName;
    bi.lpszTitle = m_szTitle;
    bi.ulFlags = m_ulFlags;
    bi.lpfn = nullptr;
    bi.lParam = 0;

    int nResult = 0;
    LPITEMIDLIST pidl = ::SHBrowseForFolderW(&bi);
    if (pidl != nullptr) {
        nResult = 2;
        BOOL bPath = ::SHGetPathFromIDListW(pidl, strPath.GetBuffer(MAX_PATH));
        strPath.ReleaseBuffer();
        if (!bPath) nResult = 1;

        IMalloc* pMalloc = nullptr;
        if (SUCCEEDED(::SHGetMalloc(&pMalloc)) && pMalloc != nullptr) {
            pMalloc->Free(pidl);
            pMalloc->Release();
        }
    }

    if (SUCCEEDED(hrCom)) ::CoUninitialize();
    return nResult;
}
