// CToolTipCtrl: a tooltip control owned by another window. Tools are the
// owner's child windows, identified by their handles.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "Wnd.h"

class CToolTipCtrl : public CWnd {
    DECLARE_DYNAMIC(CToolTipCtrl)

public:
    // Tool texts longer than this are refused.
    static const size_t kMaxTipText = 1024;

    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
    BOOL AddTool(CWnd* pWnd, LPCWSTR lpszText = LPSTR_TEXTCALLBACKW);
    BOOL UpdateTipText(LPCWSTR lpszText, CWnd* pWnd);
    void Activate(BOOL bActivate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(bActivate)); }
    void RelayEvent(LPMSG lpMsg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(lpMsg)); }
    // Reads the text of a tool into rText; FALSE when the tool is unknown.
    BOOL GetText(CString& rText, CWnd* pWnd) const;

private:
    static void FillInToolInfo(TOOLINFOW& ti, CWnd* pWnd);
};
