// The program narrows the DLL search to the system folder before anything
// of its own runs, so that a DLL put beside a copy of it is never loaded in
// its place. Wine shows the call in a relay trace of the real program: an
// elevated run of an operation no version knows, which ends at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "LinuxCommand.h"
#include "TestEnvironment.h"
#include "UnixPath.h"

namespace {

constexpr wchar_t kDebugKey[] = L"Software\\Wine\\Debug";
constexpr wchar_t kRelayInclude[] = L"RelayInclude";

// Traces only the calls that set the search, for the test's lifetime.
class RelayOfDllSearch {
public:
    RelayOfDllSearch()
    {
        const wchar_t kFunctions[] =
            L"kernel32.SetDefaultDllDirectories;kernelbase.SetDefaultDllDirectories;"
            L"kernel32.SetDllDirectoryW;kernelbase.SetDllDirectoryW";
        HKEY hKey = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kDebugKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr) !=
            ERROR_SUCCESS) {
            return;
        }
        m_bSet = ::RegSetValueExW(hKey, kRelayInclude, 0, REG_SZ, reinterpret_cast<const BYTE*>(kFunctions),
                                  sizeof(kFunctions)) == ERROR_SUCCESS;
        ::RegCloseKey(hKey);
    }
    ~RelayOfDllSearch()
    {
        HKEY hKey = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kDebugKey, 0, KEY_SET_VALUE, &hKey) != ERROR_SUCCESS) return;
        ::RegDeleteValueW(hKey, kRelayInclude);
        ::RegCloseKey(hKey);
    }
    bool Set() const { return m_bSet; }

private:
    bool m_bSet = false;
};

TEST(DllSearchTest, TheProgramSearchesOnlyTheSystemFolderForDlls)
{
    RelayOfDllSearch relay;
    ASSERT_TRUE(relay.Set());
    const std::string command = "WINEDEBUG=+relay wine " + ShellQuote(UnixPathOf(testenv::DepotwardenExe())) +
                                " --elevated look-around --reply 0 0 2>&1 >/dev/null | grep -i 'dlldirector'";
    const LinuxCommandResult run = RunLinuxCommand(command, 60000);
    ASSERT_TRUE(run.started) << testing::PrintToString(run.failure);
    ASSERT_FALSE(run.timedOut);
    // "Call KERNEL32.SetDefaultDllDirectories(00000800) ret=..." and its
    // return of TRUE; the fallback is not needed where the first works.
    EXPECT_NE(std::string::npos, run.out.find(".SetDefaultDllDirectories(00000800)")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(".SetDefaultDllDirectories() retval=00000001")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find(".SetDllDirectoryW(")) << run.out;
}

}  // namespace
