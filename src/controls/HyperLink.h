// CHyperLink: a static control shown as a web link. It paints its own text in
// the link colour, underlines it while the mouse is over it, shows the hand
// cursor and a tooltip with the address, and opens the address on click. Its
// font (Arial, a 14-pixel cell at 96 DPI) follows the DPI of its window, so
// the link is as tall as the dialog's text at every scale.
#pragma once

#include <Afx.h>

class CHyperLink : public CStatic {
    DECLARE_DYNAMIC(CHyperLink)

public:
    CHyperLink();
    ~CHyperLink() override;

    void SetURL(LPCWSTR lpszURL);
    void OpenURL();

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // State, for tests.
    LPCWSTR GetURL() const { return m_pszURL; }
    BOOL IsHovering() const { return m_bHover; }
    BOOL IsPressed() const { return m_bPressed; }
    const CToolTipCtrl& ToolTip() const { return m_toolTip; }
    HFONT LinkFont() const { return m_font; }

    // What OpenURL hands to the shell; tests replace it to observe the call.
    typedef HINSTANCE(WINAPI* ShellExecuteProc)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    static ShellExecuteProc s_pfnShellExecute;

protected:
    void PreSubclassWindow() override;

    void OnPaint();
    void OnMouseMove(UINT nFlags, CPoint point);
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
    LRESULT OnDpiChangedAfterParent(WPARAM wParam, LPARAM lParam);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()

private:
    void SwitchCursor();
    // (Re)makes the font for the DPI the window is shown at.
    void CreateLinkFont();

    wchar_t* m_pszURL;
    CFont m_font;
    COLORREF m_crNormal;
    COLORREF m_crHover;
    COLORREF m_crPressed;
    COLORREF m_crBackground;
    HCURSOR m_hPrevCursor;
    HCURSOR m_hHandCursor;
    CToolTipCtrl m_toolTip;
    BOOL m_bHover;
    BOOL m_bPressed;
};
