/*
 * Edits go from the controls into the CRootAccess in memory, and the lists are filled again from
 * it. Typed writers are the exception: they stay in their field until ApplyWriters takes them,
 * which has to happen before another repository is shown or a save begins. m_nShown ties the rule
 * controls to one entry of Repositories(). OnOK hands Save to a pool thread and OnSaved takes the
 * result; in between m_bSaving makes the handlers return at once, since that thread is using the
 * same CRootAccess. A write refused for lack of rights can lead through OfferAccessGrant to
 * another OnOK.
 */
#include "usersdialog/UsersDlg.h"


#include "common/BackgroundCall.h"
#include "access/PasswordFileSecurity.h"
#include "access/SvnserveConfEditor.h"
#include "usersdialog/UserPasswordDlg.h"
#include "usersdialog/UsersMessages.h"
#include "resource.h"

namespace {

// Turns a position in the rule combo box into a rule and back, so it must keep the order in which
// OnInitDialog adds the texts: the third entry has index 2 and means RuleListedWriters.
const int kRuleOrder[] = {RuleAsRoot, RuleReadOnly, RuleListedWriters};

// Cuts spaces only; a tab stays part of the name. For "  bob " nFirst stops at 2 and nEnd at 5,
// which gives "bob"; a text of spaces alone ends with both equal and gives an empty string.
CString Trimmed(const CString& strText)
{
    int nFirst = 0, nEnd = strText.GetLength();
    while (nFirst < nEnd && strText[nFirst] == L' ') ++nFirst;
    while (nEnd > nFirst && strText[nEnd - 1] == L' ') --nEnd;
    return strText.Mid(nFirst, nEnd - nFirst);
}

CString RepositoryLine(const RootRepository& repository)
{
    CString strLine = repository.strName + L" \u2014 ";
    switch (repository.rules.rule) {
    case RuleAsRoot: strLine += msg::kRuleAsRoot; break;
    case RuleReadOnly: strLine += msg::kRuleReadOnly; break;
    case RuleListedWriters: strLine += msg::kRuleListedWriters; break;
    }
    if (repository.bCustomRules) strLine += msg::kCustomRules;
    // A takeover that is only planned counts as managed already, so the remark goes as soon as
    // OnTakeOver has set the flag, before any file is written.
    if (!repository.bUsesRootFiles && !repository.bTakeOver) strLine += msg::kNotManaged;
    return strLine;
}

// Reports each written file to the dialog's thread.
class CPostedProgress : public IRootAccessProgress {
public:
    CPostedProgress(std::shared_ptr<CMailbox> mailbox, HWND hStatus) : m_mailbox(std::move(mailbox)), m_hStatus(hStatus) {}
    void OnFileWritten(const CString&, int nDone, int nTotal) override
    {
        // The posted call gets its own copy of the handle instead of this, so it does not depend
        // on the progress object still being there when it runs.
        HWND hStatus = m_hStatus;
        m_mailbox->Post([hStatus, nDone, nTotal] {
            CString strText;
            strText.Format(msg::kWriting, nDone, nTotal);
            ::SetWindowTextW(hStatus, strText);
        });
    }

private:
    std::shared_ptr<CMailbox> m_mailbox;
    HWND m_hStatus;
};

}  // namespace

// pElevation is not owned and has to outlive the dialog. With null no administrator is offered,
// and a denied access is reported like any other problem.
CUsersDlg::CUsersDlg(const CString& strRoot, CWnd* pParent, IAccessFilesElevation* pElevation)
    : CDialog(IDD_USERS, pParent), m_strRoot(strRoot), m_pAccess(std::make_shared<CRootAccess>()),
      m_pElevation(pElevation)
{
}

// Both check boxes share one handler because the root's rules are always set as a pair.
BEGIN_MESSAGE_MAP(CUsersDlg, CDialog)
    ON_BN_CLICKED(IDC_USERS_ADD, &CUsersDlg::OnAddUser)
    ON_BN_CLICKED(IDC_USERS_SETPASSWORD, &CUsersDlg::OnSetPassword)
    ON_BN_CLICKED(IDC_USERS_REMOVE, &CUsersDlg::OnRemoveUser)
    ON_BN_CLICKED(IDC_USERS_ANONREAD, &CUsersDlg::OnRootRulesChanged)
    ON_BN_CLICKED(IDC_USERS_AUTHWRITE, &CUsersDlg::OnRootRulesChanged)
    ON_BN_CLICKED(IDC_USERS_TAKEOVER, &CUsersDlg::OnTakeOver)
    ON_CONTROL(LBN_SELCHANGE, IDC_USERS_REPOS, &CUsersDlg::OnRepositorySelected)
    ON_CONTROL(CBN_SELCHANGE, IDC_USERS_RULE, &CUsersDlg::OnRuleSelected)
END_MESSAGE_MAP()

BOOL CUsersDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_pEvents.reset(new CEventWindow());
    CString strText;
    strText.Format(msg::kUsersRoot, m_strRoot.GetString());
    SetDlgItemText(IDC_USERS_ROOT, strText);
    SetDlgItemText(IDC_USERS_NOTE, DescribePasswordFileAccess(RootPasswordFile(m_strRoot)));
    // The combo box has to keep this order: if it sorted its entries, their positions would no
    // longer match kRuleOrder.
    for (LPCWSTR pszRule : {msg::kRuleAsRoot, msg::kRuleReadOnly, msg::kRuleListedWriters})
        ::SendDlgItemMessageW(m_hWnd, IDC_USERS_RULE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pszRule));

    CString strProblem;
    BOOL bOpened = m_pAccess->Open(m_strRoot, strProblem);
    // Only a denied access is worth asking an administrator about. After the grant the files are
    // opened a second time, and a failure then ends in the plain message below.
    if (!bOpened && m_pAccess->LastError() == ERROR_ACCESS_DENIED && m_pElevation) {
        if (!OfferAccessGrant(true)) {
            // OfferAccessGrant has already told the user why, so the dialog closes without another
            // message.
            EndDialog(IDCANCEL);
            return TRUE;
        }
        bOpened = m_pAccess->Open(m_strRoot, strProblem);
    }
    if (!bOpened) {
        MessageBox(strProblem, msg::kError, MB_OK);
        EndDialog(IDCANCEL);
        return TRUE;
    }
    const RootRules rules = m_pAccess->Rules();
    CheckDlgButton(IDC_USERS_ANONREAD, rules.bAnonymousRead ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_USERS_AUTHWRITE, rules.bLoggedInWrite ? BST_CHECKED : BST_UNCHECKED);
    FillUsers();
    FillRepositories();
    if (!m_pAccess->Repositories().empty()) {
        ::SendDlgItemMessageW(m_hWnd, IDC_USERS_REPOS, LB_SETCURSEL, 0, 0);
    }
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the rule controls have to be filled by hand. With no
    // repositories this disables them.
    ShowSelectedRepository();
    return TRUE;
}

void CUsersDlg::FillUsers()
{
    HWND hList = ::GetDlgItem(m_hWnd, IDC_USERS_LIST);
    ::SendMessageW(hList, LB_RESETCONTENT, 0, 0);
    for (const CString& strUser : m_pAccess->Users())
        ::SendMessageW(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strUser.GetString()));
}

// Rows follow the order of Repositories(), so a row number is also an index into it. The selection
// is put back by that number, which holds because the edits made here change repositories but do
// not add or remove any.
void CUsersDlg::FillRepositories()
{
    HWND hList = ::GetDlgItem(m_hWnd, IDC_USERS_REPOS);
    const LRESULT nSelected = ::SendMessageW(hList, LB_GETCURSEL, 0, 0);
    ::SendMessageW(hList, LB_RESETCONTENT, 0, 0);
    for (const RootRepository& repository : m_pAccess->Repositories())
        ::SendMessageW(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(RepositoryLine(repository).GetString()));
    if (nSelected != LB_ERR) ::SendMessageW(hList, LB_SETCURSEL, static_cast<WPARAM>(nSelected), 0);
}

CString CUsersDlg::SelectedUser() const
{
    HWND hList = ::GetDlgItem(m_hWnd, IDC_USERS_LIST);
    const LRESULT nIndex = ::SendMessageW(hList, LB_GETCURSEL, 0, 0);
    if (nIndex == LB_ERR) return CString();
    // The length leaves out the terminating null that LB_GETTEXT writes as well: "alice" gives 5
    // and needs room for 6.
    const LRESULT nLength = ::SendMessageW(hList, LB_GETTEXTLEN, static_cast<WPARAM>(nIndex), 0);
    CString strUser;
    ::SendMessageW(hList, LB_GETTEXT, static_cast<WPARAM>(nIndex),
                   reinterpret_cast<LPARAM>(strUser.GetBuffer(static_cast<int>(nLength) + 1)));
    strUser.ReleaseBuffer();
    return strUser;
}

int CUsersDlg::SelectedRepository() const
{
    const LRESULT nIndex = ::SendDlgItemMessageW(m_hWnd, IDC_USERS_REPOS, LB_GETCURSEL, 0, 0);
    return nIndex == LB_ERR ? -1 : static_cast<int>(nIndex);
}

// Makes the selected row the shown repository and overwrites the writers field with its stored
// rules; typed names not yet taken by ApplyWriters are lost here. It also runs while nothing is
// open yet, when the empty list gives -1 and Repositories() is not touched.
void CUsersDlg::ShowSelectedRepository()
{
    m_nShown = SelectedRepository();
    const bool bShown = m_nShown >= 0;
    for (int nID : {IDC_USERS_RULE, IDC_USERS_WRITERS, IDC_USERS_TAKEOVER})
        ::EnableWindow(::GetDlgItem(m_hWnd, nID), bShown && !m_bSaving);
    if (!bShown) {
        SetDlgItemText(IDC_USERS_TODAY, L"");
        SetDlgItemText(IDC_USERS_WRITERS, L"");
        return;
    }
    const RootRepository& repository = m_pAccess->Repositories()[static_cast<size_t>(m_nShown)];
    int nRule = 0;
    for (int i = 0; i < 3; ++i)
        if (kRuleOrder[i] == repository.rules.rule) nRule = i;
    ::SendDlgItemMessageW(m_hWnd, IDC_USERS_RULE, CB_SETCURSEL, static_cast<WPARAM>(nRule), 0);
    // Joined the way ApplyWriters splits it, so an untouched field gives back the same list.
    CString strWriters;
    for (const CString& strWriter : repository.rules.writers)
        strWriters += (strWriters.IsEmpty() ? L"" : L", ") + strWriter;
    SetDlgItemText(IDC_USERS_WRITERS, strWriters);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_USERS_WRITERS), repository.rules.rule == RuleListedWriters && !m_bSaving);
    const bool bManaged = repository.bUsesRootFiles || repository.bTakeOver;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_USERS_TAKEOVER), !bManaged && !m_bSaving);
    // Stays empty for a managed repository without custom rules, which clears the line left by the
    // one shown before.
    CString strToday;
    if (!bManaged)
        strToday.Format(msg::kToday, repository.strToday.GetString());
    else if (repository.bCustomRules)
        strToday = msg::kCustomRulesKept;
    SetDlgItemText(IDC_USERS_TODAY, strToday);
}

BOOL CUsersDlg::ApplyWriters()
{
    // With no repository shown there is nothing to take, and that must not hold up a save.
    if (m_nShown < 0 || static_cast<size_t>(m_nShown) >= m_pAccess->Repositories().size()) return TRUE;
    const RootRepository& repository = m_pAccess->Repositories()[static_cast<size_t>(m_nShown)];
    if (repository.rules.rule != RuleListedWriters) return TRUE;
    CString strList;
    GetDlgItemText(IDC_USERS_WRITERS, strList);
    RepositoryRules rules;
    rules.rule = RuleListedWriters;
    const std::vector<CString> users = m_pAccess->Users();
    int nStart = 0;
    // For "alice, bob", 10 characters long, the first turn takes "alice" and sets nStart to 6. The
    // second finds no comma, uses 10 as the end, takes "bob" and sets nStart to 11, which ends the
    // loop.
    while (nStart <= strList.GetLength()) {
        int nComma = strList.Find(L',', nStart);
        if (nComma < 0) nComma = strList.GetLength();
        const CString strName = Trimmed(strList.Mid(nStart, nComma - nStart));
        nStart = nComma + 1;
        // Doubled or trailing commas, as in "alice,,bob,", leave empty pieces that are passed
        // over.
        if (strName.IsEmpty()) continue;
        bool bKnown = false;
        // Compared exactly: "Alice" is not taken for the user "alice".
        for (const CString& strUser : users) bKnown = bKnown || strUser == strName;
        if (!bKnown) {
            CString strText;
            strText.Format(msg::kUnknownWriter, strName.GetString());
            MessageBox(strText, msg::kError, MB_OK);
            return FALSE;
        }
        rules.writers.push_back(strName);
    }
    if (rules.writers.empty()) {
        CString strText;
        strText.Format(msg::kNoWriters, repository.strName.GetString());
        MessageBox(strText, msg::kError, MB_OK);
        return FALSE;
    }
    // An unchanged list is not stored, so merely moving between repositories does not count as an
    // edit. The order matters in this comparison: "bob, alice" after "alice, bob" is a change.
    if (rules.writers != repository.rules.writers) {
        m_pAccess->SetRepositoryRules(static_cast<size_t>(m_nShown), rules);
        m_bUnsaved = true;
    }
    return TRUE;
}

void CUsersDlg::OnAddUser()
{
    if (m_bSaving) return;
    CUserPasswordDlg dlg(m_pAccess->Users(), this);
    if (dlg.DoModal() != IDOK) return;
    CString strProblem;
    if (!m_pAccess->AddUser(dlg.Name(), dlg.Password(), strProblem)) {
        MessageBox(strProblem, msg::kError, MB_OK);
        return;
    }
    m_bUnsaved = true;
    // A new user is in no repository's rules yet, so the repository list can stay as it is.
    FillUsers();
}

void CUsersDlg::OnSetPassword()
{
    if (m_bSaving) return;
    const CString strUser = SelectedUser();
    if (strUser.IsEmpty()) {
        MessageBox(msg::kSelectUser, nullptr, MB_OK);
        return;
    }
    CUserPasswordDlg dlg(strUser, this);
    if (dlg.DoModal() != IDOK) return;
    CString strProblem;
    if (!m_pAccess->SetPassword(strUser, dlg.Password(), strProblem)) {
        MessageBox(strProblem, msg::kError, MB_OK);
        return;
    }
    m_bUnsaved = true;
}

void CUsersDlg::OnRemoveUser()
{
    if (m_bSaving) return;
    const CString strUser = SelectedUser();
    if (strUser.IsEmpty()) {
        MessageBox(msg::kSelectUser, nullptr, MB_OK);
        return;
    }
    CString strText;
    strText.Format(msg::kRemoveUser, strUser.GetString());
    if (MessageBox(strText, nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    m_pAccess->RemoveUser(strUser);
    m_bUnsaved = true;
    // The removed user may have been a listed writer, so the repository lines and the shown rule
    // are drawn again along with the users.
    FillUsers();
    FillRepositories();
    ShowSelectedRepository();
}

void CUsersDlg::OnRootRulesChanged()
{
    if (m_bSaving) return;
    RootRules rules;
    rules.bAnonymousRead = IsDlgButtonChecked(IDC_USERS_ANONREAD) == BST_CHECKED;
    rules.bLoggedInWrite = IsDlgButtonChecked(IDC_USERS_AUTHWRITE) == BST_CHECKED;
    m_pAccess->SetRules(rules);
    m_bUnsaved = true;
}

void CUsersDlg::OnRepositorySelected()
{
    if (m_bSaving) return;
    const int nSelected = SelectedRepository();
    // A click on the row already shown keeps what has been typed in the writers field.
    if (nSelected == m_nShown) return;
    // The list has already moved to the new row, while m_nShown still names the old one, whose
    // writers are taken here. If they are refused, the selection goes back so that the typed names
    // stay with their repository.
    if (!ApplyWriters()) {
        ::SendDlgItemMessageW(m_hWnd, IDC_USERS_REPOS, LB_SETCURSEL, static_cast<WPARAM>(m_nShown), 0);
        return;
    }
    FillRepositories();
    ::SendDlgItemMessageW(m_hWnd, IDC_USERS_REPOS, LB_SETCURSEL, static_cast<WPARAM>(nSelected), 0);
    ShowSelectedRepository();
}

void CUsersDlg::OnRuleSelected()
{
    if (m_bSaving || m_nShown < 0) return;
    const LRESULT nRule = ::SendDlgItemMessageW(m_hWnd, IDC_USERS_RULE, CB_GETCURSEL, 0, 0);
    if (nRule < 0 || nRule > 2) return;
    RepositoryRules rules;
    rules.rule = static_cast<RepositoryRule>(kRuleOrder[nRule]);
    const RootRepository& repository = m_pAccess->Repositories()[static_cast<size_t>(m_nShown)];
    // Choosing the same rule again must not go on, or a list of several writers would shrink to
    // the single one set below.
    if (rules.rule == repository.rules.rule) return;
    if (rules.rule == RuleListedWriters) {
        // Starts with the user selected in the list, if any; the list can
        // be changed in the field below.
        const CString strUser = SelectedUser();
        // A list of writers must not start empty: the selected user is taken, else the first user
        // there is. With no users at all the rule becomes read-only, and ShowSelectedRepository
        // moves the combo box to that entry.
        if (!strUser.IsEmpty()) rules.writers.push_back(strUser);
        else if (!m_pAccess->Users().empty()) rules.writers.push_back(m_pAccess->Users().front());
        else rules.rule = RuleReadOnly;
    }
    m_pAccess->SetRepositoryRules(static_cast<size_t>(m_nShown), rules);
    m_bUnsaved = true;
    FillRepositories();
    ShowSelectedRepository();
}

void CUsersDlg::OnTakeOver()
{
    if (m_bSaving || m_nShown < 0) return;
    RootRepository& repository = m_pAccess->Repositories()[static_cast<size_t>(m_nShown)];
    if (repository.bUsesRootFiles || repository.bTakeOver) return;
    CString strText;
    strText.Format(msg::kTakeOver, repository.strName.GetString(), repository.strToday.GetString());
    if (MessageBox(strText, nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    repository.bTakeOver = true;
    m_bUnsaved = true;
    FillRepositories();
    ShowSelectedRepository();
}

void CUsersDlg::SetBusy(bool bBusy)
{
    // Set before ShowSelectedRepository runs, which reads it to decide on the rule controls. Those
    // are missing from the list below because their state also depends on the repository.
    m_bSaving = bBusy;
    for (int nID : {IDC_USERS_LIST, IDC_USERS_ADD, IDC_USERS_SETPASSWORD, IDC_USERS_REMOVE, IDC_USERS_ANONREAD,
                    IDC_USERS_AUTHWRITE, IDC_USERS_REPOS, IDOK, IDCANCEL})
        ::EnableWindow(::GetDlgItem(m_hWnd, nID), !bBusy);
    ShowSelectedRepository();
}

void CUsersDlg::OnOK()
{
    // The typed writers are taken first so that HasChanges sees them. CDialog::OnOK is not called,
    // which keeps the dialog open after a save.
    if (m_bSaving || !ApplyWriters()) return;
    if (!m_pAccess->HasChanges()) {
        SetDlgItemText(IDC_USERS_STATUS, msg::kNothingToSave);
        return;
    }
    SetBusy(true);
    SetDlgItemText(IDC_USERS_STATUS, L"");
    // The background call holds its own shares of the access object and the progress, and does not
    // touch the dialog. The error is read on that thread right after Save, before anything else
    // can use the object.
    std::shared_ptr<CRootAccess> pAccess = m_pAccess;
    auto pProgress = std::make_shared<CPostedProgress>(m_pEvents->Mailbox(), ::GetDlgItem(m_hWnd, IDC_USERS_STATUS));
    struct Outcome {
        bool bOk = false;
        CString strProblem;
        DWORD dwError = ERROR_SUCCESS;
    };
    const BOOL bQueued = RunInBackground<Outcome>(
        m_pEvents->Mailbox(),
        [pAccess, pProgress] {
            Outcome outcome;
            outcome.bOk = pAccess->Save(outcome.strProblem, pProgress.get()) != FALSE;
            outcome.dwError = outcome.bOk ? ERROR_SUCCESS : pAccess->LastError();
            return outcome;
        },
        [this](const Outcome& outcome) { OnSaved(outcome.bOk, outcome.strProblem, outcome.dwError); });
    // Without a pool thread the files are written here and the dialog stands still meanwhile. No
    // progress is passed, as posted texts could not be shown before the end.
    if (!bQueued) {
        CString strProblem;
        const bool bOk = m_pAccess->Save(strProblem) != FALSE;
        OnSaved(bOk, strProblem, bOk ? ERROR_SUCCESS : m_pAccess->LastError());
    }
}

void CUsersDlg::OnSaved(bool bOk, const CString& strProblem, DWORD dwError)
{
    // Has to come before the retry below: OnOK returns at once while m_bSaving is set.
    SetBusy(false);
    FillRepositories();
    ShowSelectedRepository();
    if (!bOk) {
        SetDlgItemText(IDC_USERS_STATUS, L"");
        // Once granted, a refusal is what it is: no second prompt.
        if (dwError == ERROR_ACCESS_DENIED && m_pElevation && !m_bGranted) {
            if (OfferAccessGrant(false)) OnOK();
            return;
        }
        MessageBox(strProblem, msg::kError, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    m_bUnsaved = false;
    SetDlgItemText(IDC_USERS_STATUS, msg::kSaved);
}

void CUsersDlg::OnCancel()
{
    // The running save calls OnSaved through this, so the dialog must not close before that.
    if (m_bSaving) return;
    // A failed save leaves m_bUnsaved set, so closing after it still asks.
    if ((m_bUnsaved || m_pAccess->HasChanges()) &&
        MessageBox(msg::kDiscardChanges, nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    EndDialog(IDCANCEL);
}
