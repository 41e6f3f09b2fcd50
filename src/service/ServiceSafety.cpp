/*
 * Collects the warnings about a planned service setup as finished texts, then puts them to a
 * person one at a time. ServiceSafetyWarnings yields at most two: one about how the service will
 * see the root, and one that lists all the file and folder findings together. ConfirmServiceSafety
 * builds that list afresh on each call and stops at the first No, so a caller goes on only when
 * the result is Done. The code here only reads and asks; it changes neither the service nor the
 * disk.
 */
#include "service/ServiceSafety.h"

#include <SystemError.h>

#include <vector>

#include "common/ServerMessages.h"
#include "common/ServiceAccount.h"
#include "elevation/ExecutableSafety.h"

namespace {

CString ServiceAccountShownName()
{
    const CString strAccount = ServiceAccountName();
    return strAccount.IsEmpty() ? CString(L"LocalSystem") : strAccount;
}

// The folders of the root that svnserve may run programs from or hand to
// them: hooks and db of each repository in it, and of the root itself when
// it is one.
std::vector<CString> RepositoryFolders(const CString& strRoot)
{
    std::vector<CString> folders;
    std::vector<CString> repositories{strRoot};
    WIN32_FIND_DATAW data;
    HANDLE hFind = ::FindFirstFileW(strRoot + L"\\*", &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const CString strName = data.cFileName;
            // Without the test for ".." the parent's own hooks and db would be looked at as if
            // they belonged to this root.
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || strName == L"." || strName == L"..") continue;
            repositories.push_back(strRoot + L"\\" + strName);
        } while (::FindNextFileW(hFind, &data));
        ::FindClose(hFind);
    }
    // A root D:\svn with one folder a gives four candidates: D:\svn\hooks, D:\svn\db,
    // D:\svn\a\hooks and D:\svn\a\db. Those that do not exist as folders drop out, so a folder
    // that is no repository adds nothing.
    for (const CString& strRepository : repositories) {
        for (LPCWSTR pszPart : {L"\\hooks", L"\\db"}) {
            const CString strFolder = strRepository + pszPart;
            const DWORD dwAttributes = ::GetFileAttributesW(strFolder);
            if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                folders.push_back(strFolder);
            }
        }
    }
    return folders;
}

CString WriterLines(const std::vector<UnsafeWriter>& writers)
{
    CString strList;
    for (const UnsafeWriter& writer : writers) {
        CString strWho = writer.strAccount;
        // An object that could not be read has no account to name, so the error's text stands in
        // its place. System texts end with a line break, which would part it from the object's
        // path.
        if (writer.dwReadError != ERROR_SUCCESS) {
            strWho.Format(msg::kUncheckedObject, AfxFormatSystemError(writer.dwReadError).GetString());
            strWho.TrimRight();
        }
        strList += L"\r\n    " + strWho + L": " + writer.strObject;
    }
    return strList;
}

// The root as the service will see it: not through a drive the user mapped
// or made with SUBST, nor a share the computer's account may not reach.
CString RootVisibilityWarning(const CString& strRoot)
{
    CString strText;
    if (strRoot.Left(2) == L"\\\\") {
        strText.Format(msg::kRootIsUnc, strRoot.GetString());
        return strText;
    }
    if (strRoot.GetLength() < 2 || strRoot[1] != L':') return strText;
    const CString strDrive = strRoot.Left(2);
    // GetDriveTypeW wants the closing backslash, QueryDosDeviceW below wants the bare "X:".
    if (::GetDriveTypeW(strDrive + L"\\") == DRIVE_REMOTE) {
        strText.Format(msg::kRootOnNetworkDrive, strRoot.GetString());
        return strText;
    }
    // A SUBST drive's device is "\??\C:\folder"; a real volume's is a device.
    wchar_t szTarget[MAX_PATH * 2] = {};
    if (::QueryDosDeviceW(strDrive, szTarget, MAX_PATH * 2) != 0 && ::wcsncmp(szTarget, L"\\??\\", 4) == 0) {
        strText.Format(msg::kRootOnSubstDrive, strRoot.GetString(), szTarget + 4);
    }
    return strText;
}

}  // namespace

bool CMessageBoxSafetyPrompt::GoOnDespite(const CString& strWarning)
{
    // Only Yes counts: a box that could not be shown returns 0 and so reads as No.
    return ::MessageBoxW(m_hWndOwner, strWarning, msg::kSafetyWarningCaption,
                         MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | (m_hWndOwner ? 0 : MB_SETFOREGROUND)) == IDYES;
}

std::vector<CString> ServiceSafetyWarnings(const ServiceSetup& setup)
{
    std::vector<CString> warnings;
    const CString strVisibility = RootVisibilityWarning(setup.strRepositoryRoot);
    if (!strVisibility.IsEmpty()) warnings.push_back(strVisibility);

    std::vector<UnsafeWriter> writers;
    std::vector<UnsafeWriter> found;
    const DWORD dwError = FindUnsafeWriters(setup.strExecutable, found);
    // A check that failed becomes an entry of its own, so it still raises the warning instead of
    // passing as nothing found.
    if (dwError != ERROR_SUCCESS) {
        UnsafeWriter unchecked;
        unchecked.strObject = setup.strExecutable;
        unchecked.dwReadError = dwError;
        found.push_back(unchecked);
    }
    writers.insert(writers.end(), found.begin(), found.end());
    FindUnsafeFolderWriters(setup.strRepositoryRoot, true, writers);
    for (const CString& strFolder : RepositoryFolders(setup.strRepositoryRoot)) {
        FindUnsafeFolderWriters(strFolder, false, writers);
    }
    if (!writers.empty()) {
        CString strText;
        strText.Format(msg::kUnsafeServiceFiles, ServiceAccountShownName().GetString(),
                       WriterLines(writers).GetString());
        warnings.push_back(strText);
    }
    return warnings;
}

ElevatedResult ConfirmServiceSafety(const ServiceSetup& setup, IServiceSafetyPrompt& prompt)
{
    for (const CString& strWarning : ServiceSafetyWarnings(setup)) {
        if (!prompt.GoOnDespite(strWarning)) return ElevatedResult::Failed(ERROR_CANCELLED, CString());
    }
    return ElevatedResult::Done();
}
