// The Vista-style dialog's interfaces are declared for Vista and later only;
// this file alone sees them. It calls nothing newer than COM's CoCreateInstance,
// which fails where the class does not exist, and then the older dialog is used.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#undef NTDDI_VERSION
#define NTDDI_VERSION 0x06000000

#include "FileDialog.h"

#include <commdlg.h>
#include <objbase.h>
#include <shobjidl.h>

#include <vector>

#include "WinApp.h"
#include "Wnd.h"

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName,
                         DWORD dwFlags, LPCWSTR lpszFilter, CWnd* pParentWnd, DWORD, BOOL bVistaStyle)
    : m_bOpenFileDialog(bOpenFileDialog),
      m_strDefExt(lpszDefExt),
      m_strFileName(lpszFileName),
      m_dwFlags(dwFlags),
      m_strFilter(lpszFilter),
      m_pParentWnd(pParentWnd),
      m_bVistaStyle(bVistaStyle)
{
    // The Vista-style dialog is a COM object that wants a single-threaded
    // apartment; the initialisation is balanced in the destructor.
    m_hrComInit = bVistaStyle ? ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) : E_FAIL;
}

CFileDialog::~CFileDialog()
{
    if (SUCCEEDED(m_hrComInit)) ::CoUninitialize();
}

namespace {

// Splits "Text|pattern|Text|pattern|" into its pairs.
std::vector<std::pair<CString, CString>> ParseFilter(const CString& filter)
{
    std::vector<std::pair<CString, CString>> pairs;
    std::vector<CString> parts;
    int start = 0;
    for (;;) {
        int bar = filter.Find(L'|', start);
        if (bar < 0) break;
        parts.push_back(filter.Mid(start, bar - start));
        start = bar + 1;
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].IsEmpty() && parts[i + 1].IsEmpty()) break;
        pairs.emplace_back(parts[i], parts[i + 1]);
    }
    return pairs;
}

HWND OwnerFor(CWnd* pParentWnd)
{
    CWnd* pOwner = pParentWnd != nullptr ? pParentWnd : AfxGetMainWnd();
    if (pOwner == nullptr || !::IsWindow(pOwner->m_hWnd)) return nullptr;
    return ::GetLastActivePopup(pOwner->m_hWnd);
}

}  // namespace

INT_PTR CFileDialog::DoModal()
{
    HWND hWndOwner = OwnerFor(m_pParentWnd);
    m_strPathName.Empty();
    if (m_bVistaStyle && m_bOpenFileDialog && SUCCEEDED(m_hrComInit)) {
        bool bAvailable = false;
        INT_PTR nResult = DoModalVista(hWndOwner, bAvailable);
        if (bAvailable) return nResult;
    }
    return DoModalClassic(hWndOwner);
}

INT_PTR CFileDialog::DoModalVista(HWND hWndOwner, bool& bAvailable)
{
    IFileOpenDialog* pDialog = nullptr;
    bAvailable = SUCCEEDED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IFileOpenDialog, reinterpret_cast<void**>(&pDialog)));
    if (!bAvailable) return IDCANCEL;
    m_bUsedVistaStyle = true;

    FILEOPENDIALOGOPTIONS options = 0;
    pDialog->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM;
    if (m_dwFlags & OFN_OVERWRITEPROMPT) options |= FOS_OVERWRITEPROMPT;
    if (m_dwFlags & OFN_FILEMUSTEXIST) options |= FOS_FILEMUSTEXIST;
    if (m_dwFlags & OFN_PATHMUSTEXIST) options |= FOS_PATHMUSTEXIST;
    if (m_dwFlags & OFN_NOCHANGEDIR) options |= FOS_NOCHANGEDIR;
    pDialog->SetOptions(options);

    auto pairs = ParseFilter(m_strFilter);
    if (!pairs.empty()) {
        std::vector<COMDLG_FILTERSPEC> specs;
        for (const auto& pair : pairs) specs.push_back({pair.first, pair.second});
        pDialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    }
    if (!m_strDefExt.IsEmpty()) pDialog->SetDefaultExtension(m_strDefExt);
    if (!m_strFileName.IsEmpty()) pDialog->SetFileName(m_strFileName);

    INT_PTR nResult = IDCANCEL;
    if (SUCCEEDED(pDialog->Show(hWndOwner))) {
        IShellItem* pItem = nullptr;
        if (SUCCEEDED(pDialog->GetResult(&pItem)) && pItem != nullptr) {
            LPWSTR pszPath = nullptr;
            if (SUCCEEDED(pItem->GetDisplayName(SIGDN_FILESYSPATH, &pszPath)) && pszPath != nullptr) {
                m_strPathName = pszPath;
                ::CoTaskMemFree(pszPath);
                nResult = IDOK;
            }
            pItem->Release();
        }
    }
    pDialog->Release();
    return nResult;
}

INT_PTR CFileDialog::DoModalClassic(HWND hWndOwner)
{
    m_bUsedVistaStyle = false;
    // The filter in the API's form: NUL after each part, and one more at the end.
    std::vector<wchar_t> filter;
    for (const auto& pair : ParseFilter(m_strFilter)) {
        filter.insert(filter.end(), pair.first.GetString(), pair.first.GetString() + pair.first.GetLength());
        filter.push_back(L'\0');
        filter.insert(filter.end(), pair.second.GetString(), pair.second.GetString() + pair.second.GetLength());
        filter.push_back(L'\0');
    }
    filter.push_back(L'\0');
    filter.push_back(L'\0');

    std::vector<wchar_t> file(MAX_PATH, L'\0');
    lstrcpynW(file.data(), m_strFileName, MAX_PATH);

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hWndOwner;
    ofn.lpstrFilter = filter.data();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = m_strDefExt.IsEmpty() ? nullptr : m_strDefExt.GetString();
    ofn.Flags = m_dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;

    BOOL bOk = m_bOpenFileDialog ? ::GetOpenFileNameW(&ofn) : ::GetSaveFileNameW(&ofn);
    if (!bOk) return IDCANCEL;
    m_strPathName = file.data();
    return IDOK;
}
