// The 64-bit view of paths a 32-bit program sees: a table over a fixed view
// of the system, and the real view of this machine (Wine's 32-bit programs
// run under WOW64 when the prefix is 64-bit).
#include "common/NativePath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

PathView Wow64View()
{
    PathView view;
    view.bWow64 = true;
    view.strWindowsDir = L"C:\\Windows";
    view.strSystemDir = L"C:\\Windows\\system32";
    return view;
}

bool EqualsNoCaseText(std::wstring a, std::wstring b)
{
    for (wchar_t& ch : a) ch = static_cast<wchar_t>(towupper(ch));
    for (wchar_t& ch : b) ch = static_cast<wchar_t>(towupper(ch));
    return a == b;
}

struct PathCase {
    const wchar_t* seen;    // as the 32-bit program names the file
    const wchar_t* native;  // what the service manager must be given
};

const PathCase kWow64Cases[] = {
    {L"C:\\Windows\\System32\\svnserve.exe", L"C:\\Windows\\SysWOW64\\svnserve.exe"},
    {L"c:\\WINDOWS\\SYSTEM32\\bin\\svnserve.exe", L"C:\\Windows\\SysWOW64\\bin\\svnserve.exe"},
    {L"C:\\Windows\\System32", L"C:\\Windows\\SysWOW64"},
    {L"C:\\Windows\\Sysnative\\svnserve.exe", L"C:\\Windows\\system32\\svnserve.exe"},
    {L"C:\\WINDOWS\\SYSNATIVE\\x\\svnserve.exe", L"C:\\Windows\\system32\\x\\svnserve.exe"},
    // WOW64 does not redirect these folders: the name already is the real one.
    {L"C:\\Windows\\System32\\drivers\\etc\\svnserve.exe", L"C:\\Windows\\System32\\drivers\\etc\\svnserve.exe"},
    {L"C:\\Windows\\System32\\spool\\svnserve.exe", L"C:\\Windows\\System32\\spool\\svnserve.exe"},
    {L"C:\\Windows\\System32\\catroot2\\svnserve.exe", L"C:\\Windows\\System32\\catroot2\\svnserve.exe"},
    // ...but only those folders, not others whose names begin alike.
    {L"C:\\Windows\\System32\\drivers\\svnserve.exe", L"C:\\Windows\\SysWOW64\\drivers\\svnserve.exe"},
    {L"C:\\Windows\\System32\\spooler\\svnserve.exe", L"C:\\Windows\\SysWOW64\\spooler\\svnserve.exe"},
    // Other places are the same for both views.
    {L"C:\\Windows\\SysWOW64\\svnserve.exe", L"C:\\Windows\\SysWOW64\\svnserve.exe"},
    {L"C:\\Windows\\System320\\svnserve.exe", L"C:\\Windows\\System320\\svnserve.exe"},
    {L"C:\\Windows\\Sysnativefoo\\svnserve.exe", L"C:\\Windows\\Sysnativefoo\\svnserve.exe"},
    {L"C:\\Program Files\\Subversion\\bin\\svnserve.exe", L"C:\\Program Files\\Subversion\\bin\\svnserve.exe"},
    {L"D:\\Windows\\System32\\svnserve.exe", L"D:\\Windows\\System32\\svnserve.exe"},
    {L"\\\\server\\share\\svnserve.exe", L"\\\\server\\share\\svnserve.exe"},
    {L"", L""},
};

TEST(NativePathTest, Wow64TranslatesSystem32AndSysnative)
{
    for (const PathCase& c : kWow64Cases) {
        EXPECT_EQ(std::wstring(c.native), NativeViewOfPath(c.seen, Wow64View()).Str()) << "path " << c.seen;
    }
}

// A path read from the service's record (the 64-bit view) is taken back into
// the program's view, so that writing it again names the same file: the
// record's System32 is the real one, which this program calls Sysnative.
TEST(NativePathTest, TheProgramsViewOfARecordedPathTranslatesBackOnce)
{
    const PathCase kRecorded[] = {
        {L"C:\\Windows\\Sysnative\\svnserve.exe", L"C:\\Windows\\System32\\svnserve.exe"},
        {L"C:\\Windows\\system32\\bin\\svnserve.exe", L"C:\\Windows\\SysWOW64\\bin\\svnserve.exe"},
        {L"C:\\Windows\\System32\\drivers\\etc\\svnserve.exe", L"C:\\Windows\\System32\\drivers\\etc\\svnserve.exe"},
        {L"C:\\Program Files\\Subversion\\bin\\svnserve.exe", L"C:\\Program Files\\Subversion\\bin\\svnserve.exe"},
    };
    for (const PathCase& c : kRecorded) {
        const CString strSeen = ProgramViewOfPath(c.native, Wow64View());
        EXPECT_TRUE(EqualsNoCaseText(c.seen, strSeen.Str())) << "record " << c.native << " gave " << strSeen.Str();
        EXPECT_TRUE(EqualsNoCaseText(c.native, NativeViewOfPath(strSeen, Wow64View()).Str()))
            << "written again, the record names the same file: " << c.native;
    }
    PathView plain = Wow64View();
    plain.bWow64 = false;
    EXPECT_EQ(std::wstring(L"C:\\Windows\\System32\\svnserve.exe"),
              ProgramViewOfPath(L"C:\\Windows\\System32\\svnserve.exe", plain).Str());
}

TEST(NativePathTest, DirectoriesWithTrailingBackslashCountTheSame)
{
    PathView view = Wow64View();
    view.strWindowsDir = L"C:\\Windows\\";
    view.strSystemDir = L"C:\\Windows\\system32\\";
    EXPECT_EQ(L"C:\\Windows\\SysWOW64\\svnserve.exe",
              NativeViewOfPath(L"C:\\Windows\\System32\\svnserve.exe", view).Str());
    EXPECT_EQ(L"C:\\Windows\\system32\\svnserve.exe",
              NativeViewOfPath(L"C:\\Windows\\Sysnative\\svnserve.exe", view).Str());
}

TEST(NativePathTest, WithoutWow64EveryPathStays)
{
    PathView view = Wow64View();
    view.bWow64 = false;
    for (const PathCase& c : kWow64Cases) {
        EXPECT_EQ(std::wstring(c.seen), NativeViewOfPath(c.seen, view).Str()) << "path " << c.seen;
    }
}

bool AlwaysWow64() { return true; }
bool NeverWow64() { return false; }

TEST(NativePathTest, TheRealViewUsesTheSystemsDirectories)
{
    wchar_t szSystem[MAX_PATH] = {};
    wchar_t szWindows[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetSystemDirectoryW(szSystem, MAX_PATH));
    ASSERT_NE(0u, ::GetWindowsDirectoryW(szWindows, MAX_PATH));
    const std::wstring file = std::wstring(szSystem) + L"\\svnserve.exe";

    SetWow64Probe(AlwaysWow64);
    EXPECT_EQ(std::wstring(szWindows) + L"\\SysWOW64\\svnserve.exe", NativeViewOfPath(file.c_str()).Str());
    SetWow64Probe(NeverWow64);
    EXPECT_EQ(file, NativeViewOfPath(file.c_str()).Str());
    SetWow64Probe(nullptr);

    // IsWow64Process itself: a 32-bit program is under WOW64 exactly when
    // the system has a SysWOW64 folder it cannot see (it sees it as System32).
    PathView view = CurrentPathView();
    EXPECT_EQ(std::wstring(szSystem), view.strSystemDir.Str());
    EXPECT_EQ(std::wstring(szWindows), view.strWindowsDir.Str());
    typedef UINT(WINAPI * GetSystemWow64DirectoryProc)(LPWSTR, UINT);
    auto pfnWow64Dir = reinterpret_cast<GetSystemWow64DirectoryProc>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetSystemWow64DirectoryW")));
    wchar_t szWow64[MAX_PATH] = {};
    bool bHasWow64Dir = pfnWow64Dir != nullptr && pfnWow64Dir(szWow64, MAX_PATH) != 0;
    EXPECT_EQ(bHasWow64Dir, view.bWow64);
}

}  // namespace
