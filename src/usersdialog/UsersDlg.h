// CUsersDlg: the users of the repository root, their passwords, and who may
// read or write each repository, kept in svnserve's own files (see
// access/RootAccess.h). Nothing is written until Save; the files are
// written on a pool thread, so the dialog keeps answering while a root with
// many repositories is written, and shows how far it got. Where the user's
// account may not write the root's files, the dialog offers to have an
// administrator allow it once (pElevation) and then writes them itself.
#pragma once

#include <Afx.h>

#include <memory>

#include "common/EventWindow.h"
#include "access/RootAccess.h"
#include "usersdialog/AccessFilesElevation.h"

class CUsersDlg : public CDialog {
public:
    CUsersDlg(const CString& strRoot, CWnd* pParent, IAccessFilesElevation* pElevation = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;      // Save
    void OnCancel() override;  // Close

    void OnAddUser();
    void OnSetPassword();
    void OnRemoveUser();
    void OnRootRulesChanged();
    void OnRepositorySelected();
    void OnRuleSelected();
    void OnTakeOver();

    DECLARE_MESSAGE_MAP()

private:
    void FillUsers();
    void FillRepositories();
    void ShowSelectedRepository();
    CString SelectedUser() const;
    int SelectedRepository() const;
    // Takes the writers typed for the shown repository into its rules.
    // FALSE, after saying why, when a name is not a user.
    BOOL ApplyWriters();
    void SetBusy(bool bBusy);
    void OnSaved(bool bOk, const CString& strProblem, DWORD dwError);
    // Asks whether an administrator should allow the writes, and has the
    // elevation carried out. TRUE once granted; otherwise the dialog has
    // said why nothing changed (bOpening: while the files are first read).
    BOOL OfferAccessGrant(bool bOpening);

    CString m_strRoot;
    std::shared_ptr<CRootAccess> m_pAccess;
    int m_nShown = -1;  // the repository whose rule the controls show
    bool m_bSaving = false;
    bool m_bUnsaved = false;
    IAccessFilesElevation* m_pElevation;
    bool m_bGranted = false;  // an administrator allowed the writes in this dialog
    std::unique_ptr<CEventWindow> m_pEvents;
};
