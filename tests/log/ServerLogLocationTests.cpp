// Where the server's log lives and the folder that holds it: the system's
// folders, the rights of the Service scope's folder read back from the file
// system, folders that must not be used, and the path svnserve is given.
#include "LogTestSupport.h"

#include "common/ServiceAccount.h"
#include "log/ServerLogLocation.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>

using namespace logtest;

namespace {

std::wstring Environment(const wchar_t* pszName)
{
    wchar_t szValue[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(pszName, szValue, MAX_PATH);
    return n > 0 && n < MAX_PATH ? szValue : L"";
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& ch : text) ch = static_cast<wchar_t>(towlower(ch));
    return text;
}

TEST(ServerLogPath, IsInTheSystemsApplicationDataFolders)
{
    // The environment names the same folders as the shell does.
    const std::wstring programData = Environment(L"ProgramData");
    const std::wstring localAppData = Environment(L"LOCALAPPDATA");
    ASSERT_FALSE(programData.empty());
    ASSERT_FALSE(localAppData.empty());
    EXPECT_EQ(Lower(programData + L"\\Depotwarden\\svnserve.log"), Lower(ServerLogPath(ServerLogService).Str()));
    EXPECT_EQ(Lower(localAppData + L"\\Depotwarden\\svnserve.log"), Lower(ServerLogPath(ServerLogNormal).Str()));
}

// One access-allowed entry of a DACL, in SDDL words.
struct AceText {
    std::wstring sid;  // "SY", "BA", "BU", or the string form of another SID
    DWORD dwMask;
    BYTE flags;        // inheritance flags
};

std::wstring SidText(PSID pSid)
{
    const wchar_t* const kWellKnown[] = {L"SY", L"BA", L"BU", L"WD", L"CO"};
    for (const wchar_t* pszName : kWellKnown) {
        PSID pKnown = nullptr;
        if (::ConvertStringSidToSidW(pszName, &pKnown)) {
            const bool bEqual = ::EqualSid(pSid, pKnown) != FALSE;
            ::LocalFree(pKnown);
            if (bEqual) return pszName;
        }
    }
    wchar_t* pszSid = nullptr;
    std::wstring text = ::ConvertSidToStringSidW(pSid, &pszSid) ? pszSid : L"?";
    if (pszSid) ::LocalFree(pszSid);
    return text;
}

// A DACL's access-allowed entries and whether it is protected.
struct DaclView {
    bool bRead = false;
    bool bProtected = false;
    std::vector<AceText> aces;
};

DaclView ViewOf(PSECURITY_DESCRIPTOR pDescriptor)
{
    DaclView view;
    BOOL bPresent = FALSE;
    BOOL bDefaulted = FALSE;
    PACL pDacl = nullptr;
    if (!::GetSecurityDescriptorDacl(pDescriptor, &bPresent, &pDacl, &bDefaulted) || !bPresent || !pDacl)
        return view;
    view.bRead = true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    ::GetSecurityDescriptorControl(pDescriptor, &control, &dwRevision);
    view.bProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; i < pDacl->AceCount; ++i) {
        ACE_HEADER* pHeader = nullptr;
        if (!::GetAce(pDacl, i, reinterpret_cast<void**>(&pHeader)) || pHeader->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        ACCESS_ALLOWED_ACE* pAce = reinterpret_cast<ACCESS_ALLOWED_ACE*>(pHeader);
        view.aces.push_back({SidText(&pAce->SidStart), pAce->Mask, pHeader->AceFlags});
    }
    return view;
}

// The DACL of a file or folder as the file system reports it.
DaclView ReadDacl(const std::wstring& path)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (::GetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, nullptr, nullptr, &pDescriptor) != ERROR_SUCCESS)
        return DaclView();
    DaclView view = ViewOf(pDescriptor);
    ::LocalFree(pDescriptor);
    return view;
}

const AceText* FindAce(const DaclView& view, const std::wstring& sid)
{
    for (const AceText& ace : view.aces)
        if (ace.sid == sid) return &ace;
    return nullptr;
}

constexpr DWORD kUsersRead = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                               DELETE | WRITE_DAC | WRITE_OWNER | FILE_DELETE_CHILD;

// The service's account as SDDL gives it; empty where it is LocalSystem.
std::wstring ServiceAccountSidText()
{
    std::vector<BYTE> sid;
    if (ServiceAccountName().IsEmpty() || !ServiceAccountSid(sid)) return std::wstring();
    return SidText(sid.data());
}

// The entries of ServiceLogFolderSddl: SYSTEM and Administrators full
// control, Users read, the service's account read and write (it writes the
// log), all inherited, nothing from the parent.
void ExpectServiceFolderEntries(const DaclView& view)
{
    ASSERT_TRUE(view.bRead);
    EXPECT_TRUE(view.bProtected);
    const std::wstring account = ServiceAccountSidText();
    ASSERT_EQ(account.empty() ? 3u : 4u, view.aces.size());
    if (!account.empty()) {
        const AceText* pAccount = FindAce(view, account);
        ASSERT_NE(nullptr, pAccount) << account;
        EXPECT_EQ(static_cast<DWORD>(FILE_GENERIC_READ | FILE_GENERIC_WRITE), pAccount->dwMask);
        EXPECT_EQ(0u, pAccount->dwMask & (DELETE | WRITE_DAC | WRITE_OWNER | FILE_DELETE_CHILD));
        EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, pAccount->flags);
    }
    for (const wchar_t* pszFull : {L"SY", L"BA"}) {
        const AceText* pAce = FindAce(view, pszFull);
        ASSERT_NE(nullptr, pAce) << pszFull;
        EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), pAce->dwMask) << pszFull;
        EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, pAce->flags) << pszFull;
    }
    const AceText* pUsers = FindAce(view, L"BU");
    ASSERT_NE(nullptr, pUsers);
    EXPECT_EQ(kUsersRead, pUsers->dwMask);
    EXPECT_EQ(0u, pUsers->dwMask & kWriteRights);
    EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, pUsers->flags);
}

// Whether this file system keeps the DACL a folder is given. Wine's does not:
// it keeps Unix permission bits and reports a DACL made from them (owner and
// SYSTEM full control, Everyone read when others may read).
bool FileSystemKeepsDacls(const std::wstring& base)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;BA)", SDDL_REVISION_1, &pDescriptor,
                                                                nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), pDescriptor, FALSE};
    const std::wstring probe = base + L"\\dacl-probe";
    const bool bCreated = ::CreateDirectoryW(probe.c_str(), &attributes) != FALSE;
    ::LocalFree(pDescriptor);
    const DaclView view = ReadDacl(probe);
    ::RemoveDirectoryW(probe.c_str());
    return bCreated && view.bProtected && view.aces.size() == 1 && view.aces[0].sid == L"BA";
}

// The Unix permission bits of a path, as Wine keeps them.
int UnixMode(const std::wstring& path)
{
    std::string out;
    if (Linux("stat -c %a " + Q(path), &out) != 0) return -1;
    return static_cast<int>(std::strtol(out.c_str(), nullptr, 8));
}

TEST(ServiceLogFolderRights, AreSystemAndAdministratorsFullControlUsersReadAndTheServiceWrite)
{
    EXPECT_FALSE(ServiceAccountSidText().empty()) << "Wine reports a Windows with virtual service accounts";
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(ServiceLogFolderSddl(), SDDL_REVISION_1,
                                                                      &pDescriptor, nullptr));
    ExpectServiceFolderEntries(ViewOf(pDescriptor));
    ::LocalFree(pDescriptor);
}

TEST(PrepareServerLogFolder, ServiceFolderIsCreatedWithItsRights)
{
    TempFolder base;
    const std::wstring folder = base / L"Depotwarden";
    CString strProblem;
    ASSERT_TRUE(PrepareServerLogFolder(ServerLogService, (folder + L"\\svnserve.log").c_str(), strProblem))
        << strProblem.Str();
    EXPECT_TRUE(strProblem.IsEmpty());
    // Others may not write, as far as Wine's permission bits tell (Wine
    // keeps the group's bits as they were).
    const int nMode = UnixMode(folder);
    ASSERT_NE(-1, nMode);
    EXPECT_EQ(0, nMode & 02) << std::oct << nMode;

    if (FileSystemKeepsDacls(base.Path())) {
        ExpectServiceFolderEntries(ReadDacl(folder));
        // The log the service creates there inherits them: Users may read it only.
        ASSERT_TRUE(WriteBytes(folder + L"\\svnserve.log", "line\n"));
        const DaclView file = ReadDacl(folder + L"\\svnserve.log");
        const AceText* pUsers = FindAce(file, L"BU");
        ASSERT_NE(nullptr, pUsers);
        EXPECT_EQ(0u, pUsers->dwMask & kWriteRights);
    }

    // A second preparation finds it ready.
    EXPECT_TRUE(PrepareServerLogFolder(ServerLogService, (folder + L"\\svnserve.log").c_str(), strProblem))
        << strProblem.Str();
}

TEST(PrepareServerLogFolder, ExistingServiceFolderGetsItsRightsBack)
{
    // A folder someone made beforehand that everyone may write to, with a
    // file in it.
    TempFolder base;
    const std::wstring folder = base / L"Depotwarden";
    ASSERT_EQ(0, Linux("mkdir -m 777 " + Q(folder) + " && chmod 777 " + Q(folder)));
    ASSERT_TRUE(WriteBytes(folder + L"\\svnserve.log", "planted\n"));
    const AceText* pEveryone = FindAce(ReadDacl(folder), L"WD");
    ASSERT_NE(nullptr, pEveryone);
    ASSERT_NE(0u, pEveryone->dwMask & FILE_WRITE_DATA);

    CString strProblem;
    ASSERT_TRUE(PrepareServerLogFolder(ServerLogService, (folder + L"\\svnserve.log").c_str(), strProblem))
        << strProblem.Str();
    const int nMode = UnixMode(folder);
    EXPECT_EQ(0, nMode & 02) << std::oct << nMode;
    pEveryone = FindAce(ReadDacl(folder), L"WD");
    EXPECT_TRUE(pEveryone == nullptr || (pEveryone->dwMask & kWriteRights) == 0);
    if (FileSystemKeepsDacls(base.Path())) ExpectServiceFolderEntries(ReadDacl(folder));
}

// The user who asks is not trusted: an unelevated process of that user
// could have made the folder and could change its rights back.
TEST(IsTrustedLogFolderOwner, TrustsSystemAdministratorsAndTrustedInstallerOnly)
{
    HANDLE hToken = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &hToken));
    BYTE buffer[256];
    DWORD dwSize = 0;
    ASSERT_TRUE(::GetTokenInformation(hToken, TokenUser, buffer, sizeof(buffer), &dwSize));
    ::CloseHandle(hToken);
    EXPECT_FALSE(IsTrustedLogFolderOwner(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid));

    const struct {
        const wchar_t* sid;
        BOOL bTrusted;
    } kCases[] = {
        {L"SY", TRUE},
        {L"BA", TRUE},
        {L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", TRUE},  // TrustedInstaller
        {L"BU", FALSE},
        {L"WD", FALSE},
        {L"AU", FALSE},
        {L"S-1-5-21-1111-2222-3333-1001", FALSE},  // another user
    };
    for (const auto& c : kCases) {
        PSID pSid = nullptr;
        ASSERT_TRUE(::ConvertStringSidToSidW(c.sid, &pSid)) << c.sid;
        EXPECT_EQ(c.bTrusted, IsTrustedLogFolderOwner(pSid)) << c.sid;
        ::LocalFree(pSid);
    }
    EXPECT_FALSE(IsTrustedLogFolderOwner(nullptr));
}

TEST(PrepareServerLogFolder, NormalFolderIsCreatedAndReused)
{
    TempFolder base;
    const std::wstring folder = base / L"Depotwarden";
    CString strProblem;
    ASSERT_TRUE(PrepareServerLogFolder(ServerLogNormal, (folder + L"\\svnserve.log").c_str(), strProblem));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(folder.c_str()));
    ASSERT_TRUE(WriteBytes(folder + L"\\svnserve.log", "kept\n"));
    EXPECT_TRUE(PrepareServerLogFolder(ServerLogNormal, (folder + L"\\svnserve.log").c_str(), strProblem));
    EXPECT_EQ("kept\n", ReadBytes(folder + L"\\svnserve.log"));
}

TEST(PrepareServerLogFolder, RefusesWhatIsNoFolderOfItsOwn)
{
    TempFolder base;
    // A file where the folder should be.
    ASSERT_TRUE(WriteBytes(base / L"Depotwarden", "x"));
    // A link to another folder, which would send the service's writes there.
    ASSERT_TRUE(::CreateDirectoryW((base / L"elsewhere").c_str(), nullptr));
    ASSERT_EQ(0, Linux("ln -s " + Q(base / L"elsewhere") + " " + Q(base / L"Linked")));
    ASSERT_TRUE(::GetFileAttributesW((base / L"Linked").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
        << "Wine shows a symbolic link as a reparse point";
    // A folder whose parent does not exist.
    const struct {
        std::wstring logPath;
        const wchar_t* inProblem;
    } kCases[] = {
        {base / L"Depotwarden\\svnserve.log", L"is not a folder"},
        {base / L"Linked\\svnserve.log", L"is a link"},
        {base / L"missing\\Depotwarden\\svnserve.log", L"could not be created"},
    };
    for (ServerLogScope scope : {ServerLogNormal, ServerLogService}) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << "scope " << scope << ", " << c.logPath);
            CString strProblem;
            EXPECT_FALSE(PrepareServerLogFolder(scope, c.logPath.c_str(), strProblem));
            EXPECT_NE(std::wstring::npos, strProblem.Str().find(c.inProblem)) << strProblem.Str();
            EXPECT_NE(std::wstring::npos, strProblem.Str().find(L"without a log")) << strProblem.Str();
        }
    }
    EXPECT_FALSE(FileExists(base / L"elsewhere\\svnserve.log"));
}

TEST(ServerArgumentPath, GivesPathsOutsideTheAnsiCodePageInShortForm)
{
    TempFolder base;
    // Plain letters, and letters of the ANSI code page, stay as they are.
    for (const std::wstring name : {L"Depotwarden", L"J\u00f6rg"}) {
        const std::wstring path = base / name + L"\\svnserve.log";
        CString strArgument;
        ASSERT_TRUE(ServerArgumentPath(path.c_str(), strArgument));
        EXPECT_EQ(path, strArgument.Str());
    }
    // Letters of another script: the folder's short form, which names the same folder.
    const std::wstring folder = base / L"\u4ed3\u5e93";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    CString strArgument;
    ASSERT_TRUE(ServerArgumentPath((folder + L"\\svnserve.log").c_str(), strArgument));
    EXPECT_EQ(std::wstring::npos, strArgument.Str().find(L'\u4ed3')) << strArgument.Str();
    EXPECT_EQ(L"\\svnserve.log", strArgument.Right(13).Str());
    ASSERT_TRUE(WriteBytes(strArgument.Str(), "through the short name"));
    EXPECT_EQ("through the short name", ReadBytes(folder + L"\\svnserve.log"));
    // A folder that does not exist has no short form.
    EXPECT_FALSE(ServerArgumentPath((base / L"\u4ed3\u5e93-missing\\svnserve.log").c_str(), strArgument));
}

// A root or the executable itself outside the ANSI code page: its whole
// short form, which names the same folder.
TEST(ServerArgumentPath, GivesAnExistingPathOutsideTheAnsiCodePageWholeInShortForm)
{
    TempFolder base;
    const std::wstring plain = base / L"plain";
    ASSERT_TRUE(::CreateDirectoryW(plain.c_str(), nullptr));
    CString strArgument;
    ASSERT_TRUE(ServerArgumentPathOfExisting(plain.c_str(), strArgument));
    EXPECT_EQ(plain, strArgument.Str());

    const std::wstring folder = base / L"\u4ed3\u5e93";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(ServerArgumentPathOfExisting(folder.c_str(), strArgument));
    EXPECT_EQ(std::wstring::npos, strArgument.Str().find(L'\u4ed3')) << strArgument.Str();
    ASSERT_TRUE(WriteBytes(strArgument.Str() + L"\\probe", "through the short name"));
    EXPECT_EQ("through the short name", ReadBytes(folder + L"\\probe"));
    EXPECT_FALSE(ServerArgumentPathOfExisting((base / L"\u4ed3-missing").c_str(), strArgument));
}

}  // namespace
