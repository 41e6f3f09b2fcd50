// The users dialog on a root that belongs to the administrators: an
// administrator allows the writes once (AccessFilesElevation.h), and the
// dialog then writes the files itself.
#include "usersdialog/UsersDlg.h"

#include "usersdialog/UsersMessages.h"
#include "resource.h"

BOOL CUsersDlg::OfferAccessGrant(bool bOpening)
{
    CString strText;
    strText.Format(msg::kAccessFilesNeedAdministrator, m_strRoot.GetString());
    DWORD dwError = ERROR_CANCELLED;
    CString strReason;
    if (MessageBox(strText, nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        // Every control stays still while the elevated run goes on: the
        // dialog's messages keep flowing meanwhile.
        const bool bWasSaving = m_bSaving;
        SetBusy(true);
        dwError = m_pElevation->GrantAccessFiles(m_hWnd, m_strRoot, strReason);
        SetBusy(bWasSaving);
    }
    if (dwError == ERROR_SUCCESS) {
        m_bGranted = true;
        return TRUE;
    }
    if (dwError != ERROR_CANCELLED) {
        MessageBox(strReason, msg::kError, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    strText.Format(bOpening ? msg::kAccessFilesNotOpened : msg::kAccessFilesNotGranted, m_strRoot.GetString());
    if (bOpening)
        MessageBox(strText, nullptr, MB_OK | MB_ICONINFORMATION);
    else
        SetDlgItemText(IDC_USERS_STATUS, strText);
    return FALSE;
}
