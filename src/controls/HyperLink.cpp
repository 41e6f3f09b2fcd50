#include "controls/HyperLink.h"

#include <shellapi.h>

#include <cwchar>
#include <vector>

namespace {

// The link's colour in all three looks: idle, hovering and pressed.
constexpr COLORREF kLinkColour = RGB(51, 102, 153);

// The static's text types that owner drawing replaces.
constexpr DWORD kStaticTypeBits = 0x000F;

// The font's cell height at 96 DPI, about that of the dialog's 8-point text.
constexpr int kFontHeight96 = 14;

}  // namespace

IMPLEMENT_DYNAMIC(CHyperLink, CStatic)

BEGIN_MESSAGE_MAP(CHyperLink, CStatic)
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSELEAVE, &CHyperLink::OnMouseLeave)
    ON_MESSAGE(WM_DPICHANGED_AFTERPARENT, &CHyperLink::OnDpiChangedAfterParent)
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CHyperLink::ShellExecuteProc CHyperLink::s_pfnShellExecute = &::ShellExecuteW;

CHyperLink::CHyperLink()
    : m_pszURL(nullptr),
      m_crNormal(kLinkColour),
      m_crHover(kLinkColour),
      m_crPressed(kLinkColour),
      m_crBackground(::GetSysColor(COLOR_BTNFACE)),
      m_hPrevCursor(nullptr),
      m_hHandCursor(::LoadCursorW(nullptr, IDC_HAND)),
      m_bHover(FALSE),
      m_bPressed(FALSE)
{
}

CHyperLink::~CHyperLink()
{
    delete[] m_pszURL;
    m_pszURL = nullptr;
    // Both cursors are shared system resources: forgotten, never destroyed.
    m_hPrevCursor = nullptr;
    m_hHandCursor = nullptr;
}

void CHyperLink::PreSubclassWindow()
{
    CStatic::PreSubclassWindow();

    // Owner drawing in place of the text type: this class paints the text.
    // SS_NOTIFY lets the static receive the mouse.
    ModifyStyle(kStaticTypeBits, SS_OWNERDRAW | SS_NOTIFY);
    CreateLinkFont();

    m_toolTip.Create(this);
    m_toolTip.AddTool(this, LPSTR_TEXTCALLBACKW);
}

void CHyperLink::CreateLinkFont()
{
    const int nHeight = AfxScaleForDpi(kFontHeight96, AfxGetWindowDpi(m_hWnd));
    m_font.CreateFont(nHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Arial");
}

// The dialog moved to a monitor of another DPI and scaled its own fonts and
// controls (per-monitor aware, Windows 10 version 1703 on): the link follows.
LRESULT CHyperLink::OnDpiChangedAfterParent(WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    CreateLinkFont();
    Invalidate(TRUE);
    return 0;
}

void CHyperLink::SetURL(LPCWSTR lpszURL)
{
    delete[] m_pszURL;
    const size_t nLength = wcslen(lpszURL);
    m_pszURL = new wchar_t[nLength + 1];
    wmemcpy(m_pszURL, lpszURL, nLength + 1);
    m_toolTip.UpdateTipText(m_pszURL, this);
}

void CHyperLink::OpenURL()
{
    // What the shell makes of the address is not reported.
    if (m_pszURL != nullptr) s_pfnShellExecute(nullptr, L"open", m_pszURL, nullptr, nullptr, SW_SHOWDEFAULT);
}

BOOL CHyperLink::PreTranslateMessage(MSG* pMsg)
{
    if (m_toolTip.GetSafeHwnd() != nullptr) m_toolTip.RelayEvent(pMsg);
    return CStatic::PreTranslateMessage(pMsg);
}

void CHyperLink::SwitchCursor()
{
    ::ShowCursor(FALSE);
    m_hPrevCursor = ::SetCursor(m_hHandCursor);
    ::ShowCursor(TRUE);
}

void CHyperLink::OnPaint()
{
    CPaintDC dc(this);
    const int nSavedDC = dc.SaveDC();
    dc.SetMapMode(MM_TEXT);
    dc.SetBkMode(TRANSPARENT);
    dc.SelectObject(&m_font);

    CRect rcClient;
    GetClientRect(rcClient);
    CBrush brBackground(m_crBackground);
    dc.FillRect(rcClient, &brBackground);

    const int nLength = GetWindowTextLength();
    std::vector<wchar_t> text(static_cast<size_t>(nLength) + 1, L'\0');
    ::GetWindowTextW(m_hWnd, text.data(), nLength + 1);
    const int nChars = static_cast<int>(wcslen(text.data()));
    const CSize extent = dc.GetTextExtent(text.data(), nChars);

    // Hovering shows the underline; idle draws it in the background colour.
    COLORREF crText = m_crNormal;
    COLORREF crLine = m_crBackground;
    if (m_bHover) {
        crText = m_bPressed ? m_crPressed : m_crHover;
        crLine = crText;
    }
    dc.SetTextColor(crText);
    CPen penLine(PS_SOLID, 1, crLine);

    const int x = 1;
    const int y = (rcClient.Height() - extent.cy) / 2 + 1;
    dc.TextOut(x, y, text.data(), nChars);

    dc.MoveTo(x, y + extent.cy);
    dc.SelectObject(&penLine);
    dc.LineTo(x + extent.cx, y + extent.cy);

    // Restoring the saved state puts the original pen and font back before
    // the pen object deletes its handle.
    dc.RestoreDC(nSavedDC);
}

void CHyperLink::OnMouseMove(UINT nFlags, CPoint /*point*/)
{
    SwitchCursor();
    if (m_bHover) return;

    TRACKMOUSEEVENT tme = {};
    tme.cbSize = sizeof(tme);
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    tme.dwHoverTime = 0;
    ::TrackMouseEvent(&tme);

    m_bHover = TRUE;
    m_bPressed = (nFlags & MK_LBUTTON) ? TRUE : FALSE;
    Invalidate(TRUE);
    m_toolTip.Activate(TRUE);
}

LRESULT CHyperLink::OnMouseLeave(WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    ::ShowCursor(FALSE);
    ::SetCursor(m_hPrevCursor);
    ::ShowCursor(TRUE);

    m_bHover = FALSE;
    m_bPressed = FALSE;
    Invalidate(TRUE);
    m_toolTip.Activate(FALSE);
    return 0;
}

void CHyperLink::OnLButtonUp(UINT /*nFlags*/, CPoint /*point*/)
{
    SwitchCursor();
    m_bPressed = FALSE;
    Invalidate(TRUE);

    OpenURL();

    HWND hWndParent = ::GetParent(m_hWnd);
    const int nID = GetDlgCtrlID();
    if ((GetStyle() & SS_NOTIFY) != 0 && hWndParent != nullptr && LOWORD(nID) != 0) {
        ::SendMessageW(hWndParent, WM_COMMAND, MAKEWPARAM(LOWORD(nID), STN_CLICKED),
                       reinterpret_cast<LPARAM>(m_hWnd));
    }
}

void CHyperLink::OnLButtonDown(UINT /*nFlags*/, CPoint /*point*/)
{
    SwitchCursor();
    m_bPressed = TRUE;
    Invalidate(TRUE);
}

void CHyperLink::OnLButtonDblClk(UINT /*nFlags*/, CPoint /*point*/)
{
    // The static reports STN_DBLCLK to its parent itself.
    if ((GetStyle() & SS_NOTIFY) != 0) Default();

    SwitchCursor();
    m_bPressed = TRUE;
    Invalidate(TRUE);
}
