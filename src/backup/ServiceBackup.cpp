/*
 * Prepares, runs and reports the scheduled backup that works under the LocalService account.
 * PrepareServiceBackupSection has to make the registry section first, as the other functions only
 * open it; ServiceBackupJob then reads the earlier checks and copy records from it, and
 * RecordServiceBackupRun stores the new run there. For display, LoadLatestBackupRecord weighs that
 * record against the user's own, and its bService must be handed on to
 * MarkLatestBackupRecordReported, which by it chooses where the mark goes.
 */
#include "backup/ServiceBackup.h"

#include <sddl.h>

#include <string>

#include "backup/BackupFolders.h"
#include "backup/BackupLog.h"
#include "backup/BackupSettings.h"
#include "log/ServerLogLocation.h"
#include "repository/RepositoryCreation.h"
#include "settings/Settings.h"

namespace {

// Inherited by the keys of the record that LocalService makes below it.
constexpr wchar_t kSectionSddl[] = L"D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)(A;CI;KRKWSD;;;LS)";
// In the user's section: the Finished value of the machine-wide run whose
// failure the tray has shown.
constexpr wchar_t kServiceRunReported[] = L"Scheduled run reported";

std::wstring SectionPath()
{
    CWinApp* pApp = AfxGetApp();
    std::wstring path = L"software";
    if (pApp == nullptr || pApp->m_pszRegistryKey == nullptr || pApp->m_pszProfileName == nullptr) return path;
    // Empty parts are skipped so that the path never holds two backslashes in a row. The path is
    // relative to HKEY_LOCAL_MACHINE, which the callers supply.
    for (LPCWSTR pszPart : {pApp->m_pszRegistryKey, pApp->m_pszProfileName, settings::kBackupSection}) {
        if (*pszPart != L'\0') path.append(L"\\").append(pszPart);
    }
    return path;
}

// The format must hold exactly one %ls, which takes the folder.
CString FolderProblem(LPCWSTR pszFormat, const CString& strFolder)
{
    CString strText;
    strText.Format(pszFormat, strFolder.GetString());
    return strText;
}

// Used both to write the mark of a reported run and to compare with it, so the two texts can match
// only if both keep this form.
CString NumberText(ULONGLONG n)
{
    CString strText;
    strText.Format(L"%I64u", n);
    return strText;
}

}  // namespace

bool IsNetworkPath(const CString& strPath)
{
    // A share needs no question to the system. A path with a drive letter is cut to its root,
    // Z:\data to Z:\, because GetDriveTypeW expects a root with its backslash; anything else
    // counts as not on a network.
    if (strPath.GetLength() >= 2 && strPath[0] == L'\\' && strPath[1] == L'\\') return true;
    if (strPath.GetLength() < 2 || strPath[1] != L':') return false;
    const CString strDrive = strPath.Left(2) + L"\\";
    return ::GetDriveTypeW(strDrive) == DRIVE_REMOTE;
}

CString CheckServiceBackupFolders(const CString& strRoot, const CString& strDestination)
{
    // The network is ruled out before the folders are looked at, so the user reads about the
    // account's limits and not about a folder that seems to be missing. The overlap comes last,
    // when both are known to be real folders.
    if (IsNetworkPath(strDestination)) {
        return FolderProblem(L"In the Service mode the scheduled backup runs as the Local Service account, which "
                             L"cannot write to a network folder such as %ls. Choose a backup folder on a disk of "
                             L"this computer.",
                             strDestination);
    }
    if (IsNetworkPath(strRoot)) {
        return FolderProblem(L"In the Service mode the scheduled backup runs as the Local Service account, which "
                             L"cannot read the repositories on a network folder such as %ls.",
                             strRoot);
    }
    const struct {
        const CString& strFolder;
        LPCWSTR pszWhat;
    } folders[] = {{strRoot, L"repository root"}, {strDestination, L"backup folder"}};
    for (const auto& folder : folders) {
        CString strText;
        switch (KindOfPath(folder.strFolder)) {
        case PathKind::Folder:
            // Goes on with the next folder of the loop; the other cases all return a sentence.
            continue;
        case PathKind::Link:
            strText.Format(L"The %ls %ls is a link to another place. Choose the folder itself.", folder.pszWhat,
                           folder.strFolder.GetString());
            return strText;
        case PathKind::Missing:
        case PathKind::File:
            strText.Format(L"The %ls %ls is not an existing folder.", folder.pszWhat, folder.strFolder.GetString());
            return strText;
        }
    }
    if (PathsOverlap(strRoot, strDestination)) {
        return L"The backup folder must not be the repository root, lie inside it or hold it.";
    }
    return CString();
}

BOOL OpenServiceBackupSection(CRegKey& section, REGSAM access)
{
    return section.Open(HKEY_LOCAL_MACHINE, SectionPath().c_str(), access) == ERROR_SUCCESS;
}

BOOL PrepareServiceBackupSection(CString& strProblem)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    // The system allocates the descriptor, and LocalFree gives it back once the key has been dealt
    // with, whether or not that succeeded.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kSectionSddl, SDDL_REVISION_1, &pDescriptor,
                                                                nullptr)) {
        strProblem = L"The rights of the scheduled backup's record could not be prepared.\r\n\r\n" +
                     AfxFormatSystemError(::GetLastError());
        return FALSE;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), pDescriptor, FALSE};
    HKEY hKey = nullptr;
    // WRITE_DAC is asked for because RegSetKeySecurity below needs it on the handle. The registry
    // functions return their error instead of setting the last error, so lError carries it past
    // the clean-up to the message.
    LONG lError = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, SectionPath().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_READ | WRITE_DAC, &attributes, &hKey, nullptr);
    // Set again through the handle: a key made before (by an earlier
    // registration) gets the rights, and so does a new one where the
    // registry ignored them at its creation (Wine's).
    if (lError == ERROR_SUCCESS) lError = ::RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, pDescriptor);
    // Stays null when the key could be neither made nor opened.
    if (hKey != nullptr) ::RegCloseKey(hKey);
    ::LocalFree(pDescriptor);
    if (lError != ERROR_SUCCESS) {
        strProblem = L"The scheduled backup's record could not be prepared in the registry.\r\n\r\n" +
                     AfxFormatSystemError(static_cast<DWORD>(lError));
        return FALSE;
    }
    return TRUE;
}

BackupJob ServiceBackupJob(const CString& strRoot, const CString& strDestination)
{
    BackupJob job;
    job.strRoot = strRoot;
    job.strDestination = strDestination;
    const CString strProgram = AfxGetModuleFileName();
    const int nSlash = strProgram.ReverseFind(L'\\');
    job.strAdmin = nSlash < 0 ? CString() : FindRepositoryAdmin(strProgram.Left(nSlash), CString());
    CRegKey section;
    // If the section cannot be opened, both maps stay empty: the run then skips no copying and
    // checks each copy whole, which costs time but loses nothing.
    if (OpenServiceBackupSection(section, KEY_READ)) {
        job.lastFullCheck = LoadFullChecks(section);
        job.lastCopyRecord = LoadCopyRecords(section);
    }
    job.nParallel = DefaultBackupParallelism();
    // Only the folder the elevated run made: this account may not make it.
    const CString strFolder = ServiceBackupLogFolder();
    if (!strFolder.IsEmpty() && KindOfPath(strFolder) == PathKind::Folder) {
        SYSTEMTIME now;
        ::GetLocalTime(&now);
        // (BackupLogPathBeside takes a file of the folder.)
        job.strLogPath = BackupLogPathBeside(strFolder + L"\\svnserve.log", now);
    }
    return job;
}

void RecordServiceBackupRun(const BackupRunResult& result)
{
    CRegKey section;
    if (!OpenServiceBackupSection(section, KEY_READ | KEY_WRITE | DELETE)) return;
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    // The time is taken here, as the run is recorded, and in UTC, so a change of the local clock
    // for summer time does not upset the comparison of runs.
    SaveBackupRecord(section, result, FileTimeNumber(ft));
}

BackupRecord LoadLatestBackupRecord(bool& bService)
{
    bService = false;
    CRegKey user;
    BackupRecord record;
    if (OpenBackupSection(user)) record = LoadBackupRecord(user);
    CRegKey machine;
    if (!OpenServiceBackupSection(machine, KEY_READ)) return record;
    BackupRecord scheduled = LoadBackupRecord(machine);
    // The machine-wide run wins only if it is strictly newer or the user has no record; with equal
    // times the user's own is shown.
    if (!scheduled.bExists || (record.bExists && record.nFinished >= scheduled.nFinished)) return record;
    bService = true;
    wchar_t szReported[32] = {};
    DWORD dwType = 0;
    // Leaves the last character of the zeroed buffer out, so the text ends properly even if the
    // registry value has no terminator. The 31 characters offered are enough for the 20 digits of
    // the largest number and its terminator.
    DWORD cbReported = sizeof(szReported) - sizeof(wchar_t);
    if (user != nullptr && ::RegQueryValueExW(user, kServiceRunReported, nullptr, &dwType,
                                              reinterpret_cast<BYTE*>(szReported), &cbReported) == ERROR_SUCCESS &&
        dwType == REG_SZ) {
        // The mark names one run by its finish time, so the next scheduled run, with another time,
        // counts as not yet reported without the mark being cleared.
        scheduled.bReported = scheduled.bReported || NumberText(scheduled.nFinished) == szReported;
    }
    return scheduled;
}

void MarkLatestBackupRecordReported(const BackupRecord& record, bool bService)
{
    CRegKey user;
    if (!OpenBackupSection(user)) return;
    if (!bService) {
        MarkBackupRecordReported(user);
        return;
    }
    // The length stored with the value includes the terminator, as REG_SZ requires.
    const CString strFinished = NumberText(record.nFinished);
    ::RegSetValueExW(user, kServiceRunReported, 0, REG_SZ, reinterpret_cast<const BYTE*>(strFinished.GetString()),
                     static_cast<DWORD>((strFinished.GetLength() + 1) * sizeof(wchar_t)));
}
