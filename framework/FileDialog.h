// CFileDialog: the system's open-file dialog. Where the system has the
// Vista-style dialog (IFileOpenDialog) it is used; otherwise the older
// GetOpenFileName dialog. Filters come in the form "Text|pattern|...|".
#pragma once

#include <windows.h>
#include <commdlg.h>

#include "AfxString.h"

class CWnd;

class CFileDialog {
public:
    CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
    ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK when the user chose a file, IDCANCEL otherwise.
    INT_PTR DoModal();
    CString GetPathName() const { return m_strPathName; }

    // Which dialog the last DoModal showed; for diagnostics and tests.
    bool UsedVistaStyle() const { return m_bUsedVistaStyle; }

private:
    INT_PTR DoModalVista(HWND hWndOwner, bool& bAvailable);
    INT_PTR DoModalClassic(HWND hWndOwner);

    BOOL m_bOpenFileDialog;
    CString m_strDefExt;
    CString m_strFileName;
    DWORD m_dwFlags;
    CString m_strFilter;
    CWnd* m_pParentWnd;
    BOOL m_bVistaStyle;
    HRESULT m_hrComInit;
    CString m_strPathName;
    bool m_bUsedVistaStyle = false;
};
