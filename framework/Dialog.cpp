#include "Dialog.h"

#include "WinApp.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

CDialog::~CDialog()
{
    if (m_hWnd != nullptr) ::DestroyWindow(m_hWnd);
}

namespace {

// The owner of a modal dialog: the given parent, else the application's main
// window, each taken at its top level and then its last active pop-up.
HWND GetSafeOwner(CWnd* pParent, const CWnd* pSelf)
{
    HWND hWnd = pParent != nullptr ? pParent->m_hWnd : nullptr;
    if (hWnd == nullptr) {
        CWnd* pMain = AfxGetMainWnd();
        if (pMain != nullptr && pMain != pSelf) hWnd = pMain->m_hWnd;
    }
    if (hWnd == nullptr) return nullptr;
    while (::GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_CHILD) {
        HWND hParent = ::GetParent(hWnd);
        if (hParent == nullptr) break;
        hWnd = hParent;
    }
    return ::GetLastActivePopup(hWnd);
}

}  // namespace

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // From here on the dialog's own window procedure goes through the
        // message map; the dialog class's procedure becomes the default.
        CDialog* pDlg = reinterpret_cast<CDialog*>(lParam);
        pDlg->Attach(hWnd);
        WNDPROC oldWndProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
        if (oldWndProc != &AfxWndProc) pDlg->m_pfnSuper = oldWndProc;
        return static_cast<INT_PTR>(AfxCallWndProc(pDlg, hWnd, message, wParam, lParam));
    }
    return FALSE;
}

INT_PTR CDialog::DoModal()
{
    HINSTANCE hInst = AfxGetResourceHandle();
    HRSRC hResource = ::FindResourceW(hInst, MAKEINTRESOURCEW(m_nIDTemplate), MAKEINTRESOURCEW(5));
    if (hResource == nullptr) return -1;
    HGLOBAL hTemplate = ::LoadResource(hInst, hResource);
    auto lpTemplate = static_cast<LPCDLGTEMPLATEW>(::LockResource(hTemplate));
    if (lpTemplate == nullptr) return -1;

    HWND hWndParent = GetSafeOwner(m_pParentWnd, this);
    bool bEnableParent = false;
    if (hWndParent != nullptr && ::IsWindowEnabled(hWndParent)) {
        ::EnableWindow(hWndParent, FALSE);
        bEnableParent = true;
    }

    m_bEndModal = false;
    m_nModalResult = -1;
    HWND hWnd = ::CreateDialogIndirectParamW(hInst, lpTemplate, hWndParent, &AfxDlgProc,
                                             reinterpret_cast<LPARAM>(this));
    if (hWnd != nullptr && m_hWnd == hWnd) {
        RunModalLoop();
    }

    if (m_hWnd != nullptr) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    if (bEnableParent) ::EnableWindow(hWndParent, TRUE);
    if (hWndParent != nullptr && m_hWnd != nullptr && ::GetActiveWindow() == m_hWnd) {
        ::SetActiveWindow(hWndParent);
    }
    if (m_hWnd != nullptr) ::DestroyWindow(m_hWnd);
    return m_nModalResult;
}

void CDialog::OnIdleTime()
{
    AfxDeleteTempMaps();
}

INT_PTR CDialog::RunModalLoop()
{
    // A template without WS_VISIBLE is shown when the queue first runs dry; a
    // visible one was shown by the dialog manager and is left as it is.
    bool bShowIdle = (GetStyle() & WS_VISIBLE) == 0;
    m_bInModalLoop = true;
    MSG msg;
    while (!m_bEndModal) {
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (bShowIdle) {
                ShowWindow(SW_SHOWNORMAL);
                UpdateWindow();
                bShowIdle = false;
            }
            OnIdleTime();
            // Alertable, so that system callbacks queued to this thread run too.
            ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT,
                                          MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
            continue;
        }
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            m_nModalResult = -1;
            break;
        }
        if (!WalkPreTranslateTree(m_hWnd, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    m_bInModalLoop = false;
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bEndModal = true;
    if (m_hWnd != nullptr) PostMessage(WM_NULL);  // wakes the modal loop
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM)
{
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    // Keyboard and mouse input goes through the dialog manager (Tab, Enter, Esc,
    // mnemonics); everything else is dispatched normally.
    bool bInput = (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST) ||
                  (pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST);
    if (!bInput) return FALSE;
    return ::IsDialogMessageW(m_hWnd, pMsg);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode)
{
    if (CWnd::OnCmdMsg(nID, nCode)) return TRUE;
    // Plain commands the dialog does not handle get a last chance at the application.
    if (nCode != 0 || nID >= 0xF000) return FALSE;
    CWinApp* pApp = AfxGetApp();
    return pApp != nullptr && pApp->OnCmdMsg(nID, nCode);
}
