#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ReadOnlyRunKey.h"
#include "Registry.h"
#include "settings/RunKey.h"

using namespace testsupport;

namespace {

// Two keys of the test's own stand in for HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER. The "machine" root gets its Run subkey only when a test
// asks for it: without it the machine key cannot be opened, as for a user
// without administrative rights, since the writer never creates it.
class RunKeyTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_base = L"Software\\DepotwardenTests\\RunKey-" + std::to_wstring(::GetCurrentProcessId());
        DeleteRegTree(HKEY_CURRENT_USER, m_base);
        ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CURRENT_USER, m_base + L"\\Machine", &m_hMachine));
        ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CURRENT_USER, m_base + L"\\User", &m_hUser));
        SetRunKeyRoots(m_hMachine, m_hUser);
    }

    void TearDown() override
    {
        SetRunKeyRoots(nullptr, nullptr);
        if (m_hMachine != nullptr) ::RegCloseKey(m_hMachine);
        if (m_hUser != nullptr) ::RegCloseKey(m_hUser);
        DeleteRegTree(HKEY_CURRENT_USER, m_base);
    }

    static LONG CreateKey(HKEY hParent, const std::wstring& subKey, HKEY* phKey)
    {
        return ::RegCreateKeyExW(hParent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, phKey, nullptr);
    }

    static bool HasRunSubKey(HKEY hRoot) { return RegKeyExists(hRoot, kRunSubKey); }

    static void PutRaw(HKEY hRoot, LPCWSTR name, DWORD type, const void* data, DWORD cb)
    {
        ASSERT_TRUE(WriteRegRaw(hRoot, kRunSubKey, name, type, data, cb));
    }

    static void PutText(HKEY hRoot, const std::wstring& text, LPCWSTR name = kRunValueName)
    {
        PutRaw(hRoot, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    // What a key holds under the value name, read raw.
    static RegValue Stored(HKEY hRoot, LPCWSTR name = kRunValueName) { return ReadRegValue(hRoot, kRunSubKey, name); }

    // The value exactly as the writer must store it: REG_SZ, the text and one NUL.
    static void ExpectStoredText(const RegValue& value, const std::wstring& text)
    {
        ASSERT_TRUE(value.present);
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), value.type);
        ASSERT_EQ((text.size() + 1) * sizeof(wchar_t), value.data.size());
        std::wstring stored(reinterpret_cast<const wchar_t*>(value.data.data()), text.size() + 1);
        EXPECT_EQ(text + L'\0', stored);
    }

    std::wstring m_base;
    HKEY m_hMachine = nullptr;
    HKEY m_hUser = nullptr;
};

const std::wstring kCommandLine = L"\"C:\\Program Files\\Depotwarden\\depotwarden.exe\"";
const std::wstring kLongText = L"\"C:\\" + std::wstring(4990, L'x') + L".exe\"";  // 5000 characters

struct WriteCase {
    const char* name;
    bool machineKeyPresent;
    const std::wstring* text;
    RunKeyScope expected;
};

// Names the case in test listings.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class RunKeyWriteTest : public RunKeyTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(RunKeyWriteTest, WritesWhereAllowedAndReadsBackWhole)
{
    const WriteCase& c = GetParam();
    if (c.machineKeyPresent) {
        HKEY hKey = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, CreateKey(m_hMachine, kRunSubKey, &hKey));
        ::RegCloseKey(hKey);
    }

    EXPECT_EQ(c.expected, WriteRunValue(c.text->c_str()));

    HKEY hWritten = c.expected == RunKeyMachine ? m_hMachine : m_hUser;
    HKEY hOther = c.expected == RunKeyMachine ? m_hUser : m_hMachine;
    ExpectStoredText(Stored(hWritten), *c.text);
    EXPECT_FALSE(Stored(hOther).present);
    // The machine-wide key is opened, never created.
    EXPECT_EQ(c.machineKeyPresent, HasRunSubKey(m_hMachine));

    CString read = L"stale";
    EXPECT_EQ(c.expected, ReadRunValue(read));
    EXPECT_EQ(*c.text, read.Str());
}

const WriteCase kWriteCases[] = {
    {"Machine", true, &kCommandLine, RunKeyMachine},
    {"MachineLong", true, &kLongText, RunKeyMachine},
    {"UserWhenMachineKeyMissing", false, &kCommandLine, RunKeyUser},
    {"UserLong", false, &kLongText, RunKeyUser},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunKeyWriteTest, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(RunKeyTest, MachineWriteRemovesUserCopy)
{
    PutText(m_hUser, L"\"C:\\Old\\depotwarden.exe\"");
    PutText(m_hUser, L"keep", L"other");
    PutText(m_hMachine, L"keep", L"other");

    EXPECT_EQ(RunKeyMachine, WriteRunValue(kCommandLine.c_str()));

    ExpectStoredText(Stored(m_hMachine), kCommandLine);
    EXPECT_FALSE(Stored(m_hUser).present);
    EXPECT_TRUE(Stored(m_hUser, L"other").present);
}

TEST_F(RunKeyTest, NowhereToWriteGivesNone)
{
    // Handles of keys that were deleted after opening: nothing can be opened
    // or created below them.
    HKEY hGoneMachine = nullptr;
    HKEY hGoneUser = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CURRENT_USER, m_base + L"\\GoneMachine", &hGoneMachine));
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CURRENT_USER, m_base + L"\\GoneUser", &hGoneUser));
    ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteKeyW(HKEY_CURRENT_USER, (m_base + L"\\GoneMachine").c_str()));
    ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteKeyW(HKEY_CURRENT_USER, (m_base + L"\\GoneUser").c_str()));
    SetRunKeyRoots(hGoneMachine, hGoneUser);

    LONG lMachineError = ERROR_SUCCESS;
    EXPECT_EQ(RunKeyNone, WriteRunValue(kCommandLine.c_str(), &lMachineError));
    EXPECT_NE(ERROR_SUCCESS, lMachineError);
    CString read = L"stale";
    EXPECT_EQ(RunKeyNone, ReadRunValue(read));
    EXPECT_TRUE(read.IsEmpty());

    ::RegCloseKey(hGoneMachine);
    ::RegCloseKey(hGoneUser);
}

struct ReadCase {
    const char* name;
    const wchar_t* machineText;  // null: no value there
    const wchar_t* userText;
    RunKeyScope expected;
    const wchar_t* expectedText;
};

// Names the case in test listings.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class RunKeyReadTest : public RunKeyTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(RunKeyReadTest, MachineFirstThenUser)
{
    const ReadCase& c = GetParam();
    HKEY hKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(m_hMachine, kRunSubKey, &hKey));
    ::RegCloseKey(hKey);
    if (c.machineText != nullptr) PutText(m_hMachine, c.machineText);
    if (c.userText != nullptr) PutText(m_hUser, c.userText);

    CString read = L"stale";
    EXPECT_EQ(c.expected, ReadRunValue(read));
    EXPECT_EQ(std::wstring(c.expectedText), read.Str());
}

const ReadCase kReadCases[] = {
    {"Both", L"machine", L"user", RunKeyMachine, L"machine"},
    {"MachineOnly", L"machine", nullptr, RunKeyMachine, L"machine"},
    {"UserOnly", nullptr, L"user", RunKeyUser, L"user"},
    {"EmptyMachineTextCounts", L"", L"user", RunKeyMachine, L""},
    {"Neither", nullptr, nullptr, RunKeyNone, L""},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunKeyReadTest, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct RawCase {
    const char* name;
    std::vector<BYTE> data;
    const wchar_t* expectedText;
};

// Names the case in test listings.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class RunKeyRawReadTest : public RunKeyTest, public testing::WithParamInterface<RawCase> {};

TEST_P(RunKeyRawReadTest, TextEndsAtFirstNul)
{
    const RawCase& c = GetParam();
    PutRaw(m_hMachine, kRunValueName, REG_SZ, c.data.data(), static_cast<DWORD>(c.data.size()));

    CString read;
    EXPECT_EQ(RunKeyMachine, ReadRunValue(read));
    EXPECT_EQ(std::wstring(c.expectedText), read.Str());
}

std::vector<BYTE> Bytes(const wchar_t* text, size_t chars, size_t extraBytes = 0)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(text);
    return std::vector<BYTE>(p, p + chars * sizeof(wchar_t) + extraBytes);
}

const RawCase kRawCases[] = {
    {"DataAfterEmbeddedNul", Bytes(L"a.exe\0b.exe\0", 12), L"a.exe"},
    {"NoTerminatingNul", Bytes(L"a.exe", 5), L"a.exe"},
    {"OddSize", Bytes(L"a.exe\0", 5, 1), L"a.exe"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunKeyRawReadTest, testing::ValuesIn(kRawCases),
                         [](const testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

struct DeleteCase {
    const char* name;
    bool machineKeyPresent;
    bool machineValue;
    bool userValue;
};

// Names the case in test listings.
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class RunKeyDeleteTest : public RunKeyTest, public testing::WithParamInterface<DeleteCase> {};

TEST_P(RunKeyDeleteTest, RemovesFromBothAndIgnoresMissing)
{
    const DeleteCase& c = GetParam();
    if (c.machineKeyPresent) PutText(m_hMachine, L"keep", L"other");
    if (c.machineValue) PutText(m_hMachine, kCommandLine);
    if (c.userValue) PutText(m_hUser, kCommandLine);

    EXPECT_EQ(ERROR_SUCCESS, DeleteRunValue());

    EXPECT_FALSE(Stored(m_hMachine).present);
    EXPECT_FALSE(Stored(m_hUser).present);
    EXPECT_EQ(c.machineKeyPresent, Stored(m_hMachine, L"other").present);
    EXPECT_EQ(c.machineKeyPresent, HasRunSubKey(m_hMachine));
    EXPECT_EQ(c.userValue, HasRunSubKey(m_hUser));
}

const DeleteCase kDeleteCases[] = {
    {"Both", true, true, true},
    {"MachineOnly", true, true, false},
    {"UserOnlyWithoutMachineKey", false, false, true},
    {"MissingEverywhere", true, false, false},
    {"NoKeysAtAll", false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunKeyDeleteTest, testing::ValuesIn(kDeleteCases),
                         [](const testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

// The machine-wide key as a standard user sees it: readable, but neither
// writable nor deletable, by the key's own DACL.
class RunKeyReadOnlyMachineTest : public RunKeyTest {
protected:
    void Use(const testsupport::ReadOnlyRunKey& machine)
    {
        ASSERT_TRUE(machine.Ok()) << "the key could not be made read-only";
        SetRunKeyRoots(machine.Root(), m_hUser);
    }
    static bool MachineHolds(const testsupport::ReadOnlyRunKey& machine, const std::wstring& text)
    {
        std::wstring stored;
        return ReadRegString(HKEY_CURRENT_USER, machine.RunKeyPath(), kRunValueName, stored) && stored == text;
    }
};

TEST_F(RunKeyReadOnlyMachineTest, WritingFallsBackToTheUserAndSaysWhy)
{
    testsupport::ReadOnlyRunKey machine;
    Use(machine);
    LONG lMachineError = ERROR_SUCCESS;
    EXPECT_EQ(RunKeyUser, WriteRunValue(kCommandLine.c_str(), &lMachineError));
    EXPECT_EQ(ERROR_ACCESS_DENIED, lMachineError);
    ExpectStoredText(Stored(m_hUser), kCommandLine);
    EXPECT_EQ(ERROR_ACCESS_DENIED, WriteMachineRunValue(kCommandLine.c_str()));
    EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, machine.RunKeyPath(), kRunValueName));
}

TEST_F(RunKeyReadOnlyMachineTest, AMachineWideValueThatCannotBeRemovedIsReported)
{
    const std::wstring old = L"\"C:\\Old\\depotwarden.exe\"";
    testsupport::ReadOnlyRunKey machine(old.c_str());
    Use(machine);
    PutText(m_hUser, kCommandLine);

    EXPECT_EQ(ERROR_ACCESS_DENIED, DeleteRunValue());
    EXPECT_TRUE(MachineHolds(machine, old)) << "the value stays for every user";
    EXPECT_FALSE(Stored(m_hUser).present) << "the user's own value goes all the same";
    EXPECT_EQ(ERROR_ACCESS_DENIED, DeleteMachineRunValue());

    // It is still read, and found first.
    CString read;
    EXPECT_EQ(RunKeyMachine, ReadRunValue(read));
    EXPECT_EQ(old, read.Str());

    // With an administrator's rights it goes.
    ASSERT_TRUE(machine.SetWritable(true));
    EXPECT_EQ(ERROR_SUCCESS, DeleteMachineRunValue());
    EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, machine.RunKeyPath(), kRunValueName));
    EXPECT_TRUE(RegValueExists(HKEY_CURRENT_USER, machine.RunKeyPath(), L"other program"));
}

TEST_F(RunKeyReadOnlyMachineTest, NothingToRemoveFromAReadOnlyKeyIsNoError)
{
    testsupport::ReadOnlyRunKey machine;
    Use(machine);
    EXPECT_EQ(ERROR_SUCCESS, DeleteRunValue());
    EXPECT_EQ(ERROR_SUCCESS, DeleteMachineRunValue());
}

TEST_F(RunKeyTest, EachKeyAloneIsWrittenAndRemovedWithoutTouchingTheOther)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(m_hMachine, kRunSubKey, &hKey));
    ::RegCloseKey(hKey);
    PutText(m_hUser, L"user");

    // The elevated run writes only the machine-wide value: its own user key
    // may belong to another administrator.
    EXPECT_EQ(ERROR_SUCCESS, WriteMachineRunValue(kCommandLine.c_str()));
    ExpectStoredText(Stored(m_hMachine), kCommandLine);
    ExpectStoredText(Stored(m_hUser), L"user");

    EXPECT_EQ(ERROR_SUCCESS, DeleteUserRunValue());
    EXPECT_FALSE(Stored(m_hUser).present);
    EXPECT_TRUE(Stored(m_hMachine).present);
    EXPECT_EQ(ERROR_SUCCESS, WriteUserRunValue(L"again"));
    ExpectStoredText(Stored(m_hUser), L"again");

    EXPECT_EQ(ERROR_SUCCESS, DeleteMachineRunValue());
    EXPECT_FALSE(Stored(m_hMachine).present);
    ExpectStoredText(Stored(m_hUser), L"again");
}

}  // namespace
