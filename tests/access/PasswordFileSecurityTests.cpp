// Who may read the password file: the DACL the program builds, as the store
// records it, and the system calls on a real file.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <string>

#include "TestEnvironment.h"

#include "common/ServiceAccount.h"
#include "access/PasswordFileSecurity.h"

namespace {

// The DACL's allow entries as "SID -> rights"; the protected bit in *pProtected.
std::map<std::wstring, DWORD> EntriesOf(const std::vector<BYTE>& descriptor, bool* pProtected)
{
    std::map<std::wstring, DWORD> entries;
    PSECURITY_DESCRIPTOR pSd = const_cast<BYTE*>(descriptor.data());
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    ::GetSecurityDescriptorControl(pSd, &control, &dwRevision);
    if (pProtected) *pProtected = (control & SE_DACL_PROTECTED) != 0;
    BOOL bPresent = FALSE, bDefaulted = FALSE;
    PACL pDacl = nullptr;
    if (!::GetSecurityDescriptorDacl(pSd, &bPresent, &pDacl, &bDefaulted) || !bPresent || !pDacl) return entries;
    for (DWORD i = 0; i < pDacl->AceCount; ++i) {
        void* pAce = nullptr;
        ::GetAce(pDacl, i, &pAce);
        auto* pHeader = static_cast<ACE_HEADER*>(pAce);
        if (pHeader->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            entries[L"not an allow entry"] = pHeader->AceType;
            continue;
        }
        auto* pAllowed = static_cast<ACCESS_ALLOWED_ACE*>(pAce);
        LPWSTR pszSid = nullptr;
        ::ConvertSidToStringSidW(&pAllowed->SidStart, &pszSid);
        entries[pszSid] |= pAllowed->Mask;
        ::LocalFree(pszSid);
    }
    return entries;
}

std::wstring SidText(const std::vector<BYTE>& sid)
{
    LPWSTR psz = nullptr;
    ::ConvertSidToStringSidW(const_cast<BYTE*>(sid.data()), &psz);
    std::wstring text = psz ? psz : L"";
    ::LocalFree(psz);
    return text;
}

void ExpectOnlyTheTrusted(const std::map<std::wstring, DWORD>& entries, const std::wstring& user)
{
    std::vector<BYTE> service;
    ASSERT_TRUE(ServiceAccountSid(service));
    std::map<std::wstring, DWORD> expected = {
        {L"S-1-5-32-544", FILE_ALL_ACCESS},
        {L"S-1-5-18", FILE_ALL_ACCESS},
        {SidText(service), FILE_GENERIC_READ},
        {user, FILE_GENERIC_READ},
    };
    EXPECT_EQ(expected, entries);
    for (const wchar_t* pszOutsider : {L"S-1-5-32-545", L"S-1-1-0", L"S-1-5-11", L"S-1-5-4"})
        EXPECT_EQ(0u, entries.count(pszOutsider)) << pszOutsider;
}

// Keeps what was written, as Windows would.
class RecordingStore : public IFileDaclStore {
public:
    DWORD Write(const CString& strPath, const std::vector<BYTE>& descriptor) override
    {
        m_written[strPath.Str()] = descriptor;
        return ERROR_SUCCESS;
    }
    DWORD Read(const CString& strPath, std::vector<BYTE>& descriptor) override
    {
        auto it = m_written.find(strPath.Str());
        if (it == m_written.end()) return ERROR_FILE_NOT_FOUND;
        descriptor = it->second;
        return ERROR_SUCCESS;
    }

private:
    std::map<std::wstring, std::vector<BYTE>> m_written;
};

TEST(PasswordFileSecurity, OnlyAdministratorsSystemTheServiceAndTheUser)
{
    std::vector<BYTE> user;
    ASSERT_TRUE(CurrentUserSid(user));
    RecordingStore store;
    SetFileDaclStore(&store);
    CString strProblem;
    EXPECT_TRUE(ProtectPasswordFile(L"C:\\R\\.depotwarden\\passwd", strProblem));
    std::vector<BYTE> descriptor;
    ASSERT_EQ(ERROR_SUCCESS, FileDaclStore().Read(L"C:\\R\\.depotwarden\\passwd", descriptor));
    SetFileDaclStore(nullptr);
    bool bProtected = false;
    ExpectOnlyTheTrusted(EntriesOf(descriptor, &bProtected), SidText(user));
    EXPECT_TRUE(bProtected);  // nothing inherited from the folder

    // A user who is SYSTEM (a service-mode run) gets no second entry.
    std::vector<BYTE> system;
    PSID pSystem = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-18", &pSystem));
    system.assign(static_cast<BYTE*>(pSystem), static_cast<BYTE*>(pSystem) + ::GetLengthSid(pSystem));
    ::LocalFree(pSystem);
    ASSERT_TRUE(BuildPasswordFileDescriptor(system, descriptor));
    EXPECT_EQ(3u, EntriesOf(descriptor, nullptr).size());
}

TEST(PasswordFileSecurity, SetOnARealFileAndReadBack)
{
    const std::wstring folder = testenv::MakeTempDir(L"acl");
    const std::wstring path = folder + L"\\passwd";
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    ::CloseHandle(h);
    CString strProblem;
    ASSERT_TRUE(ProtectPasswordFile(path.c_str(), strProblem)) << std::string(strProblem.Str().begin(), strProblem.Str().end());
    PSECURITY_DESCRIPTOR pSd = nullptr;
    PACL pDacl = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                                     nullptr, &pDacl, nullptr, &pSd));
    std::vector<BYTE> descriptor(static_cast<BYTE*>(pSd), static_cast<BYTE*>(pSd) + ::GetSecurityDescriptorLength(pSd));
    ::LocalFree(pSd);
    // Wine accepts the DACL but answers with one made from the file's Unix
    // mode (Everyone, SYSTEM, the owner), so what Windows keeps is checked
    // through the recording store above; here the calls themselves.
    EXPECT_FALSE(EntriesOf(descriptor, nullptr).empty());
    testenv::RemoveTree(folder);
}

// A file that someone else owns (an administrator made it and gave the user
// its rights): the user cannot set its DACL, and need not when it is the
// password file's already; any other DACL is set, and a refusal reported.
TEST(PasswordFileSecurity, AFileThatHasItsRightsIsLeftAlone)
{
    class NotTheOwner : public IFileDaclStore {
    public:
        std::vector<BYTE> kept;
        int nWrites = 0;
        DWORD Write(const CString&, const std::vector<BYTE>&) override
        {
            ++nWrites;
            return ERROR_ACCESS_DENIED;
        }
        DWORD Read(const CString&, std::vector<BYTE>& descriptor) override
        {
            descriptor = kept;
            return ERROR_SUCCESS;
        }
    } store;
    std::vector<BYTE> user, other;
    ASSERT_TRUE(CurrentUserSid(user));
    PSID pOther = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-21-1000-2000-3000-1013", &pOther));
    other.assign(static_cast<BYTE*>(pOther), static_cast<BYTE*>(pOther) + ::GetLengthSid(pOther));
    ::LocalFree(pOther);
    SetFileDaclStore(&store);
    CString strProblem;
    DWORD dwError = 0xDEAD;
    ASSERT_TRUE(BuildPasswordFileDescriptor(user, store.kept));
    EXPECT_TRUE(ProtectPasswordFile(L"C:\\R\\.depotwarden\\passwd", strProblem, &dwError));
    EXPECT_EQ(0, store.nWrites);
    // Another user's reading entry, as the file had it before the grant.
    ASSERT_TRUE(BuildPasswordFileDescriptor(other, store.kept));
    EXPECT_FALSE(ProtectPasswordFile(L"C:\\R\\.depotwarden\\passwd", strProblem, &dwError));
    EXPECT_EQ(1, store.nWrites);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), dwError);
    SetFileDaclStore(nullptr);
}

}  // namespace
