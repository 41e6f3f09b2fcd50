// The main dialog with what starting a server needs: a private copy of the
// stand-in svnserve.exe, a repository root made with the real svnadmin and a
// port of the test's own, plus checks of what the dialog shows afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MainDialogFixture.h"
#include "SplitCommandLine.h"
#include "StandinServer.h"

namespace testsupport {

// One box the dialog is expected to show: a message box with its text,
// caption and icon (owned by the dialog), or a file picker.
struct ExpectedBox {
    ShownKind kind = ShownKind::MessageBox;
    std::wstring text;
    std::wstring caption;
    UINT icon = 0;

    static ExpectedBox Message(const std::wstring& text, const std::wstring& caption, UINT icon = 0)
    {
        return ExpectedBox{ShownKind::MessageBox, text, caption, icon};
    }
    // The application's message box in front of a picker: exclamation icon.
    static ExpectedBox AppMessage(const std::wstring& text)
    {
        return ExpectedBox{ShownKind::MessageBox, text, L"depotwarden", MB_ICONEXCLAMATION};
    }
    static ExpectedBox Picker() { return ExpectedBox{ShownKind::FilePicker, {}, {}, 0}; }
};

class ServerControlTest : public MainDialogTest {
protected:
    void SetUp() override;
    void TearDown() override;

    StandinServer& Standin();
    RepositoryRoot& Repos();
    // The port of this test (free when the test began).
    unsigned Port();
    std::wstring PortText() { return std::to_wstring(Port()); }

    // Stores the stand-in copy as the picked executable, starts the dialog
    // and types the root and the port into it.
    void StartDialogWith(const std::wstring& root, const std::wstring& port);

    // The boxes shown since the last ClearBoxes, in order; picker rows check
    // the picker's settings (initial name, file types, the newer style).
    void ExpectBoxes(const std::vector<ExpectedBox>& expected);
    void ClearBoxes() { Answerer().ClearShown(); }

    // What the dialog shows and holds.
    std::wstring TrayTip();
    DWORD ServerProcessId();
    bool IsServiceMode();
    std::wstring ServerPath();
    // Start-failed leaves the run-mode buttons as they were: they are not checked.
    void ExpectLayout(CDepotwardenDlg::ControlLayout layout);
    void ExpectRunModeButtons(bool bService);

    // Clicks Service and answers as a person choosing the stand-in copy:
    // OK to "Select the svnserve.exe file.", the copy picked, OK to the success.
    void SwitchToServiceChoosingStandin();

    // The stand-in's command lines with arguments (server starts), and the
    // number of launches without any (probes). A probe is not waited for, so
    // its line may come late: ProbeLaunches waits (bounded) for nAtLeast.
    std::vector<std::wstring> ServerStarts();
    int ProbeLaunches(int nAtLeast = 0);

private:
    std::unique_ptr<StandinServer> m_standin;
    std::unique_ptr<RepositoryRoot> m_repos;
    unsigned m_nPort = 0;
    DWORD m_nSavedAnswerTimeout = 0;
};

// The binary path of the "svnserve" service for these values, as the tests
// expect it: "<exe>" --service --root "<root>" [--listen-port <port>].
std::wstring ServiceBinaryPath(const std::wstring& exe, const std::wstring& root, const std::wstring& port);
// The service's dependencies as the registry holds them (Wine's query gives none).
std::vector<std::wstring> StoredServiceDependencies();

// The option that names the server's log, as a start appends it to the
// command line of the run mode: " --log-file "<its log>"".
std::wstring LogOption(bool bService);

// True when the process has ended within the time (or no longer exists).
bool ProcessEnded(DWORD dwProcessId, DWORD dwWaitMs);
// Waits until nothing accepts connections on the port any more.
bool PortRefusesWithin(unsigned nPort, DWORD dwWaitMs);
// Makes the folder (with every missing parent) and a repository in it with
// the real svnadmin: <folder>\<name>.
bool MakeRepository(const std::wstring& folder, const std::string& name = "repo");
// "<text>" in double quotes.
inline std::wstring Quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

}  // namespace testsupport
