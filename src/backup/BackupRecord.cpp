#include "backup/BackupRecord.h"

#include <vector>

#include "backup/BackupRun.h"

namespace {

constexpr wchar_t kLastRun[] = L"Last run";
constexpr wchar_t kFullChecks[] = L"Full checks";
constexpr wchar_t kCopies[] = L"Copies";

LONG SetString(HKEY hKey, LPCWSTR pszName, const CString& strValue)
{
    return ::RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(strValue.GetString()),
                            static_cast<DWORD>((strValue.GetLength() + 1) * sizeof(wchar_t)));
}

LONG SetNumber(HKEY hKey, LPCWSTR pszName, long nValue)
{
    const DWORD dwValue = static_cast<DWORD>(nValue);
    return ::RegSetValueExW(hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue));
}

CString GetString(HKEY hKey, LPCWSTR pszName)
{
    DWORD dwType = 0;
    DWORD dwSize = 0;
    if (::RegQueryValueExW(hKey, pszName, nullptr, &dwType, nullptr, &dwSize) != ERROR_SUCCESS || dwType != REG_SZ) {
        return CString();
    }
    std::vector<wchar_t> buffer(dwSize / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE*>(buffer.data()), &dwSize) !=
        ERROR_SUCCESS) {
        return CString();
    }
    return CString(buffer.data());
}

long GetNumber(HKEY hKey, LPCWSTR pszName, long nDefault)
{
    DWORD dwType = 0;
    DWORD dwValue = 0;
    DWORD dwSize = sizeof(dwValue);
    if (::RegQueryValueExW(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue), &dwSize) !=
            ERROR_SUCCESS ||
        dwType != REG_DWORD) {
        return nDefault;
    }
    return static_cast<long>(dwValue);
}

CString NumberText(ULONGLONG n)
{
    CString strText;
    strText.Format(L"%I64u", n);
    return strText;
}

ULONGLONG ParseNumber(const CString& strText)
{
    ULONGLONG n = 0;
    for (int i = 0; i < strText.GetLength(); ++i) {
        if (strText[i] < L'0' || strText[i] > L'9') return 0;
        n = n * 10 + static_cast<ULONGLONG>(strText[i] - L'0');
    }
    return n;
}

// Removes the key's subkeys (one level: the record has no deeper ones) and the key.
void DeleteRecordKey(HKEY hParent, LPCWSTR pszName)
{
    CRegKey key;
    if (key.Open(hParent, pszName, KEY_READ | KEY_WRITE) == ERROR_SUCCESS) {
        wchar_t szName[256];
        for (;;) {
            DWORD dwLength = static_cast<DWORD>(sizeof(szName) / sizeof(szName[0]));
            if (::RegEnumKeyExW(key, 0, szName, &dwLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break;
            }
            if (::RegDeleteKeyW(key, szName) != ERROR_SUCCESS) break;
        }
        key.Close();
    }
    ::RegDeleteKeyW(hParent, pszName);
}

FILETIME AsFileTime(ULONGLONG n)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(n);
    ft.dwHighDateTime = static_cast<DWORD>(n >> 32);
    return ft;
}

}  // namespace

ULONGLONG FileTimeNumber(const FILETIME& ft)
{
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

BOOL SaveBackupRecord(HKEY hSection, const BackupRunResult& result, ULONGLONG nFinished)
{
    DeleteRecordKey(hSection, kLastRun);
    CRegKey run;
    if (run.Create(hSection, kLastRun, KEY_READ | KEY_WRITE) != ERROR_SUCCESS) return FALSE;
    LONG lResult = SetString(run, L"Finished", NumberText(nFinished));
    SetNumber(run, L"ExitCode", ExitCodeOf(result));
    SetString(run, L"Problem", result.strProblem);
    SetString(run, L"Log", result.strLogPath);
    SetNumber(run, L"Reported", 0);
    // The names in the order of the run.
    CString strOrder;
    for (const RepositoryBackup& repository : result.repositories) strOrder += repository.strName + L"\n";
    SetString(run, L"Order", strOrder);

    CRegKey fullChecks;
    fullChecks.Create(hSection, kFullChecks, KEY_READ | KEY_WRITE);
    CRegKey copies;
    copies.Create(hSection, kCopies, KEY_READ | KEY_WRITE);
    for (const RepositoryBackup& repository : result.repositories) {
        CRegKey key;
        if (key.Create(run, repository.strName, KEY_WRITE) != ERROR_SUCCESS) {
            lResult = ERROR_WRITE_FAULT;
            continue;
        }
        SetNumber(key, L"Outcome", static_cast<long>(repository.outcome));
        SetNumber(key, L"YoungestBefore", repository.nYoungestBefore);
        SetNumber(key, L"Youngest", repository.nYoungest);
        SetNumber(key, L"Checked", repository.bChecked ? 1 : 0);
        SetNumber(key, L"FullCheck", repository.bFullCheck ? 1 : 0);
        SetNumber(key, L"NothingNew", repository.bNothingNew ? 1 : 0);
        SetNumber(key, L"DamagedRevision", repository.nDamagedRevision);
        SetString(key, L"Finished", NumberText(FileTimeNumber(repository.ftFinished)));
        SetString(key, L"Error", repository.strError);
        if (repository.bFullCheck && fullChecks) {
            SetString(fullChecks, FullCheckKey(repository.strName).c_str(),
                      NumberText(FileTimeNumber(repository.ftFinished)));
        }
        // A copy that failed, or was not looked at, is copied next time.
        if (copies) {
            const std::wstring name = FullCheckKey(repository.strName);
            if (repository.outcome == BackupOutcome::Succeeded && !repository.strCopyRecord.IsEmpty()) {
                SetString(copies, name.c_str(), repository.strCopyRecord);
            } else {
                ::RegDeleteValueW(copies, name.c_str());
            }
        }
    }
    return lResult == ERROR_SUCCESS;
}

BackupRecord LoadBackupRecord(HKEY hSection)
{
    BackupRecord record;
    CRegKey run;
    if (run.Open(hSection, kLastRun, KEY_READ) != ERROR_SUCCESS) return record;
    record.nFinished = ParseNumber(GetString(run, L"Finished"));
    record.bExists = record.nFinished != 0;
    record.nExitCode = static_cast<int>(GetNumber(run, L"ExitCode", kBackupExitNotStarted));
    record.strProblem = GetString(run, L"Problem");
    record.strLogPath = GetString(run, L"Log");
    record.bReported = GetNumber(run, L"Reported", 0) != 0;
    const CString strOrder = GetString(run, L"Order");
    int nStart = 0;
    while (nStart < strOrder.GetLength()) {
        int nEnd = strOrder.Find(L'\n', nStart);
        if (nEnd < 0) nEnd = strOrder.GetLength();
        const CString strName = strOrder.Mid(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        CRegKey key;
        if (strName.IsEmpty() || key.Open(run, strName, KEY_READ) != ERROR_SUCCESS) continue;
        RepositoryBackup repository;
        repository.strName = strName;
        repository.outcome = static_cast<BackupOutcome>(GetNumber(key, L"Outcome", 1));
        repository.nYoungestBefore = GetNumber(key, L"YoungestBefore", -1);
        repository.nYoungest = GetNumber(key, L"Youngest", -1);
        repository.bChecked = GetNumber(key, L"Checked", 0) != 0;
        repository.bFullCheck = GetNumber(key, L"FullCheck", 0) != 0;
        repository.bNothingNew = GetNumber(key, L"NothingNew", 0) != 0;
        repository.nDamagedRevision = GetNumber(key, L"DamagedRevision", -1);
        repository.ftFinished = AsFileTime(ParseNumber(GetString(key, L"Finished")));
        repository.strError = GetString(key, L"Error");
        record.repositories.push_back(repository);
    }
    return record;
}

void MarkBackupRecordReported(HKEY hSection)
{
    CRegKey run;
    if (run.Open(hSection, kLastRun, KEY_WRITE) == ERROR_SUCCESS) SetNumber(run, L"Reported", 1);
}

std::map<std::wstring, ULONGLONG> LoadFullChecks(HKEY hSection)
{
    std::map<std::wstring, ULONGLONG> checks;
    CRegKey key;
    if (key.Open(hSection, kFullChecks, KEY_READ) != ERROR_SUCCESS) return checks;
    for (DWORD i = 0;; ++i) {
        wchar_t szName[256];
        DWORD dwLength = static_cast<DWORD>(sizeof(szName) / sizeof(szName[0]));
        if (::RegEnumValueW(key, i, szName, &dwLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        checks[szName] = ParseNumber(GetString(key, szName));
    }
    return checks;
}

std::map<std::wstring, CString> LoadCopyRecords(HKEY hSection)
{
    std::map<std::wstring, CString> records;
    CRegKey key;
    if (key.Open(hSection, kCopies, KEY_READ) != ERROR_SUCCESS) return records;
    for (DWORD i = 0;; ++i) {
        wchar_t szName[256];
        DWORD dwLength = static_cast<DWORD>(sizeof(szName) / sizeof(szName[0]));
        if (::RegEnumValueW(key, i, szName, &dwLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        records[szName] = GetString(key, szName);
    }
    return records;
}
