// Dialog data exchange: moves texts between controls and members, and binds
// control objects to dialog items, in the direction the exchange names.
#pragma once

#include <windows.h>
#include "AfxString.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;

    HWND PrepareCtrl(int nIDC) const;
};

// Text of a control with a string member.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);

// Binds a control object to the dialog item on the first exchange.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
