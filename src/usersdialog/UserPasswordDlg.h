// CUserPasswordDlg: a new user's name and password, or a new password for a
// user there is. The password is typed twice or generated; a generated one is
// shown and can go to the clipboard, from which it is taken again after a
// minute. OK is taken only for a name and a password the files can hold.
#pragma once

#include <Afx.h>

#include <vector>

class CUserPasswordDlg : public CDialog {
public:
    // Adding a user: existing holds the users there are.
    CUserPasswordDlg(const std::vector<CString>& existing, CWnd* pParent);
    // A new password for strName.
    CUserPasswordDlg(const CString& strName, CWnd* pParent);
    ~CUserPasswordDlg() override;

    const CString& Name() const { return m_strName; }
    const CString& Password() const { return m_strPassword; }

    // How long a copied password stays on the clipboard (milliseconds).
    static UINT s_nClipboardMs;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnGenerate();
    void OnCopy();

    DECLARE_MESSAGE_MAP()

private:
    void Refuse(int nControl, const CString& strReason);

    bool m_bAdding;
    std::vector<CString> m_existing;
    CString m_strName;
    CString m_strPassword;
};
