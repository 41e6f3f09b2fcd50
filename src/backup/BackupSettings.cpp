#include "backup/BackupSettings.h"

#include <string>

#include "backup/BackupLog.h"
#include "backup/BackupRecord.h"
#include "backup/BackupTrace.h"
#include "repository/RepositoryCreation.h"
#include "settings/Settings.h"

BOOL OpenBackupSection(CRegKey& section)
{
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr || pApp->m_pszRegistryKey == nullptr || pApp->m_pszProfileName == nullptr) return FALSE;
    std::wstring path = L"software";
    for (LPCWSTR pszPart : {pApp->m_pszRegistryKey, pApp->m_pszProfileName, settings::kBackupSection}) {
        if (*pszPart != L'\0') path.append(L"\\").append(pszPart);
    }
    return section.Create(HKEY_CURRENT_USER, path.c_str(), KEY_READ | KEY_WRITE) == ERROR_SUCCESS;
}

BackupJob BackupJobFromSettings(const CString& strServerPath, ServerLogScope logScope)
{
    CWinApp* pApp = AfxGetApp();
    BackupJob job;
    job.strRoot = pApp->GetProfileString(settings::kSection, settings::kRepositoryPath);
    job.strDestination = pApp->GetProfileString(settings::kBackupSection, settings::kBackupDestination);
    job.strAdmin = FindRepositoryAdmin(strServerPath);
    CRegKey section;
    if (OpenBackupSection(section)) {
        job.lastFullCheck = LoadFullChecks(section);
        job.lastCopyRecord = LoadCopyRecords(section);
    }
    job.nParallel = DefaultBackupParallelism();

    const CString strServerLog = ServerLogPath(logScope);
    CString strProblem;
    if (!strServerLog.IsEmpty() && PrepareServerLogFolder(logScope, strServerLog, strProblem)) {
        SYSTEMTIME now;
        ::GetLocalTime(&now);
        job.strLogPath = BackupLogPathBeside(strServerLog, now);
    }
    return job;
}

void RecordBackupRun(const BackupRunResult& result)
{
    backup_trace::CStep step("record written");
    CRegKey section;
    if (!OpenBackupSection(section)) return;
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    SaveBackupRecord(section, result, FileTimeNumber(ft));
}
