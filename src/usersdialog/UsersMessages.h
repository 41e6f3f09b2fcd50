// The texts of the users and access dialog.
#pragma once

#include "common/ServerMessages.h"

namespace msg {

// The %ls texts go through CString::Format, which cannot check its arguments: each needs a pointer
// to wide characters, hence GetString() at the calls.
constexpr wchar_t kUsersRoot[] = L"Users and access of %ls";
constexpr wchar_t kAddUserCaption[] = L"Add user";
constexpr wchar_t kSetPasswordCaption[] = L"Set password";
constexpr wchar_t kPasswordsDiffer[] = L"The two passwords differ. Type the same password twice.";
// The minute is fixed in the words and has to agree with CUserPasswordDlg::s_nClipboardMs.
constexpr wchar_t kPasswordCopied[] =
    L"The password is on the clipboard. Depotwarden takes it off again in a minute unless you copy something else.";
constexpr wchar_t kRemoveUser[] = L"Remove the user %ls? They can no longer log in to any repository of the root.";
constexpr wchar_t kSelectUser[] = L"Select a user first.";
// These three serve as combo box entries and as the end of a repository's line, so they have to
// read well in both.
constexpr wchar_t kRuleAsRoot[] = L"as the root";
constexpr wchar_t kRuleReadOnly[] = L"read-only for everyone";
constexpr wchar_t kRuleListedWriters[] = L"only these users may write";
// Begins with a space because it is appended directly: "project — read-only for everyone (custom
// rules)".
constexpr wchar_t kCustomRules[] = L" (custom rules)";
constexpr wchar_t kNotManaged[] = L" (its own settings)";
constexpr wchar_t kToday[] = L"Today: %ls";
constexpr wchar_t kCustomRulesKept[] =
    L"The access file has rules for this repository that were written by hand (groups or paths); they are kept "
    L"and apply as written.";
// Takes the repository's name first and its present settings second.
constexpr wchar_t kTakeOver[] =
    L"%ls uses its own access settings today:\r\n%ls\r\n\r\nLet it use the root's users and access instead? "
    L"Its conf\\svnserve.conf keeps every other setting; the file as it is now is kept beside it as "
    L"svnserve.conf.before-depotwarden.";
constexpr wchar_t kUnknownWriter[] = L"%ls is not a user of the root. Add the user first, or correct the list.";
constexpr wchar_t kNoWriters[] = L"Name at least one user who may write to %ls.";
// Takes two ints, the files done and then the total.
constexpr wchar_t kWriting[] = L"Writing the files (%d of %d)...";
constexpr wchar_t kSaved[] =
    L"Saved. The server applies it from the next connection on; no restart is needed.";
constexpr wchar_t kNothingToSave[] = L"Nothing has changed.";
constexpr wchar_t kDiscardChanges[] = L"The changes have not been saved. Close without saving them?";
constexpr wchar_t kAccessFilesNeedAdministrator[] =
    L"Your account may not write the users and access files of %ls. A root under Program Files, or one set up "
    L"for the service, belongs to the administrators.\r\n\r\nAn administrator has to allow it once: Depotwarden "
    L"then gives your account the right to write the root's access files and each repository's "
    L"conf\\svnserve.conf, and saves your changes. Ask for an administrator now?";
// Used when a save was refused, with the edits still held in the dialog; the next text is for the
// opening, after which the dialog closes.
constexpr wchar_t kAccessFilesNotGranted[] =
    L"Nothing was written: no administrator allowed it, so the files of %ls are as they were. Your changes are "
    L"still here.";
constexpr wchar_t kAccessFilesNotOpened[] =
    L"No administrator allowed it, so the users and access of %ls cannot be shown.";
constexpr wchar_t kNoRootForUsers[] = L"Please select directory of Subversion repository root.";

}  // namespace msg
