/*
 * Registers and removes the scheduled backup that runs as Local Service. Registration goes from
 * checks to changes: the schedule's availability and the folders, then where the folder names lead
 * and who may change svnadmin.exe, and after that the record's section, the log folder, the rights
 * on both folders and the task itself. The first failure ends it with a code and a sentence, and
 * what earlier steps changed stays in place. Both CPinnedFolder objects keep their handles open
 * until registration returns.
 */
#include "app/ServiceBackupTask.h"

#include "backup/BackupFolders.h"
#include "backup/ServiceBackup.h"
#include "common/NoCase.h"
#include "elevation/ExecutableSafety.h"
#include "log/ServerLogLocation.h"
#include "schedule/BackupTask.h"
#include "service/ServiceAccountAccess.h"

namespace {

constexpr wchar_t kAdminFileName[] = L"svnadmin.exe";

// The function is looked up at run time because Windows versions before Vista do not have it;
// linking to it directly would keep the program from starting there.
typedef DWORD(WINAPI* GetFinalPathNameByHandleWProc)(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath,
                                                      DWORD dwFlags);

// For folders and programs that were examined and turned down; arguments that fail the first
// checks get ERROR_INVALID_PARAMETER instead.
ElevatedResult Refused(const CString& strReason)
{
    return ElevatedResult::Failed(ERROR_ACCESS_DENIED, strReason);
}

// pszFormat must hold exactly one %ls, for the path. The error comes in as a value, read by the
// caller before the formatting here can change the thread's last error.
CString WithError(LPCWSTR pszFormat, const CString& strPath, DWORD dwError)
{
    CString strText;
    strText.Format(pszFormat, strPath.GetString());
    return strText + L"\r\n\r\n" + AfxFormatSystemError(dwError);
}

// A folder held open (without sharing its deletion, so that neither it nor a
// folder above it can be renamed or replaced) while the rights are granted
// by its name; Open refuses a folder whose name leads elsewhere: a link, or a
// link among the folders above it.
class CPinnedFolder {
public:
    // Returns an empty string when the folder is accepted, otherwise the sentence to show.
    CString Open(const CString& strFolder)
    {
        // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all.
        // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, so that the
        // attribute test below can see it.
        m_folder.Attach(::CreateFileW(strFolder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr));
        if (!m_folder) return WithError(L"The folder %ls could not be opened.", strFolder, ::GetLastError());
        BY_HANDLE_FILE_INFORMATION info = {};
        if (!::GetFileInformationByHandle(m_folder.Get(), &info)) {
            return WithError(L"The folder %ls could not be read.", strFolder, ::GetLastError());
        }
        // OPEN_EXISTING opens plain files too, hence the second half of the test.
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return FolderText(L"%ls is a link to another place or no folder. Choose the folder itself.", strFolder);
        }
        // The folder the name reached must be the one it names.
        static const auto pfn = reinterpret_cast<GetFinalPathNameByHandleWProc>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
        wchar_t szFinal[MAX_PATH * 2] = {};
        const DWORD dwLength = pfn ? pfn(m_folder.Get(), szFinal, MAX_PATH * 2, 0) : 0;
        // Zero means failure. A value of the buffer's size or more is the length the path would
        // need, so the buffer does not hold it, and such a folder is refused.
        if (dwLength == 0 || dwLength >= MAX_PATH * 2) {
            return WithError(L"Where the folder %ls leads could not be read.", strFolder,
                             pfn ? ::GetLastError() : static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
        }
        CString strFinal(szFinal);
        // The system returns the name as "\\?\D:\svn"; without the prefix it can be compared with
        // "D:\svn".
        if (StartsWithNoCase(strFinal, L"\\\\?\\")) strFinal = strFinal.Mid(4);
        // Catches links higher up, which the attribute test cannot see. If D:\data is a link to
        // E:\store, D:\data\svn opens as a plain folder, but its final name is E:\store\svn.
        if (!EqualsNoCase(FullPath(strFinal), FullPath(strFolder))) {
            CString strText;
            strText.Format(L"The folder %ls leads to %ls through a link. Choose the folder itself.",
                           strFolder.GetString(), strFinal.GetString());
            return strText;
        }
        return CString();
    }

private:
    static CString FolderText(LPCWSTR pszFormat, const CString& strFolder)
    {
        CString strText;
        strText.Format(pszFormat, strFolder.GetString());
        return strText;
    }

    CHandle m_folder;
};

// svnadmin.exe, which the task runs as LocalService, under the same rule as
// the program: nobody but administrators may change it.
CString CheckAdminTool(const CString& strProgram)
{
    const int nSlash = strProgram.ReverseFind(L'\\');
    if (nSlash < 0) return CString();
    // The +1 keeps the backslash: C:\Tools\depotwarden.exe gives C:\Tools\svnadmin.exe.
    const CString strAdmin = strProgram.Left(nSlash + 1) + kAdminFileName;
    if (::GetFileAttributesW(strAdmin) == INVALID_FILE_ATTRIBUTES) return CString();  // the run reports it
    std::vector<UnsafeWriter> writers;
    const DWORD dwError = FindUnsafeWriters(strAdmin, writers);
    // Rights that cannot be read lead to a refusal, not to a pass.
    if (dwError != ERROR_SUCCESS) {
        return WithError(L"Who may change %ls could not be read.", strAdmin, dwError);
    }
    if (writers.empty()) return CString();
    CString strText;
    strText.Format(L"The scheduled backup would run %ls as Local Service, but accounts other than the "
                   L"administrators may change it:\r\n",
                   strAdmin.GetString());
    // One indented line for each account, with the object it may change, so the user sees which
    // rights to take away.
    for (const UnsafeWriter& writer : writers) {
        strText += L"    " + writer.strAccount + L": " + writer.strObject + L"\r\n";
    }
    return strText;
}

}  // namespace

ElevatedResult RegisterServiceBackupTask(const BackupTaskSetup& setup, const CString& strProgram)
{
    CString strReason = BackupScheduleUnavailableReason();
    // Each check runs only while strReason is still empty, so the first reason found is the one
    // shown. The same chain is used for the folders and svnadmin.exe below.
    if (strReason.IsEmpty()) strReason = CheckServiceBackupFolders(setup.strRoot, setup.strDestination);
    if (!strReason.IsEmpty()) return ElevatedResult::Failed(ERROR_INVALID_PARAMETER, strReason);
    CPinnedFolder root;
    CPinnedFolder destination;
    strReason = root.Open(setup.strRoot);
    if (strReason.IsEmpty()) strReason = destination.Open(setup.strDestination);
    if (strReason.IsEmpty()) strReason = CheckAdminTool(strProgram);
    if (!strReason.IsEmpty()) return Refused(strReason);

    // If the section fails, the log folder is not tried, and strReason holds the sentence of the
    // step that failed.
    if (!PrepareServiceBackupSection(strReason) || !PrepareServiceBackupLogFolder(strReason)) {
        return ElevatedResult::Failed(ERROR_CANNOT_MAKE, strReason);
    }
    // Builds S-1-5-19, the well-known SID of Local Service: the NT authority 5 with the single
    // sub-authority 19.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID pSid = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SERVICE_RID, 0, 0, 0, 0, 0, 0, 0, &pSid)) {
        return ElevatedResult::Failed(::GetLastError(), AfxFormatSystemError(::GetLastError()));
    }
    const BYTE* pSidBytes = static_cast<const BYTE*>(pSid);
    // Copied into a vector so that the system's block can be freed at once; the returns in the
    // loop below then have nothing to release.
    std::vector<BYTE> sid(pSidBytes, pSidBytes + ::GetLengthSid(pSid));
    ::FreeSid(pSid);
    // The two folders get different rights, the root's and the destination's, and the root comes
    // first. If the second grant fails, the first remains.
    const struct {
        const CString& strFolder;
        DWORD dwRights;
    } grants[] = {{setup.strRoot, kBackupAccountRootRights}, {setup.strDestination, kBackupAccountDestinationRights}};
    for (const auto& grant : grants) {
        const DWORD dwError = FileGrants().Grant(grant.strFolder, sid.data(), grant.dwRights);
        if (dwError != ERROR_SUCCESS) {
            return ElevatedResult::Failed(
                dwError, WithError(L"The Local Service account could not be given access to %ls.", grant.strFolder,
                                   dwError));
        }
    }

    // Keeps the definition at hand, because it is compared below with what the scheduler gives
    // back.
    const BackupTaskDefinition task = MakeBackupTask(strProgram, setup.wHour, setup.wMinute,
                                                     BackupTaskAccount::LocalService, setup.strRoot,
                                                     setup.strDestination);
    IBackupTaskScheduler& scheduler = BackupTaskScheduler();
    HRESULT hr = scheduler.Register(task);
    BackupTaskDefinition readBack;
    if (SUCCEEDED(hr)) hr = scheduler.Read(readBack);
    // What the scheduler kept must be what was registered; one that gives
    // back only part of a definition (E_UNEXPECTED) is taken at its word.
    if (hr == S_OK && (BackupTaskCommandLine(readBack) != BackupTaskCommandLine(task) ||
                       readBack.wHour != task.wHour || readBack.wMinute != task.wMinute ||
                       readBack.account != BackupTaskAccount::LocalService)) {
        hr = E_FAIL;
    }
    if (FAILED(hr) && hr != E_UNEXPECTED) {
        CString strText;
        strText.Format(L"The Task Scheduler did not take the backup task (error 0x%08lX). The schedule was not "
                       L"changed.",
                       static_cast<unsigned long>(hr));
        return ElevatedResult::Failed(static_cast<DWORD>(hr), strText);
    }
    return ElevatedResult::Done();
}

ElevatedResult RemoveServiceBackupTask()
{
    // Takes away the task alone. The rights on the folders, the record's section and the log
    // folder are not touched here.
    const HRESULT hr = BackupTaskScheduler().Remove();
    if (FAILED(hr)) {
        CString strText;
        strText.Format(L"The Task Scheduler did not remove the backup task (error 0x%08lX). The schedule was not "
                       L"changed.",
                       static_cast<unsigned long>(hr));
        // The HRESULT's bits are passed on unchanged as the error code, so the failure code is the
        // number the sentence shows in hexadecimal.
        return ElevatedResult::Failed(static_cast<DWORD>(hr), strText);
    }
    return ElevatedResult::Done();
}
