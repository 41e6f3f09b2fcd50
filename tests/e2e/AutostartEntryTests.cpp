// The Run value names the program file by its full path, however the program
// was started: by a relative path, by its bare name from a console, by its
// short (8.3) path, with arguments. Explorer starts the value at log-on from
// a folder of its own, where only a full path finds the file.
#include <gtest/gtest.h>

#include <string>

#include "GuiThread.h"
#include "ProgramFixture.h"
#include "Registry.h"
#include "StandinServer.h"
#include "TestEnvironment.h"
#include "resource.h"

using namespace testsupport;

namespace {

std::wstring ParentOf(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring NameOf(const std::wstring& path)
{
    return path.substr(path.find_last_of(L'\\') + 1);
}

std::wstring ShortPathOf(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD dwLength = ::GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return dwLength > 0 && dwLength < MAX_PATH ? std::wstring(buffer) : std::wstring();
}

// How a start names the program: the command line, and the folder this
// process stands in when it starts it (process creation looks for a
// relative name from there).
struct StartForm {
    const char* name;
    std::wstring commandLine;
    std::wstring currentFolder;
};

class AutostartEntryTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        wchar_t folder[MAX_PATH] = {};
        ::GetCurrentDirectoryW(MAX_PATH, folder);
        m_savedFolder = folder;
    }
    void TearDown() override
    {
        ::SetCurrentDirectoryW(m_savedFolder.c_str());
        ProgramTest::TearDown();
    }

    // The ways of starting the copy that do not name its full path.
    static std::vector<StartForm> StartForms(const ExternalApp& app)
    {
        const std::wstring exe = app.ExePath();
        const std::wstring folder = app.Folder();
        std::vector<StartForm> forms = {
            {"RelativePathWithArguments", NameOf(folder) + L"\\depotwarden.exe --from \"a console\"", ParentOf(folder)},
            {"BareNameFromItsFolder", L"depotwarden /x", folder},
            {"DotRelativeWithArguments", L".\\depotwarden.exe -y", folder},
        };
        const std::wstring shortPath = ShortPathOf(exe);
        EXPECT_FALSE(shortPath.empty());
        EXPECT_NE(shortPath, exe) << "no 8.3 names here";
        forms.push_back({"ShortPathWithArguments", shortPath + L" --short", ParentOf(folder)});
        return forms;
    }

    std::wstring m_savedFolder;
};

std::wstring MachineRunValue()
{
    std::wstring value;
    EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kRunKeyPath, kRunValue, value)) << "no Run value";
    return value;
}

TEST_F(AutostartEntryTest, TickingTheBoxRegistersTheFullPathAlone)
{
    RepositoryRoot root;
    ExternalApp app;
    for (const StartForm& form : StartForms(app)) {
        SCOPED_TRACE(form.name);
        ResetMachineState();
        StoreSetting(L"depotwarden", L"RepositoryPath", root.Path());
        ASSERT_TRUE(::SetCurrentDirectoryW(form.currentFolder.c_str()));
        StartAndWait(app, form.commandLine);
        ::SetCurrentDirectoryW(m_savedFolder.c_str());
        ASSERT_FALSE(app.Checked(IDC_AUTORUN));

        app.Click(IDC_AUTORUN);

        EXPECT_TRUE(app.Checked(IDC_AUTORUN));
        EXPECT_EQ(MachineRunValue(), app.QuotedCommandLine());
        ExpectNoBoxes(app);
        app.Click(IDC_EXIT);
        ExpectEnds(app);
    }
}

// A value registered by an earlier start in the old way (the command line as
// typed) is put right by the next start with autostart on.
TEST_F(AutostartEntryTest, AStartWithAutostartOnRewritesADifferingValue)
{
    RepositoryRoot root;
    const unsigned nPort = NextTestPort();
    ExternalApp app;
    StoreSetting(L"depotwarden", L"RepositoryPath", root.Path());
    StoreSetting(L"depotwarden", L"ListenPort", std::to_wstring(nPort));
    StoreSettingInt(L"depotwarden", L"Autorun", 1);
    ASSERT_TRUE(WriteRegString(HKEY_LOCAL_MACHINE, kRunKeyPath, kRunValue, L"depotwarden /x"));

    const StartForm form = StartForms(app).front();
    ASSERT_TRUE(::SetCurrentDirectoryW(form.currentFolder.c_str()));
    StartAndWait(app, form.commandLine);
    ::SetCurrentDirectoryW(m_savedFolder.c_str());

    EXPECT_EQ(MachineRunValue(), app.QuotedCommandLine());
    EXPECT_TRUE(WaitUntil([&] { return !app.DialogVisible(); }, 5000)) << "the dialog must hide into the tray";
    std::string output;
    EXPECT_TRUE(SvnList(nPort, "repo", &output)) << output;
    app.Command(ID_TRAY_EXIT);
    ExpectEnds(app);
    ExpectNoServerLeft(app, nPort);
    ExpectNoBoxes(app);
}

}  // namespace
