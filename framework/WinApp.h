// CWinApp: the application object. It owns the application's name, the
// registry location of its per-user profile and the main-window pointer, and
// runs InitInstance from the entry point.
#pragma once

#include <windows.h>

#include "AfxString.h"
#include "CmdTarget.h"

class CWnd;

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)

public:
    // Without a name the application is named after its executable file.
    explicit CWinApp(LPCWSTR lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitApplication();
    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();

    // Profile: HKEY_CURRENT_USER\software\<registry key>\<profile name>\<section>.
    // Values are read by their type: a string from REG_SZ or REG_EXPAND_SZ
    // (unexpanded), a number from REG_DWORD or a decimal REG_SZ; a value of
    // any other type or content reads as missing and gives the default.
    void SetRegistryKey(LPCWSTR lpszRegistryKey);
    CString GetProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszDefault = nullptr);
    BOOL WriteProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszValue);
    UINT GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault);
    BOOL WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue);

    // The icon at the system's large-icon size (SM_CXICON); shared, never destroyed.
    HICON LoadIcon(UINT nIDResource) const;
    // The icon at the system's small-icon size (SM_CXSMICON x SM_CYSMICON),
    // as the caption, the taskbar's small views and the notification area
    // show it; shared (one handle per icon and size), never destroyed.
    HICON LoadSmallIcon(UINT nIDResource) const;

    // The framework's message box: application name as caption, owned by the
    // main window; a plain OK or OK/Cancel box gets the exclamation icon.
    virtual int DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt);

    // Sets the application's name from the string table or the module's file
    // name, unless one was given to the constructor. Called by the entry point.
    void InitApplicationName();

    HINSTANCE m_hInstance = nullptr;
    LPCWSTR m_pszAppName = nullptr;
    LPCWSTR m_pszRegistryKey = nullptr;
    LPCWSTR m_pszProfileName = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    CWnd* m_pMainWnd = nullptr;

    // The Help command (ID_HELP).
    void OnHelp();

protected:
    DECLARE_MESSAGE_MAP()

private:
    CString m_strAppName;
    CString m_strRegistryKey;
    CString m_strProfileName;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
LPCWSTR AfxGetAppName();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// The full path of a module's file (null: the program's), however long;
// empty when the system cannot tell it.
CString AfxGetModuleFileName(HMODULE hModule = nullptr);
int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// The framework's entry: names the application, then runs InitInstance and,
// only when that returns TRUE, the message pump.
int AfxWinMain(HINSTANCE hInstance, LPWSTR lpCmdLine, int nCmdShow);

// The framework id of the Help command.
#define ID_HELP 0xE146
// String table entry that would override the executable's name as application name.
#define AFX_IDS_APP_TITLE 0xE000
