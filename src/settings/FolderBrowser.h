// CFolderBrowser: the shell's folder picker, for choosing the repository root.
#pragma once

#include <Afx.h>
#include <shlobj.h>

class CFolderBrowser {
public:
    CFolderBrowser();
    ~CFolderBrowser() = default;

    // 0: ended without a choice or failed to open; 1: the chosen item has no
    // file-system path; 2: a folder was chosen and strPath holds its full path.
    int Browse(HWND hWndOwner, CString& strPath);

    UINT m_ulFlags;
    wchar_t m_szDisplayName[MAX_PATH];
    LPITEMIDLIST m_pidlRoot;
    wchar_t m_szTitle[MAX_PATH];
};
