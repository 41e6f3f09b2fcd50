// The application's registry profile: where it lives, how strings and numbers
// are stored and read back, what a read of other registry types yields, and
// how the application's name (the key below the vendor key) is derived.
#include <Afx.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "Registry.h"
#include "TestEnvironment.h"

using namespace testsupport;

namespace {

constexpr wchar_t kSection[] = L"Settings";

// A value of the profile as stored, read directly.
RegValue GetRaw(const std::wstring& path, const wchar_t* name)
{
    return ReadRegValue(HKEY_CURRENT_USER, path, name);
}

std::vector<BYTE> StringBytes(const std::wstring& text)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(p, p + (text.size() + 1) * sizeof(wchar_t));
}

// The test program's application object is named "depotwarden" and set up
// with the build's vendor key. Each test gets a vendor key of its own and
// puts the object's name and location back afterwards.
class ProfileTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_pApp = AfxGetApp();
        ASSERT_NE(nullptr, m_pApp);
        s_savedAppName = m_pApp->m_pszAppName != nullptr ? m_pApp->m_pszAppName : L"";
        s_savedVendor = m_pApp->m_pszRegistryKey != nullptr ? m_pApp->m_pszRegistryKey : L"";
        m_vendor = L"DepotwardenProfileTest-" + std::to_wstring(::GetCurrentProcessId());
        DeleteRegTree(HKEY_CURRENT_USER, L"software\\" + m_vendor);
        m_pApp->SetRegistryKey(m_vendor.c_str());
    }

    void TearDown() override
    {
        DeleteRegTree(HKEY_CURRENT_USER, L"software\\" + m_vendor);
        m_pApp->m_pszAppName = s_savedAppName.c_str();
        m_pApp->SetRegistryKey(s_savedVendor.c_str());
    }

    std::wstring AppKey(const std::wstring& appName = L"depotwarden") const
    {
        return L"software\\" + m_vendor + L"\\" + appName;
    }
    std::wstring SectionKey(const std::wstring& appName = L"depotwarden") const
    {
        return AppKey(appName) + L"\\" + kSection;
    }

    // Kept static: the application object points at it after the test.
    static std::wstring s_savedAppName;
    static std::wstring s_savedVendor;
    CWinApp* m_pApp = nullptr;
    std::wstring m_vendor;
};

std::wstring ProfileTest::s_savedAppName;
std::wstring ProfileTest::s_savedVendor;

TEST_F(ProfileTest, FirstReadsYieldTheDefaultsAndLeaveThePathInPlace)
{
    ASSERT_FALSE(RegKeyExists(HKEY_CURRENT_USER, L"software\\" + m_vendor));

    EXPECT_EQ(L"", m_pApp->GetProfileString(kSection, L"RepositoryPath").Str());
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, SectionKey()))
        << "the first read creates the path down to the section";
    EXPECT_EQ(L"", m_pApp->GetProfileString(kSection, L"ListenPort", nullptr).Str());
    EXPECT_EQ(0u, m_pApp->GetProfileInt(kSection, L"Autorun", 0));
    // A caller's default comes back for a missing value.
    EXPECT_EQ(L"none", m_pApp->GetProfileString(kSection, L"svnserve", L"none").Str());
    EXPECT_EQ(7u, m_pApp->GetProfileInt(kSection, L"Autorun", 7));
    // Reads store nothing.
    EXPECT_FALSE(GetRaw(SectionKey(), L"RepositoryPath").present);
    EXPECT_FALSE(GetRaw(SectionKey(), L"Autorun").present);
}

TEST_F(ProfileTest, StringsAreStoredAsTextWithItsNulAndReadBackExactly)
{
    const std::wstring texts[] = {
        L"0123",                                   // a port text keeps its leading zero
        L"00000",
        L"",                                       // stored as the NUL alone
        L"C:\\Repositories with blanks\\\u00e9t\u00e9",
        std::wstring(5000, L'r'),
    };
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(testing::Message() << "text of " << text.size() << " characters");
        EXPECT_TRUE(m_pApp->WriteProfileString(kSection, L"ListenPort", text.c_str()));
        RegValue raw = GetRaw(SectionKey(), L"ListenPort");
        ASSERT_TRUE(raw.present);
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), raw.type);
        EXPECT_EQ(StringBytes(text), raw.data);
        EXPECT_EQ(text, m_pApp->GetProfileString(kSection, L"ListenPort").Str());
    }
}

// Values as a .reg import, a deployment script or another program may leave
// them: each read by its registry type and contents.
struct StringReadCase {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    std::wstring expected;  // with the default "default"
};

void PrintTo(const StringReadCase& c, std::ostream* os) { *os << c.name; }

std::vector<BYTE> Bytes(const wchar_t* text, size_t chars, size_t extraBytes = 0)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(text);
    return std::vector<BYTE>(p, p + chars * sizeof(wchar_t) + extraBytes);
}

std::vector<BYTE> DwordBytes(DWORD value)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(&value);
    return std::vector<BYTE>(p, p + sizeof(value));
}

class ProfileStringReadTest : public ProfileTest, public testing::WithParamInterface<StringReadCase> {};

TEST_P(ProfileStringReadTest, TextTypesGiveTheirTextOthersTheDefault)
{
    const StringReadCase& c = GetParam();
    ASSERT_TRUE(WriteRegRaw(HKEY_CURRENT_USER, SectionKey(), L"RepositoryPath", c.type, c.data.data(),
                            static_cast<DWORD>(c.data.size())));
    EXPECT_EQ(c.expected, m_pApp->GetProfileString(kSection, L"RepositoryPath", L"default").Str());
}

const StringReadCase kStringReads[] = {
    {"Text", REG_SZ, Bytes(L"C:\\r", 5), L"C:\\r"},
    {"NoTerminator", REG_SZ, Bytes(L"C:\\r", 4), L"C:\\r"},
    {"EmbeddedNul", REG_SZ, Bytes(L"C:\\a\0C:\\b\0", 10), L"C:\\a"},
    {"OddByteCount", REG_SZ, Bytes(L"C:\\r\0", 4, 1), L"C:\\r"},
    {"NoData", REG_SZ, {}, L""},
    {"ExpandStringStaysUnexpanded", REG_EXPAND_SZ, Bytes(L"%TEMP%\\r", 9), L"%TEMP%\\r"},
    {"DwordIsMissing", REG_DWORD, DwordBytes(0x00430043), L"default"},
    {"BinaryHoldingTextIsMissing", REG_BINARY, Bytes(L"C:\\r", 5), L"default"},
    {"MultiStringIsMissing", REG_MULTI_SZ, Bytes(L"C:\\r\0\0", 6), L"default"},
    {"QwordIsMissing", REG_QWORD, {0x43, 0, 0x3A, 0, 0, 0, 0, 0}, L"default"},
    {"NoneIsMissing", REG_NONE, Bytes(L"C:\\r", 5), L"default"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProfileStringReadTest, testing::ValuesIn(kStringReads),
                         [](const testing::TestParamInfo<StringReadCase>& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, NumbersAreStoredAsFourByteDwords)
{
    for (int value : {1, 0}) {
        EXPECT_TRUE(m_pApp->WriteProfileInt(kSection, L"Autorun", value));
        RegValue raw = GetRaw(SectionKey(), L"Autorun");
        ASSERT_TRUE(raw.present);
        EXPECT_EQ(static_cast<DWORD>(REG_DWORD), raw.type);
        ASSERT_EQ(4u, raw.data.size());
        EXPECT_EQ(std::vector<BYTE>({static_cast<BYTE>(value), 0, 0, 0}), raw.data);
        EXPECT_EQ(static_cast<UINT>(value), m_pApp->GetProfileInt(kSection, L"Autorun", 9));
    }
}

struct IntReadCase {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    UINT expected;  // with the default 9
};

void PrintTo(const IntReadCase& c, std::ostream* os) { *os << c.name; }

class ProfileIntReadTest : public ProfileTest, public testing::WithParamInterface<IntReadCase> {};

TEST_P(ProfileIntReadTest, DwordsAndDecimalTextGiveTheirNumberOthersTheDefault)
{
    const IntReadCase& c = GetParam();
    ASSERT_TRUE(WriteRegRaw(HKEY_CURRENT_USER, SectionKey(), L"Autorun", c.type, c.data.data(),
                            static_cast<DWORD>(c.data.size())));
    EXPECT_EQ(c.expected, m_pApp->GetProfileInt(kSection, L"Autorun", 9));
}

const IntReadCase kIntReads[] = {
    {"DwordZero", REG_DWORD, DwordBytes(0), 0u},
    {"DwordFive", REG_DWORD, DwordBytes(5), 5u},
    {"DwordAllBits", REG_DWORD, DwordBytes(0xFFFFFFFFu), 0xFFFFFFFFu},
    {"DwordOfTwoBytesIsMissing", REG_DWORD, {5, 0}, 9u},
    // A .reg import's "Autorun"="0" means off, "1" on.
    {"TextZero", REG_SZ, Bytes(L"0", 2), 0u},
    {"TextOne", REG_SZ, Bytes(L"1", 2), 1u},
    {"TextWithoutTerminator", REG_SZ, Bytes(L"12", 2), 12u},
    {"TextLeadingZeros", REG_SZ, Bytes(L"007", 4), 7u},
    {"TextLargest", REG_SZ, Bytes(L"4294967295", 11), 0xFFFFFFFFu},
    {"TextNegative", REG_SZ, Bytes(L"-1", 3), 0xFFFFFFFFu},
    {"TextTooLargeIsMissing", REG_SZ, Bytes(L"4294967296", 11), 9u},
    {"TextTooNegativeIsMissing", REG_SZ, Bytes(L"-2147483649", 12), 9u},
    {"TextEmptyIsMissing", REG_SZ, Bytes(L"", 1), 9u},
    {"TextNoDataIsMissing", REG_SZ, {}, 9u},
    {"TextWordIsMissing", REG_SZ, Bytes(L"yes", 4), 9u},
    {"TextWithBlanksIsMissing", REG_SZ, Bytes(L" 1", 3), 9u},
    {"TextHexIsMissing", REG_SZ, Bytes(L"0x1", 4), 9u},
    {"TextMinusAloneIsMissing", REG_SZ, Bytes(L"-", 2), 9u},
    {"ExpandStringIsMissing", REG_EXPAND_SZ, Bytes(L"1", 2), 9u},
    {"QwordIsMissing", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, 9u},
    {"BinaryFourBytesIsMissing", REG_BINARY, {1, 0, 0, 0}, 9u},
    {"BinaryTwoBytesIsMissing", REG_BINARY, {0x34, 0x12}, 9u},
    {"BigEndianDwordIsMissing", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, 9u},
    {"MultiStringIsMissing", REG_MULTI_SZ, Bytes(L"1\0\0", 3), 9u},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProfileIntReadTest, testing::ValuesIn(kIntReads),
                         [](const testing::TestParamInfo<IntReadCase>& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, EveryAccessWalksThePathAfresh)
{
    ASSERT_TRUE(m_pApp->WriteProfileString(kSection, L"RepositoryPath", L"C:\\first"));
    ASSERT_TRUE(m_pApp->WriteProfileInt(kSection, L"Autorun", 1));

    // Someone removes the whole vendor key between two accesses: nothing
    // held over from the earlier ones may stand in the way.
    DeleteRegTree(HKEY_CURRENT_USER, L"software\\" + m_vendor);
    ASSERT_FALSE(RegKeyExists(HKEY_CURRENT_USER, L"software\\" + m_vendor));
    EXPECT_EQ(L"", m_pApp->GetProfileString(kSection, L"RepositoryPath").Str());
    EXPECT_EQ(0u, m_pApp->GetProfileInt(kSection, L"Autorun", 0));
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, SectionKey()));

    DeleteRegTree(HKEY_CURRENT_USER, L"software\\" + m_vendor);
    EXPECT_TRUE(m_pApp->WriteProfileString(kSection, L"RepositoryPath", L"C:\\second"));
    EXPECT_EQ(StringBytes(L"C:\\second"), GetRaw(SectionKey(), L"RepositoryPath").data);
    DeleteRegTree(HKEY_CURRENT_USER, L"software\\" + m_vendor);
    EXPECT_TRUE(m_pApp->WriteProfileInt(kSection, L"Autorun", 1));
    EXPECT_EQ(std::vector<BYTE>({1, 0, 0, 0}), GetRaw(SectionKey(), L"Autorun").data);
}

TEST_F(ProfileTest, TheApplicationNameIsTheModuleNameFixedWhenTheKeyIsSet)
{
    // Without a name of its own the application takes its module's file
    // name: the program's string table has no title string to override it.
    m_pApp->m_pszAppName = nullptr;
    m_pApp->InitApplicationName();
    ASSERT_NE(nullptr, m_pApp->m_pszAppName);
    EXPECT_STREQ(L"framework_tests", m_pApp->m_pszAppName);
    EXPECT_STREQ(L"framework_tests", AfxGetAppName());

    m_pApp->SetRegistryKey(m_vendor.c_str());
    EXPECT_TRUE(m_pApp->WriteProfileString(kSection, L"RepositoryPath", L"C:\\mine"));
    EXPECT_EQ(StringBytes(L"C:\\mine"), GetRaw(SectionKey(L"framework_tests"), L"RepositoryPath").data);

    // A later change of the name does not move the profile.
    static const wchar_t kOtherName[] = L"renamed";
    m_pApp->m_pszAppName = kOtherName;
    EXPECT_TRUE(m_pApp->WriteProfileInt(kSection, L"Autorun", 1));
    EXPECT_TRUE(GetRaw(SectionKey(L"framework_tests"), L"Autorun").present);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, AppKey(L"renamed")));
    EXPECT_EQ(L"C:\\mine", m_pApp->GetProfileString(kSection, L"RepositoryPath").Str());
}

// Run by the test below in a renamed copy of this program: derives the name
// anew and writes one value under the vendor key given in the environment.
TEST_F(ProfileTest, ChildWritesUnderItsOwnName)
{
    const char* pszVendor = std::getenv("DW_PROFILE_CHILD_VENDOR");
    if (pszVendor == nullptr) GTEST_SKIP() << "only run as the renamed copy";
    std::wstring vendor(pszVendor, pszVendor + strlen(pszVendor));
    m_pApp->m_pszAppName = nullptr;
    m_pApp->InitApplicationName();
    m_pApp->SetRegistryKey(vendor.c_str());
    EXPECT_TRUE(m_pApp->WriteProfileString(kSection, L"RepositoryPath", L"C:\\copy"));
}

TEST_F(ProfileTest, ACopyUnderAnotherNameKeepsItsSettingsUnderThatName)
{
    const std::wstring folder = testenv::MakeTempDir(L"dw-profile");
    ASSERT_FALSE(folder.empty());
    const std::wstring copy = folder + L"\\depotwarden copy.v2.exe";
    ASSERT_TRUE(::CopyFileW((testenv::TestProgramDir() + L"\\framework_tests.exe").c_str(), copy.c_str(), FALSE));
    const std::vector<BYTE> original = StringBytes(L"C:\\original");
    ASSERT_TRUE(WriteRegRaw(HKEY_CURRENT_USER, SectionKey(), L"RepositoryPath", REG_SZ, original.data(),
                            static_cast<DWORD>(original.size())));

    // The child's vendor key is this test's: both keys are removed afterwards.
    std::string narrowVendor(m_vendor.begin(), m_vendor.end());
    ASSERT_TRUE(::SetEnvironmentVariableA("DW_PROFILE_CHILD_VENDOR", narrowVendor.c_str()));
    std::wstring commandLine = L"\"" + copy + L"\" --gtest_filter=ProfileTest.ChildWritesUnderItsOwnName";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    BOOL bCreated = ::CreateProcessW(copy.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                     nullptr, folder.c_str(), &si, &pi);
    ::SetEnvironmentVariableA("DW_PROFILE_CHILD_VENDOR", nullptr);
    ASSERT_TRUE(bCreated) << "error " << ::GetLastError();
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(pi.hProcess, 60000));
    DWORD dwExit = 1;
    ::GetExitCodeProcess(pi.hProcess, &dwExit);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    EXPECT_EQ(0u, dwExit);

    // Only the last extension goes; blanks and further dots stay.
    EXPECT_EQ(StringBytes(L"C:\\copy"), GetRaw(SectionKey(L"depotwarden copy.v2"), L"RepositoryPath").data);
    EXPECT_EQ(StringBytes(L"C:\\original"), GetRaw(SectionKey(), L"RepositoryPath").data)
        << "the old name's key stays untouched";
    testenv::RemoveTree(folder);
}

// A write leaves alone a value that already holds exactly what it would
// write; whatever differs (type, bytes, length) is replaced, so that the
// value afterwards is always what was written.
TEST_F(ProfileTest, AWriteAlwaysLeavesExactlyTheWrittenValue)
{
    const std::vector<BYTE> text = StringBytes(L"C:\\repos");
    const std::vector<BYTE> number = {1, 0, 0, 0};
    struct Case {
        const char* name;
        DWORD dwType;  // REG_NONE: no value before
        std::vector<BYTE> before;
    };
    const Case cases[] = {
        {"missing", REG_NONE, {}},
        {"the same text", REG_SZ, text},
        {"the same bytes as REG_EXPAND_SZ", REG_EXPAND_SZ, text},
        {"the same bytes as REG_BINARY", REG_BINARY, text},
        {"the text with more after it", REG_SZ, StringBytes(L"C:\\repos\\more")},
        {"a prefix of the text", REG_SZ, StringBytes(L"C:\\rep")},
        {"the number", REG_DWORD, number},
        {"the number's bytes as REG_BINARY", REG_BINARY, number},
        {"the number as text", REG_SZ, StringBytes(L"1")},
        {"the number with more bytes", REG_BINARY, {1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const wchar_t* pszName : {L"Text", L"Number"}) {
            DeleteRegValue(HKEY_CURRENT_USER, SectionKey(), pszName);
            if (c.dwType != REG_NONE) {
                ASSERT_TRUE(WriteRegRaw(HKEY_CURRENT_USER, SectionKey(), pszName, c.dwType, c.before.data(),
                                        static_cast<DWORD>(c.before.size())));
            }
        }
        EXPECT_TRUE(m_pApp->WriteProfileString(kSection, L"Text", L"C:\\repos"));
        EXPECT_TRUE(m_pApp->WriteProfileInt(kSection, L"Number", 1));
        const RegValue textValue = GetRaw(SectionKey(), L"Text");
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), textValue.type);
        EXPECT_EQ(text, textValue.data);
        const RegValue numberValue = GetRaw(SectionKey(), L"Number");
        EXPECT_EQ(static_cast<DWORD>(REG_DWORD), numberValue.type);
        EXPECT_EQ(number, numberValue.data);
    }
}

}  // namespace
