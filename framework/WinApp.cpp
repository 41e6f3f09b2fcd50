#include "WinApp.h"

#include <vector>

#include "LegacyImports.h"
#include "Wnd.h"

namespace {
CWinApp* g_pApp = nullptr;

// Every program has an application object, so this reference links the
// stand-ins for the kernel32 functions that Windows 2000 lacks.
[[maybe_unused]] __attribute__((used)) const int* const g_pLegacyImports = &afxLegacyImportsLinked;
}

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCWSTR lpszAppName)
{
    if (lpszAppName != nullptr) {
        m_strAppName = lpszAppName;
        m_pszAppName = m_strAppName;
    }
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this) g_pApp = nullptr;
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

CWnd* AfxGetMainWnd()
{
    return g_pApp != nullptr ? g_pApp->m_pMainWnd : nullptr;
}

LPCWSTR AfxGetAppName()
{
    return g_pApp != nullptr && g_pApp->m_pszAppName != nullptr ? g_pApp->m_pszAppName : L"";
}

HINSTANCE AfxGetInstanceHandle()
{
    if (g_pApp != nullptr && g_pApp->m_hInstance != nullptr) return g_pApp->m_hInstance;
    return ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle()
{
    return AfxGetInstanceHandle();
}

void CWinApp::InitApplicationName()
{
    if (m_hInstance == nullptr) m_hInstance = ::GetModuleHandleW(nullptr);
    if (m_pszAppName != nullptr) return;
    CString title;
    if (title.LoadString(AFX_IDS_APP_TITLE)) {
        m_strAppName = title;
    } else {
        // The module's base name without its extension.
        wchar_t szPath[MAX_PATH] = {};
        ::GetModuleFileNameW(m_hInstance, szPath, MAX_PATH);
        const wchar_t* pszName = szPath;
        for (const wchar_t* p = szPath; *p != L'\0'; ++p) {
            if (*p == L'\\' || *p == L'/' || *p == L':') pszName = p + 1;
        }
        CString name(pszName);
        int dot = name.ReverseFind(L'.');
        m_strAppName = dot >= 0 ? name.Left(dot) : name;
    }
    m_pszAppName = m_strAppName;
}

BOOL CWinApp::InitApplication()
{
    return TRUE;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::Run()
{
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return ExitInstance();
}

int CWinApp::ExitInstance()
{
    return 0;
}

void CWinApp::OnHelp()
{
    // The program ships no help file, so the Help command has nothing to open.
}

CString AfxGetModuleFileName(HMODULE hModule)
{
    // The call cuts the path to the buffer's size and then returns that size
    // (without a terminator before Vista), so the buffer grows until it fits.
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD dwLength = ::GetModuleFileNameW(hModule, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (dwLength == 0) return CString();
        if (dwLength < buffer.size()) return CString(buffer.data(), static_cast<int>(dwLength));
        if (buffer.size() > 32768) return CString();
        buffer.resize(buffer.size() * 2);
    }
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
}

HICON CWinApp::LoadSmallIcon(UINT nIDResource) const
{
    // The icon group's image for that size where it has one; the system
    // scales the nearest otherwise.
    return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource), IMAGE_ICON,
                                           ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                           LR_SHARED));
}

int CWinApp::DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT)
{
    HWND hWndOwner = nullptr;
    if (m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->m_hWnd)) {
        hWndOwner = ::GetLastActivePopup(m_pMainWnd->m_hWnd);
    }
    if ((nType & MB_ICONMASK) == 0) {
        switch (nType & MB_TYPEMASK) {
        case MB_OK:
        case MB_OKCANCEL:
            nType |= MB_ICONEXCLAMATION;
            break;
        case MB_YESNO:
        case MB_YESNOCANCEL:
            nType |= MB_ICONQUESTION;
            break;
        case MB_ABORTRETRYIGNORE:
        case MB_RETRYCANCEL:
            break;
        }
    }
    return ::MessageBoxW(hWndOwner, lpszPrompt, AfxGetAppName(), nType);
}

int AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT nIDHelp)
{
    CWinApp* pApp = AfxGetApp();
    if (pApp != nullptr) return pApp->DoMessageBox(lpszText, nType, nIDHelp);
    return ::MessageBoxW(nullptr, lpszText, L"", nType);
}

int AfxWinMain(HINSTANCE hInstance, LPWSTR lpCmdLine, int nCmdShow)
{
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr) return -1;
    pApp->m_hInstance = hInstance;
    pApp->m_lpCmdLine = lpCmdLine;
    pApp->m_nCmdShow = nCmdShow;
    pApp->InitApplicationName();
    if (!pApp->InitApplication()) return pApp->ExitInstance();
    if (!pApp->InitInstance()) return pApp->ExitInstance();
    return pApp->Run();
}
