// Who besides administrators may change the server's executable or its
// folder. Wine keeps no DACL set on a file; it derives one from the Unix
// permission bits (owner, and Everyone for "others"), so the real calls are
// checked with what those bits can say, and the other cases with security
// descriptors the test hands in.
#include "elevation/ExecutableSafety.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "service/ServiceSecurity.h"

namespace {

// Table-driven tests pass kExe to FindUnsafeWriters, which works out the folder itself.
const wchar_t kExe[] = L"D:\\Portable\\svn\\svnserve.exe";
// This has to be the folder part of kExe exactly as the check spells it, without a closing
// backslash, because DescriptorTable finds its entries by exact text.
const wchar_t kFolder[] = L"D:\\Portable\\svn";

// Security descriptors by path, as SDDL text; a path without one is missing.
class DescriptorTable : public IFileSecurity {
public:
    // A path in several tables is answered by the first that has it, in the order errors, raw,
    // sddl, others.
    std::map<std::wstring, std::wstring> sddl;
    std::map<std::wstring, std::vector<BYTE>> raw;  // ones SDDL cannot say
    std::map<std::wstring, DWORD> errors;           // ones that cannot be read
    // The descriptor of every other path (the folders further up); none:
    // they are missing.
    std::wstring others;

    // Returns a Win32 error code, and fills the descriptor only together with ERROR_SUCCESS.
    DWORD Read(const CString& strPath, std::vector<BYTE>& descriptor) override
    {
        // Errors are looked up first, so a path listed there fails even when others would supply a
        // descriptor for it.
        auto itError = errors.find(strPath.Str());
        if (itError != errors.end()) return itError->second;
        auto itRaw = raw.find(strPath.Str());
        if (itRaw != raw.end()) {
            descriptor = itRaw->second;
            return ERROR_SUCCESS;
        }
        auto it = sddl.find(strPath.Str());
        // With others left empty, a folder without an entry is reported as not found, so a test
        // that wants harmless folders further up has to set others.
        if (it == sddl.end() && others.empty()) return ERROR_FILE_NOT_FOUND;
        const std::wstring& text = it != sddl.end() ? it->second : others;
        PSECURITY_DESCRIPTOR pDescriptor = nullptr;
        ULONG cb = 0;
        // The conversion allocates one self-relative block and gives its size in cb. Text that is
        // not valid SDDL comes back as a read error, so a mistyped row shows up as an unreadable
        // object and not as a safe one.
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                     &pDescriptor, &cb)) {
            return ::GetLastError();
        }
        // A self-relative descriptor holds offsets instead of pointers, so a plain byte copy stays
        // valid after the block is freed.
        const BYTE* p = static_cast<const BYTE*>(pDescriptor);
        descriptor.assign(p, p + cb);
        ::LocalFree(pDescriptor);
        return ERROR_SUCCESS;
    }
};

// A descriptor owned by Administrators without a DACL (FAT has no security).
std::vector<BYTE> NoDaclDescriptor()
{
    // The absolute form only points at its parts. The owner SID must therefore live until
    // MakeSelfRelativeSD has copied it into the byte vector.
    SECURITY_DESCRIPTOR absolute;
    ::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&absolute, FALSE, nullptr, FALSE);
    PSID pOwner = nullptr;
    ::ConvertStringSidToSidW(L"S-1-5-32-544", &pOwner);
    ::SetSecurityDescriptorOwner(&absolute, pOwner, FALSE);
    // The first call has no buffer and is expected to fail. It is made for the size it leaves in
    // cb, and the second call then fills a vector of that size.
    DWORD cb = 0;
    ::MakeSelfRelativeSD(&absolute, nullptr, &cb);
    std::vector<BYTE> bytes(cb);
    ::MakeSelfRelativeSD(&absolute, bytes.data(), &cb);
    ::LocalFree(pOwner);
    return bytes;
}

// What the check found, one "file|folder SID rights" line per writer.
std::vector<std::wstring> Lines(const std::vector<UnsafeWriter>& writers)
{
    // Keeps the order of the writers, so comparing with an expected list checks the order as well
    // as the content. Folder lines do not say which folder is meant; tests that care look at
    // strObject.
    std::vector<std::wstring> lines;
    for (const UnsafeWriter& w : writers) {
        wchar_t szRights[16];
        wsprintfW(szRights, L"%08lX", w.dwRights);
        // An object that could not be read has no writer to show, so its line carries the path in
        // place of a SID and rights.
        if (w.dwReadError != ERROR_SUCCESS) {
            lines.push_back(L"unreadable " + w.strObject.Str());
            continue;
        }
        lines.push_back(std::wstring(w.bFolder ? L"folder " : L"file ") + w.strSid.Str() + L" " + szRights);
    }
    return lines;
}

// Only administrators and SYSTEM: the folder of an installation under
// Program Files.
const wchar_t kSafe[] = L"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFX;;;BU)(A;OICIIO;GA;;;CO)";

// The writers that are Everyone (the owner, this user, is named as well).
std::vector<UnsafeWriter> EveryoneOnly(const std::vector<UnsafeWriter>& writers)
{
    std::vector<UnsafeWriter> everyone;
    for (const UnsafeWriter& w : writers) {
        if (w.strSid == L"S-1-1-0") everyone.push_back(w);
    }
    return everyone;
}

// Uses the same eight-digit format as Lines, or the expected texts would never match. WRITE_DAC,
// which is 0x40000, gives "00040000".
std::wstring Hex(DWORD dw)
{
    wchar_t sz[16];
    wsprintfW(sz, L"%08lX", dw);
    return sz;
}

// One row of the table below. An empty writers list means that nobody may be reported; otherwise
// the file's lines come before the folder's.
struct SafetyCase {
    const char* name;
    const wchar_t* file;
    const wchar_t* folder;
    std::vector<std::wstring> writers;
};

TEST(ExecutableSafetyTest, NamesEveryAccountButTheAdministratorsThatMayChangeTheProgram)
{
    // Only the bits that alter the content are expected back. FW also carries attribute,
    // READ_CONTROL and SYNCHRONIZE bits (0x120116 in all), yet the line for Users ends in
    // 00000006. GW has to be mapped to file rights first and then gives the same value.
    const DWORD kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA;
    // Of the Modify mask, 0x2, 0x4 and 0x10000 are expected, so the line ends in 00010006. The
    // read, execute and attribute bits are dropped.
    const DWORD kModifyFolder = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | DELETE;  // 0x1301bf, the Modify right
    // In ADenialTakesRightsAway, FA (0x1F01FF) less the denied FW (0x120116) leaves 0xD00E9, of
    // which 0xD0000 is reported: the 0x40 still in it, delete child, does not count for a file. A
    // denial of Everyone also hits Users, though the SIDs differ. An owner without an entry holds
    // WRITE_DAC implicitly, unless an OW entry sets the owner's rights, as in
    // OwnerRightsLimitTheOwner.
    const SafetyCase cases[] = {
        {"AdministratorsOnly", kSafe, kSafe, {}},
        {"TrustedInstallerAndDomainAdmins",
         L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:(A;;FA;;;S-1-5-80-956008885-"
         L"3418522649-1831038044-1853292631-2271478464)(A;;FA;;;S-1-5-21-1-2-3-512)(A;;FA;;;S-1-5-21-1-2-3-519)",
         kSafe, {}},
        {"UsersMayWriteTheFile", L"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFW;;;BU)", kSafe,
         {L"file S-1-5-32-545 " + Hex(kWrite)}},
        {"AuthenticatedUsersMayModifyTheFolder", kSafe,
         L"O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)",
         {L"folder S-1-5-11 " + Hex(kModifyFolder)}},
        {"EveryoneMayDeleteChildren", kSafe, L"O:BAD:(A;;FA;;;BA)(A;;0x1200a9;;;WD)(A;;0x40;;;WD)",
         {L"folder S-1-1-0 " + Hex(FILE_DELETE_CHILD)}},
        {"InteractiveWithGenericWrite", L"O:BAD:(A;;FA;;;BA)(A;;GW;;;IU)", kSafe,
         {L"file S-1-5-4 " + Hex(kWrite)}},
        {"InheritOnlyEntriesDoNotCount", kSafe, L"O:BAD:(A;;FA;;;BA)(A;OICIIO;GA;;;BU)(A;OICIIO;GA;;;WD)", {}},
        {"ReadingIsFine", L"O:BAD:(A;;FA;;;BA)(A;;FRFX;;;WD)(A;;FRFX;;;AU)", kSafe, {}},
        {"AnAdministratorsOwnAccountCounts", L"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-500)", kSafe,
         {L"file S-1-5-21-1-2-3-500 " + Hex(kUnsafeFileRights)}},
        {"AnotherUserOwnsTheFile", L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;SY)(A;;FA;;;BA)", kSafe,
         {L"file S-1-5-21-1-2-3-1001 " + Hex(WRITE_DAC)}},
        {"OwnerRightsLimitTheOwner", L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;BA)(A;;FR;;;OW)", kSafe, {}},
        {"AnUnknownUserMayChangeTheDacl", L"O:BAD:(A;;FA;;;BA)(A;;WD;;;S-1-5-21-1-2-3-1002)", kSafe,
         {L"file S-1-5-21-1-2-3-1002 " + Hex(WRITE_DAC)}},
        {"ADenialTakesRightsAway", L"O:BAD:(D;;FW;;;BU)(A;;FA;;;BA)(A;;FA;;;BU)", kSafe,
         {L"file S-1-5-32-545 " + Hex(DELETE | WRITE_DAC | WRITE_OWNER)}},
        {"ADenialOfEveryoneTakesThemToo", L"O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)(A;;FA;;;BU)", kSafe, {}},
        {"BothAtOnce", L"O:BAD:(A;;FA;;;BA)(A;;FRFW;;;BU)", L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)",
         {L"file S-1-5-32-545 " + Hex(kWrite), L"folder S-1-5-32-545 " + Hex(kModifyFolder)}},
    };
    for (const SafetyCase& c : cases) {
        SCOPED_TRACE(c.name);
        DescriptorTable table;
        table.sddl[kExe] = c.file;
        table.sddl[kFolder] = c.folder;
        // Covers D:\Portable and D:\, so that every reported line stems from the row's file or
        // folder.
        table.others = kSafe;
        // FindUnsafeWriters has no parameter for the table; it reaches the check through this
        // shared setting, which must be made before the call.
        SetFileSecurity(&table);
        std::vector<UnsafeWriter> writers;
        // EXPECT and not ASSERT: after a failure the loop goes on, so the setting below is still
        // taken back and the remaining rows run.
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), FindUnsafeWriters(kExe, writers));
        // The table dies at the end of this pass, so the pointer to it must be withdrawn before
        // that.
        SetFileSecurity(nullptr);
        EXPECT_EQ(c.writers, Lines(writers));
    }
}

TEST(ExecutableSafetyTest, WritersAreNamedAndTheirObjectsGiven)
{
    DescriptorTable table;
    // The SID ending in 1002 belongs to no known account, which makes the name lookup fail and the
    // SID text stand in for the name.
    table.sddl[kExe] = L"O:BAD:(A;;FA;;;BA)(A;;FRFW;;;BU)(A;;FA;;;S-1-5-21-1-2-3-1002)";
    table.sddl[kFolder] = L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;AU)";
    table.others = kSafe;
    SetFileSecurity(&table);
    std::vector<UnsafeWriter> writers;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), FindUnsafeWriters(kExe, writers));
    SetFileSecurity(nullptr);
    // Two writers of the file, in the order of their entries, then one of the folder. The indexes
    // below rely on this order.
    ASSERT_EQ(3u, writers.size());
    EXPECT_EQ(kExe, writers[0].strObject.Str());
    EXPECT_FALSE(writers[0].bFolder);
    EXPECT_EQ(L"BUILTIN\\Users", writers[0].strAccount.Str());
    EXPECT_EQ(L"S-1-5-21-1-2-3-1002", writers[1].strAccount.Str()) << "no name: the SID";
    EXPECT_EQ(kFolder, writers[2].strObject.Str());
    EXPECT_TRUE(writers[2].bFolder);
    EXPECT_EQ(L"NT AUTHORITY\\Authenticated Users", writers[2].strAccount.Str());
}

TEST(ExecutableSafetyTest, AFileSystemWithoutSecurityLetsEveryoneChangeEverything)
{
    DescriptorTable table;
    // A descriptor without a DACL grants all access to everyone, unlike an empty DACL, which
    // grants none. The check is expected to put this as one Everyone writer per object with the
    // full set of unsafe rights.
    table.raw[kExe] = NoDaclDescriptor();
    table.raw[kFolder] = NoDaclDescriptor();
    table.others = kSafe;
    SetFileSecurity(&table);
    std::vector<UnsafeWriter> writers;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), FindUnsafeWriters(kExe, writers));
    SetFileSecurity(nullptr);
    const std::vector<std::wstring> expected = {L"file S-1-1-0 " + Hex(kUnsafeFileRights),
                                                L"folder S-1-1-0 " + Hex(kUnsafeFolderRights)};
    EXPECT_EQ(expected, Lines(writers));
}

TEST(ExecutableSafetyTest, TheFolderOfAFileInADrivesRootIsTheRoot)
{
    DescriptorTable table;
    table.sddl[L"E:\\svnserve.exe"] = kSafe;
    // The root keeps its backslash: "E:" alone would name the current folder of that drive. Since
    // others is empty, a lookup under any other spelling would find nothing.
    table.sddl[L"E:\\"] = L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;AU)";
    SetFileSecurity(&table);
    std::vector<UnsafeWriter> writers;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), FindUnsafeWriters(L"E:\\svnserve.exe", writers));
    EXPECT_EQ(std::vector<std::wstring>{L"folder S-1-5-11 " + Hex(FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | DELETE)},
              Lines(writers));
    // A bare file name has no folder to check, so the call fails as a whole instead of reporting a
    // writer.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), FindUnsafeWriters(L"svnserve.exe", writers));
    SetFileSecurity(nullptr);
}

// The folders above the program's: one that lets an account delete or
// rename what is in it, or change its rights, is named; adding a subfolder
// alone (what every volume's root allows) is not.
TEST(ExecutableSafetyTest, FoldersFurtherUpThatLetAFolderBeSwappedAreNamed)
{
    // Further up, fewer rights count than on the program's own folder. The mask 0x1301bf gave
    // 00010006 there but gives only DELETE, 00010000, on the root, because new files or subfolders
    // beside D:\Portable replace nothing. The mask 0x1200e9 is read and execute (0x1200a9) plus
    // 0x40, delete child, and that bit alone is reported.
    const struct {
        const char* name;
        const wchar_t* parent;       // D:\Portable
        const wchar_t* grandparent;  // D:\ (the volume's root)
        std::vector<std::wstring> writers;
    } cases[] = {
        {"BothSafe", kSafe, kSafe, {}},
        {"UsersMayDeleteInTheParent", L"O:BAD:(A;;FA;;;BA)(A;;0x1200e9;;;BU)", kSafe,
         {L"folder S-1-5-32-545 " + Hex(FILE_DELETE_CHILD)}},
        {"AuthenticatedUsersMayModifyTheRoot", kSafe, L"O:SYD:(A;;FA;;;BA)(A;;0x1301bf;;;AU)",
         {L"folder S-1-5-11 " + Hex(DELETE)}},
        {"AddingAFolderToTheRootReplacesNothing", kSafe, L"O:SYD:(A;;FA;;;BA)(A;;0x1200a9;;;AU)(A;;0x4;;;AU)", {}},
        {"AUserOwnsTheParent", L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;BA)", kSafe,
         {L"folder S-1-5-21-1-2-3-1001 " + Hex(WRITE_DAC)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DescriptorTable table;
        // File and folder are harmless in every row, so whatever is reported comes from the two
        // folders above.
        table.sddl[kExe] = kSafe;
        table.sddl[kFolder] = kSafe;
        table.sddl[L"D:\\Portable"] = c.parent;
        table.sddl[L"D:\\"] = c.grandparent;
        SetFileSecurity(&table);
        std::vector<UnsafeWriter> writers;
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), FindUnsafeWriters(kExe, writers));
        SetFileSecurity(nullptr);
        EXPECT_EQ(c.writers, Lines(writers));
        for (const UnsafeWriter& w : writers) EXPECT_TRUE(w.bFolder);
        if (!writers.empty()) {
            // Compares pointers, not text: a harmless row stores the address of kSafe itself. If
            // the parent is harmless, the writer must come from the root, otherwise from the
            // parent. No row makes both unsafe.
            EXPECT_EQ(c.parent == kSafe ? L"D:\\" : L"D:\\Portable", writers[0].strObject.Str()) << "the folder is named";
        }
    }
}

// A DACL that cannot be read is no pass: the object is given as unchecked.
TEST(ExecutableSafetyTest, ADaclThatCannotBeReadCountsAsUnsafe)
{
    // One object from each level: the file, its folder and the volume's root. The rest are
    // answered with kSafe, so exactly one line is expected.
    for (const wchar_t* pszUnreadable : {kExe, kFolder, L"D:\\"}) {
        SCOPED_TRACE(testing::Message() << pszUnreadable);
        DescriptorTable table;
        table.others = kSafe;
        table.errors[pszUnreadable] = ERROR_ACCESS_DENIED;
        SetFileSecurity(&table);
        std::vector<UnsafeWriter> writers;
        // A refused read does not fail the call. The result is ERROR_SUCCESS with an entry whose
        // dwReadError is set, so a caller has to look at the list as well as the return value.
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), FindUnsafeWriters(kExe, writers));
        SetFileSecurity(nullptr);
        EXPECT_EQ(std::vector<std::wstring>{L"unreadable " + std::wstring(pszUnreadable)}, Lines(writers));
        ASSERT_EQ(1u, writers.size());
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), writers[0].dwReadError);
    }
}

// Real files: a folder of the test's own with a file in it.
class ExecutableSafetyFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = testenv::MakeTempDir(L"dw-safety");
        ASSERT_FALSE(m_dir.empty());
        m_exe = m_dir + L"\\svnserve.exe";
        // An empty file will do, since the check reads the security of the file and not its
        // content.
        HANDLE hFile = ::CreateFileW(m_exe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
        ::CloseHandle(hFile);
    }
    void TearDown() override { testenv::RemoveTree(m_dir); }

    // Sets the DACL by the real call (Wine turns it into permission bits).
    static void SetDacl(const std::wstring& path, const wchar_t* pszSddl)
    {
        PSECURITY_DESCRIPTOR pDescriptor = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(pszSddl, SDDL_REVISION_1, &pDescriptor,
                                                                            nullptr));
        BOOL bPresent = FALSE;
        BOOL bDefaulted = FALSE;
        // Points into pDescriptor and is not a block of its own, so the descriptor may be freed
        // only after SetNamedSecurityInfoW has used it.
        PACL pDacl = nullptr;
        ::GetSecurityDescriptorDacl(pDescriptor, &bPresent, &pDacl, &bDefaulted);
        // The protected flag keeps entries of the temporary folder's parents from being inherited,
        // which leaves just the entries of the given text. Owner and group stay as they are.
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                  ::SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, pDacl, nullptr));
        ::LocalFree(pDescriptor);
    }

    std::wstring m_dir;
    std::wstring m_exe;
};

// Owned by this user, who is an administrator under Wine; others may read.
// The user's own account still counts: its unelevated programs may change it.
TEST_F(ExecutableSafetyFilesTest, AFileOfThisAdministratorIsNamedForTheUser)
{
    CString strUser;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), CurrentUserSid(strUser));
    std::vector<UnsafeWriter> writers;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), FindUnsafeWriters(m_exe.c_str(), writers));
    // Checked before writers[0] is used below, where the file's own entry is expected first.
    ASSERT_FALSE(writers.empty());
    EXPECT_EQ(m_exe, writers[0].strObject.Str());
    EXPECT_EQ(strUser, writers[0].strSid);
    // The list may also hold real folders above the test's own, which differ between machines. The
    // number of writers is therefore left open, and only unreadable objects and Everyone are ruled
    // out.
    for (const UnsafeWriter& w : writers) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), w.dwReadError) << w.strObject.Str();
        EXPECT_NE(L"S-1-1-0", w.strSid.Str()) << w.strObject.Str();
    }
}

TEST_F(ExecutableSafetyFilesTest, AFileEveryoneMayWriteIsNamed)
{
    // Everyone gets read and write, while the owner entry keeps full access for this user.
    SetDacl(m_exe, L"D:P(A;;FA;;;SY)(A;;FA;;;OW)(A;;FRFW;;;WD)");
    std::vector<UnsafeWriter> writers;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), FindUnsafeWriters(m_exe.c_str(), writers));
    // The owner is reported too, so the list is narrowed to Everyone before its size is checked.
    writers = EveryoneOnly(writers);
    ASSERT_EQ(1u, writers.size()) << testing::PrintToString(Lines(writers));
    EXPECT_EQ(m_exe, writers[0].strObject.Str());
    EXPECT_FALSE(writers[0].bFolder);
    EXPECT_EQ(L"S-1-1-0", writers[0].strSid.Str());
    // Tests a single bit and not the whole mask, because the rights read back have passed through
    // permission bits and need not equal those that were set.
    EXPECT_NE(0u, writers[0].dwRights & FILE_WRITE_DATA);
    EXPECT_NE(std::wstring::npos, writers[0].strAccount.Str().find(L"Everyone"));
}

TEST_F(ExecutableSafetyFilesTest, AFolderEveryoneMayAddFilesToIsNamed)
{
    // The entries carry no inheritance flags, so the file inside gains nothing from them and the
    // folder is the one object reported for Everyone.
    SetDacl(m_dir, L"D:P(A;;FA;;;SY)(A;;FA;;;OW)(A;;FA;;;WD)");
    std::vector<UnsafeWriter> writers;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), FindUnsafeWriters(m_exe.c_str(), writers));
    writers = EveryoneOnly(writers);
    ASSERT_EQ(1u, writers.size()) << testing::PrintToString(Lines(writers));
    EXPECT_EQ(m_dir, writers[0].strObject.Str());
    EXPECT_TRUE(writers[0].bFolder);
    EXPECT_EQ(L"S-1-1-0", writers[0].strSid.Str());
    EXPECT_NE(0u, writers[0].dwRights & FILE_ADD_FILE);
}

TEST_F(ExecutableSafetyFilesTest, AMissingFileIsAnError)
{
    std::vector<UnsafeWriter> writers;
    const std::wstring missing = m_dir + L"\\missing.exe";
    // Unlike a refused read, a missing program fails the call and leaves the list empty, even
    // though its folder exists and could be checked. Either not-found code is accepted.
    DWORD dwError = FindUnsafeWriters(missing.c_str(), writers);
    EXPECT_TRUE(dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND) << dwError;
    EXPECT_TRUE(writers.empty());
}

}  // namespace
