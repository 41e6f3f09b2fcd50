// CNewRepositoryDlg: asks the name of a new repository in the root. OK is
// taken only for a name that can be made there; otherwise the box says why
// and the name stays for correcting.
#pragma once

#include <Afx.h>

class CNewRepositoryDlg : public CDialog {
public:
    CNewRepositoryDlg(const CString& strRoot, CWnd* pParent);

    // The accepted name, after OK.
    const CString& Name() const { return m_strName; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

    DECLARE_MESSAGE_MAP()

private:
    CString m_strRoot;
    CString m_strName;
};
