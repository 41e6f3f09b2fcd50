/*
 * Builds the paths of a root's shared password and access files, and reads or rewrites the
 * [general] options of a repository's svnserve.conf that name them. The functions work on a
 * CIniText in memory, so loading and saving are left to the caller. DescribeConfAccess and
 * PointConfAtRoot both take their paths from PathFromConfFolder: what one writes is the exact text
 * the other looks for, so a change to the form of that path makes configurations already pointed
 * at the root look foreign.
 */
#include "access/SvnserveConfEditor.h"

#include "common/NoCase.h"
#include "common/Utf8Text.h"

namespace {

const char kGeneral[] = "general";

// Stops at three characters so that a drive root such as "D:\" keeps its separator; "D:" alone
// would mean the current folder of that drive.
CString WithoutTrailingSeparator(CString strPath)
{
    while (strPath.GetLength() > 3 && (strPath.Right(1) == L"\\" || strPath.Right(1) == L"/"))
        strPath = strPath.Left(strPath.GetLength() - 1);
    return strPath;
}

// Writes when the option is missing or its value differs. The comparison is exact, so "Read" is
// replaced by "read".
void SetIfDifferent(CIniText& conf, const char* pszOption, const std::string& value)
{
    std::string current;
    if (!conf.Get(kGeneral, pszOption, current) || current != value) conf.Set(kGeneral, pszOption, value);
}

}  // namespace

CString RootAccessFolder(const CString& strRoot)
{
    return WithoutTrailingSeparator(strRoot) + L"\\.depotwarden";
}

CString RootPasswordFile(const CString& strRoot)
{
    return RootAccessFolder(strRoot) + L"\\passwd";
}

CString RootAuthzFile(const CString& strRoot)
{
    return RootAccessFolder(strRoot) + L"\\authz";
}

std::string PathFromConfFolder(const CString& strRoot, const CString& strRepositoryFolder, const wchar_t* pszFile)
{
    const CString strBase = WithoutTrailingSeparator(strRoot);
    const CString strFolder = WithoutTrailingSeparator(strRepositoryFolder);
    CString strBelow;
    // The root may itself be a repository; its conf folder is then one step below the root, and
    // the result is "../.depotwarden/passwd".
    if (EqualsNoCase(strFolder, strBase)) {
        strBelow.Empty();
    } else if (StartsWithNoCase(strFolder, strBase + L"\\")) {
        // The separator added to the prefix keeps a sibling out: D:\svnold is not below D:\svn.
        strBelow = strFolder.Mid(strBase.GetLength() + 1);
    } else {
        // Not below the root: only an absolute path reaches the files.
        return EncodeUtf8(RootAccessFolder(strRoot) + L"\\" + pszFile);
    }
    std::string path = "../";  // out of conf
    if (!strBelow.IsEmpty()) {
        // One step for the repository's folder and one for each separator in strBelow. With the
        // root D:\svn, D:\svn\team\app leaves "team\app", which gives
        // "../../../.depotwarden/passwd".
        path += "../";
        for (int i = 0; i < strBelow.GetLength(); ++i)
            if (strBelow[i] == L'\\' || strBelow[i] == L'/') path += "../";
    }
    return path + ".depotwarden/" + EncodeUtf8(pszFile);
}

std::string RootRealm(const CString& strRoot)
{
    return EncodeUtf8(WithoutTrailingSeparator(strRoot));
}

ConfAccess DescribeConfAccess(const CIniText& conf, const CString& strRoot, const CString& strRepositoryFolder)
{
    ConfAccess access;
    // These are svnserve's own defaults, so the summary names the access in force when an option
    // is absent.
    std::string anon = "read", auth = "write", passwords, authz;
    conf.Get(kGeneral, "anon-access", anon);
    conf.Get(kGeneral, "auth-access", auth);
    const bool bPasswords = conf.Get(kGeneral, "password-db", passwords) != FALSE;
    const bool bAuthz = conf.Get(kGeneral, "authz-db", authz) != FALSE;
    // Both options must match as text. An absolute path to the same file, or one of the two files
    // alone, does not count as using the root's files.
    access.bUsesRootFiles = bPasswords && bAuthz &&
                            passwords == PathFromConfFolder(strRoot, strRepositoryFolder, L"passwd") &&
                            authz == PathFromConfFolder(strRoot, strRepositoryFolder, L"authz");
    CString strSummary;
    strSummary.Format(L"anonymous: %ls; logged in: %ls; ", DecodeUtf8(anon).GetString(), DecodeUtf8(auth).GetString());
    strSummary += bPasswords ? L"passwords: " + DecodeUtf8(passwords) : CString(L"no password file (nobody can log in)");
    strSummary += bAuthz ? L"; access file: " + DecodeUtf8(authz) : CString(L"; no access file");
    access.strSummary = strSummary;
    return access;
}

void PointConfAtRoot(CIniText& conf, const CString& strRoot, const CString& strRepositoryFolder, bool bAnonymousRead)
{
    SetIfDifferent(conf, "anon-access", bAnonymousRead ? "read" : "none");
    SetIfDifferent(conf, "auth-access", "write");
    SetIfDifferent(conf, "password-db", PathFromConfFolder(strRoot, strRepositoryFolder, L"passwd"));
    SetIfDifferent(conf, "authz-db", PathFromConfFolder(strRoot, strRepositoryFolder, L"authz"));
    SetIfDifferent(conf, "realm", RootRealm(strRoot));
}
