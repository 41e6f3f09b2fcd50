/*
 * Reads each repository's svnserve.conf and turns the settings into at most one warning per
 * repository. FindAccessWarnings lists the repositories, CheckRepositoryAccess loads one file, and
 * ClassifySvnserveConf judges its text; FormatAccessWarnings then fits the sentences into a
 * limited space. Whatever cannot be judged becomes AccessUndetermined with a detail but no
 * warning, so FindAccessWarnings drops it. The functions share no state, and the classification
 * still looks at the disk for the password file.
 */
#include "repository/RepositoryAccess.h"

#include "common/Utf8Text.h"
#include "repository/RepositoryList.h"
#include "repository/SvnConfigFile.h"

#include <SystemError.h>

namespace {

// svnserve.conf is a few kilobytes; anything far larger is not one.
constexpr DWORD kMaxConfBytes = 1024 * 1024;

enum Access { NoAccess, ReadAccess, WriteAccess };

// The comparison is exact: "Write" or "write " counts as no access, not as write.
Access AccessOf(const std::string& value)
{
    if (value == "write") return WriteAccess;
    if (value == "read") return ReadAccess;
    return NoAccess;
}

// svnserve's reading of a boolean; FALSE for a value it refuses.
BOOL ParseBoolean(const std::string& value, bool& bResult)
{
    // Only a lowered copy is compared, so "TRUE" and "Yes" are accepted. On FALSE bResult keeps
    // the caller's value.
    std::string lowered = value;
    for (char& ch : lowered)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (lowered == "true" || lowered == "yes" || lowered == "on" || lowered == "1") {
        bResult = true;
        return TRUE;
    }
    if (lowered == "false" || lowered == "no" || lowered == "off" || lowered == "0") {
        bResult = false;
        return TRUE;
    }
    return FALSE;
}

// Knows only the backslash, so slashes must be converted before the call. "C:name", which is
// relative to a drive's current folder, does not count as absolute.
bool IsDriveAbsolute(const CString& strPath)
{
    return strPath.GetLength() >= 3 && strPath[1] == L':' && strPath[2] == L'\\';
}

// The password-db's path as svnserve resolves it: absolute as it is, rooted
// ("\x") on the conf folder's drive, anything else inside the conf folder.
CString ResolvePasswordDb(const std::string& value, const CString& strConfFolder)
{
    // Slashes become backslashes first, because the tests below look for backslashes only.
    std::wstring path = DecodeUtf8(value).Str();
    for (wchar_t& ch : path)
        if (ch == L'/') ch = L'\\';
    const CString strPath(path);
    if (IsDriveAbsolute(strPath) || strPath.Left(2) == L"\\\\") return strPath;
    if (!strPath.IsEmpty() && strPath[0] == L'\\') {
        // For "\pw" a conf folder of "D:\repos\a\conf" gives "D:\pw". In "\\srv\share\a\conf" the
        // searches stop at 5 and then 11, so the first 11 characters, "\\srv\share", are kept and
        // the result is "\\srv\share\pw".
        if (strConfFolder.Left(2) == L"\\\\") {
            // \\server\share is the root of a UNC folder.
            int nSlash = strConfFolder.Find(L'\\', 2);
            nSlash = nSlash < 0 ? -1 : strConfFolder.Find(L'\\', nSlash + 1);
            return (nSlash < 0 ? strConfFolder : strConfFolder.Left(nSlash)) + strPath;
        }
        return strConfFolder.Left(2) + strPath;
    }
    CString strFolder = strConfFolder;
    if (!strFolder.IsEmpty() && strFolder[strFolder.GetLength() - 1] != L'\\') strFolder += L'\\';
    return strFolder + strPath;
}

// Whether the file certainly does not exist; other failures (no access, a
// network error) say nothing.
bool IsMissing(const CString& strPath)
{
    if (::GetFileAttributesW(strPath) != INVALID_FILE_ATTRIBUTES) return false;
    // The error code has to be fetched before any other system call can replace it.
    const DWORD dwError = ::GetLastError();
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
}

// Leaves strWarning empty, which is how FindAccessWarnings tells this result from one to show.
RepositoryAccessFinding Undetermined(const CString& strRepository, const CString& strDetail)
{
    RepositoryAccessFinding finding;
    finding.strRepository = strRepository;
    finding.problem = AccessUndetermined;
    finding.strDetail = strDetail;
    return finding;
}

RepositoryAccessFinding Warning(const CString& strRepository, RepositoryAccessProblem problem,
                                const CString& strWarning)
{
    RepositoryAccessFinding finding;
    finding.strRepository = strRepository;
    finding.problem = problem;
    finding.strWarning = strWarning;
    return finding;
}

CString LastPathComponent(const CString& strPath)
{
    CString strTrimmed = strPath;
    // Trailing separators would otherwise make the name empty: "D:\svn\" gives "svn", and "D:\"
    // gives "D:". At least one character is kept.
    while (strTrimmed.GetLength() > 1 && (strTrimmed[strTrimmed.GetLength() - 1] == L'\\' ||
                                          strTrimmed[strTrimmed.GetLength() - 1] == L'/'))
        strTrimmed = strTrimmed.Left(strTrimmed.GetLength() - 1);
    const int nSlash = strTrimmed.ReverseFind(L'\\');
    return nSlash < 0 ? strTrimmed : strTrimmed.Mid(nSlash + 1);
}

CString JoinPath(const CString& strFolder, LPCWSTR pszName)
{
    CString strPath = strFolder;
    if (!strPath.IsEmpty() && strPath[strPath.GetLength() - 1] != L'\\') strPath += L'\\';
    return strPath + pszName;
}

}  // namespace

// The checks run from the gravest down and the first match returns, so a repository gets one
// warning even when several would apply.
RepositoryAccessFinding ClassifySvnserveConf(const CString& strRepository, const std::string& text,
                                             const CString& strConfFolder)
{
    CSvnConfigFile config;
    CString strError;
    if (!config.Parse(text, strError)) return Undetermined(strRepository, strError);

    // The presets are svnserve's defaults and stand for options that are absent; this relies on
    // Get leaving its output alone when it finds nothing.
    std::string anon = "read", auth = "write", passwordDb, authzDb, useSasl;
    config.Get("general", "anon-access", anon);
    config.Get("general", "auth-access", auth);
    const bool bHasPasswordDb = config.Get("general", "password-db", passwordDb) != FALSE;
    const bool bHasAuthzDb = config.Get("general", "authz-db", authzDb) != FALSE;
    const bool bHasUseSasl = config.Get("sasl", "use-sasl", useSasl) != FALSE;
    // A reference would have to be expanded before the value means anything. The authz-db value is
    // left out because only its presence matters below.
    for (const std::string* pValue : {&anon, &auth, &passwordDb, &useSasl})
        if (HasOptionReference(*pValue))
            return Undetermined(strRepository, L"svnserve.conf refers to other options (%(name)s)");
    // SASL counts as off unless the option is present and parses as true.
    bool bUseSasl = false;
    if (bHasUseSasl && !ParseBoolean(useSasl, bUseSasl))
        return Undetermined(strRepository, L"svnserve.conf has an invalid value for use-sasl");

    CString strWarning;
    // A missing password file comes first because it stops every connection, even where
    // anon-access is write. A file that merely cannot be reached gives no warning, since IsMissing
    // reports only certain absence.
    if (bHasPasswordDb) {
        const CString strPasswordDb = ResolvePasswordDb(passwordDb, strConfFolder);
        if (IsMissing(strPasswordDb)) {
            strWarning.Format(L"Nobody can use %ls: svnserve.conf names the password-db %ls, which does not exist.",
                              strRepository.GetString(), strPasswordDb.GetString());
            return Warning(strRepository, AccessPasswordFileMissing, strWarning);
        }
    }
    // With an authz-db the path rules may still restrict anonymous writers, so nothing is claimed
    // and the result ends as AccessFine.
    if (AccessOf(anon) == WriteAccess && !bHasAuthzDb) {
        strWarning.Format(L"Anyone who reaches this computer can commit to %ls.", strRepository.GetString());
        return Warning(strRepository, AccessAnonymousWrite, strWarning);
    }
    // Empty text arrives here with the defaults: anon is read, auth is write, and there is neither
    // a password-db nor SASL. A repository without svnserve.conf is therefore reported as one
    // nobody can commit to.
    if (AccessOf(anon) != WriteAccess && AccessOf(auth) == WriteAccess && !bHasPasswordDb && !bUseSasl) {
        if (AccessOf(anon) == ReadAccess)
            strWarning.Format(L"Nobody can commit to %ls: svnserve.conf requires a login for writing but names no "
                              L"password-db.",
                              strRepository.GetString());
        else
            strWarning.Format(L"Nobody can use %ls: svnserve.conf requires a login but names no password-db.",
                              strRepository.GetString());
        return Warning(strRepository, AccessNobodyCanCommit, strWarning);
    }
    RepositoryAccessFinding finding;
    finding.strRepository = strRepository;
    return finding;
}

RepositoryAccessFinding CheckRepositoryAccess(const CString& strRepositoryFolder, const CString& strRepository)
{
    const CString strConfFolder = JoinPath(strRepositoryFolder, L"conf");
    const CString strConfPath = JoinPath(strConfFolder, L"svnserve.conf");
    // Full sharing lets other programs edit, replace or delete the file while it is open here.
    CHandle file(::CreateFileW(strConfPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD dwError = ::GetLastError();
        // Without the file svnserve uses its defaults.
        if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND)
            return ClassifySvnserveConf(strRepository, std::string(), strConfFolder);
        return Undetermined(strRepository, AfxFormatSystemError(dwError));
    }
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file, &size)) return Undetermined(strRepository, AfxFormatSystemError(::GetLastError()));
    // Checked before the buffer is allocated, and it also keeps the size within the DWORD that
    // ReadFile takes. Exactly 1048576 bytes are still accepted.
    if (size.QuadPart > kMaxConfBytes) return Undetermined(strRepository, L"svnserve.conf is too large");
    std::string text(static_cast<size_t>(size.QuadPart), '\0');
    DWORD dwRead = 0;
    // An empty file skips the read, dwRead stays 0, and the empty text is classified by the
    // defaults.
    if (!text.empty() && !::ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &dwRead, nullptr))
        return Undetermined(strRepository, AfxFormatSystemError(::GetLastError()));
    // The file may have shrunk since its size was taken; cutting to the bytes read keeps the
    // filler nulls away from the parser.
    text.resize(dwRead);
    return ClassifySvnserveConf(strRepository, text, strConfFolder);
}

std::vector<RepositoryAccessFinding> FindAccessWarnings(const CString& strRoot)
{
    return FindAccessWarnings(strRoot, ListRepositories(strRoot));
}

std::vector<RepositoryAccessFinding> FindAccessWarnings(const CString& strRoot, const RepositoryList& list)
{
    std::vector<RepositoryAccessFinding> warnings;
    std::vector<std::pair<CString, CString>> repositories;  // folder, name
    if (list.bRootIsRepository) {
        // The list does not name the root itself, so its folder name is taken from the path.
        repositories.emplace_back(strRoot, LastPathComponent(strRoot));
    } else {
        for (const CString& strName : list.repositories)
            repositories.emplace_back(RepositoryFolder(strRoot, strName), strName);
    }
    for (const auto& repository : repositories) {
        RepositoryAccessFinding finding = CheckRepositoryAccess(repository.first, repository.second);
        // Drops repositories without a problem as well as undetermined ones; their strDetail is
        // seen only by callers of CheckRepositoryAccess or ClassifySvnserveConf.
        if (!finding.strWarning.IsEmpty()) warnings.push_back(finding);
    }
    return warnings;
}

namespace {

// The line carries its own CRLF so that its length is the full space it takes: 14 characters for
// "(and 2 more)". Nothing left out gives an empty string.
CString MoreLine(size_t nLeftOut)
{
    CString strMore;
    if (nLeftOut > 0) strMore.Format(L"\r\n(and %u more)", static_cast<unsigned>(nLeftOut));
    return strMore;
}

}  // namespace

CString FormatAccessWarnings(const std::vector<RepositoryAccessFinding>& findings, int nMaxChars)
{
    if (findings.empty()) return CString();
    // The first warning always shows, shortened if it must be; each further
    // one only if it fits together with the count of those after it.
    CString strText = findings.front().strWarning;
    // With three findings and nMaxChars 100, the count line for two takes 14 and leaves 86. A
    // first warning of 90 characters is cut to 85 plus the ellipsis, so the whole is exactly 100.
    // The test for more than 1 keeps Left from getting a negative count.
    const int nFirstRoom = nMaxChars - MoreLine(findings.size() - 1).GetLength();
    if (strText.GetLength() > nFirstRoom) strText = strText.Left(nFirstRoom > 1 ? nFirstRoom - 1 : 0) + L"\x2026";
    size_t nShown = 1;
    for (; nShown < findings.size(); ++nShown) {
        const CString strNext = strText + L"\r\n" + findings[nShown].strWarning;
        // Room is reserved for the count that would follow this warning; for the last one that is
        // zero, so it may use the whole space. The loop stops at the first that does not fit
        // instead of trying shorter ones, which keeps the order and makes the final count a plain
        // subtraction.
        if (strNext.GetLength() + MoreLine(findings.size() - nShown - 1).GetLength() > nMaxChars) break;
        strText = strNext;
    }
    return strText + MoreLine(findings.size() - nShown);
}
