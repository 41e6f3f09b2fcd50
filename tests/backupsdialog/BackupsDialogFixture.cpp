/*
 * Runs the real backups dialog on a GUI thread of its own while the test's thread drives it with
 * window messages. Setup puts a recording scheduler in place of the task scheduler and makes a
 * fresh folder with an empty root. Opening starts the thread and waits until the dialog has
 * published its handle and is visible; from then on its controls can be used. Each opened dialog
 * must end through a button that closes it or through the cancel sent at teardown, as both join
 * the thread.
 */
#include "BackupsDialogFixture.h"

#include "LinuxCommand.h"
#include "RealServer.h"
#include "Registry.h"
#include "TestEnvironment.h"
#include "UnixPath.h"
#include "WindowActions.h"
#include "resource.h"

using namespace testsupport;

namespace backupsdialogtest {

namespace {

class CTestBackupsDlg : public CBackupsDlg {
public:
    CTestBackupsDlg(const CString& strRoot, const CString& strServer, bool bServiceMode, IServerControl* pServer,
                    DialogAnswerer& answerer, std::atomic<HWND>& hShown)
        : CBackupsDlg(strRoot, strServer, bServiceMode, pServer, nullptr), m_answerer(answerer), m_hShown(hShown)
    {
    }

protected:
    BOOL OnInitDialog() override
    {
        // The dialog under test is driven by the test, not answered.
        m_answerer.IgnoreWindow(m_hWnd);
        // The window is excluded from the answerer first, so that boxes raised during the base
        // initialisation can be answered but the dialog itself is left alone. The handle is
        // published only afterwards, when the controls are set up.
        const BOOL bResult = CBackupsDlg::OnInitDialog();
        m_hShown = m_hWnd;
        return bResult;
    }

private:
    DialogAnswerer& m_answerer;
    std::atomic<HWND>& m_hShown;
};

}  // namespace

HRESULT CRecordingScheduler::Register(const BackupTaskDefinition& task)
{
    m_task = task;
    m_bRegistered = true;
    ++m_nRegistrations;
    return S_OK;
}

// S_FALSE also passes SUCCEEDED, so a caller must compare with S_OK to know that the task was
// filled in.
HRESULT CRecordingScheduler::Read(BackupTaskDefinition& task)
{
    if (!m_bRegistered) return S_FALSE;
    task = m_task;
    return S_OK;
}

// Calls are counted even when nothing was registered.
HRESULT CRecordingScheduler::Remove()
{
    const bool bWas = m_bRegistered;
    m_bRegistered = false;
    ++m_nRemovals;
    return bWas ? S_OK : S_FALSE;
}

bool MakeRepository(const std::wstring& path, int nRevisions, std::string& output)
{
    const std::string repo = ShellQuote(UnixPathOf(path));
    // Pipes a hand-written dump into svnadmin load, which is quick because no commit is run per
    // revision. Each record adds one directory: nRevisions 2 gives d1 and d2 in revisions 1 and 2,
    // on top of the empty revision 0.
    const std::string command =
        "set -e; svnadmin create " + repo + "; { printf 'SVN-fs-dump-format-version: 2\\n\\n'; "
        "i=1; while [ $i -le " + std::to_string(nRevisions) + " ]; do "
        "printf 'Revision-number: %d\\nProp-content-length: 10\\nContent-length: 10\\n\\nPROPS-END\\n\\n"
        "Node-path: d%d\\nNode-kind: dir\\nNode-action: add\\nProp-content-length: 10\\nContent-length: 10\\n\\n"
        "PROPS-END\\n\\n\\n' $i $i; i=$((i+1)); done; } | svnadmin load -q " + repo;
    const LinuxCommandResult result = RunLinuxCommand(command, 180000);
    output = result.out + result.err;
    return result.exitCode == 0;
}

void BackupsDialogTest::SetUp()
{
    if (!IsRunningUnderWine()) GTEST_SKIP() << "needs the Linux Subversion tools under Wine";
    if (!HaveRealServer()) GTEST_SKIP() << "this build made no svnadmin.exe";
    DeleteRegTree(HKEY_CURRENT_USER, BackupKeyPath());
    m_dir = testenv::MakeTempDir(L"dw-backupdlg");
    m_root = m_dir + L"\\root";
    m_destination = m_dir + L"\\copies";
    ASSERT_TRUE(::CreateDirectoryW(m_root.c_str(), nullptr));
    SetBackupTaskScheduler(&m_scheduler);
}

void BackupsDialogTest::TearDown()
{
    // The dialog must be gone before the scheduler and the folder it works with are. After a
    // skipped setup there is no thread and m_dir is empty, so both steps do nothing.
    CloseIfOpen();
    SetBackupTaskScheduler(nullptr);
    DeleteRegTree(HKEY_CURRENT_USER, BackupKeyPath());
    if (!m_dir.empty()) testenv::RemoveTree(m_dir);
}

void BackupsDialogTest::Open(bool bServiceMode)
{
    // Cleared so that the handle of an earlier dialog cannot satisfy the wait below.
    m_hDlg = nullptr;
    m_gui.reset(new GuiThread);
    m_gui->Start([this, bServiceMode] {
        // Both hooks run on the GUI thread; the inner block destroys the dialog before the second
        // one.
        if (m_before) m_before();
        {
            CTestBackupsDlg dlg(m_root.c_str(), RealServerExe().c_str(), bServiceMode, m_pServer, m_gui->Answerer(),
                                m_hDlg);
            dlg.DoModal();
        }
        if (m_after) m_after();
    });
    ASSERT_TRUE(WaitUntil([&] { return m_hDlg.load() != nullptr && ::IsWindowVisible(m_hDlg); }, 10000));
}

void BackupsDialogTest::CloseIfOpen()
{
    if (!m_gui) return;
    if (::IsWindow(m_hDlg)) ::PostMessageW(m_hDlg, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(m_gui->Join(60000));
    m_gui.reset();
}

// For buttons that close the dialog. The click is posted, so the time limit of the join applies;
// if the dialog stays, m_gui is kept and teardown can still cancel it.
void BackupsDialogTest::Press(int nId)
{
    ::PostMessageW(Item(nId), BM_CLICK, 0, 0);
    ASSERT_TRUE(m_gui->Join(30000)) << "the dialog stays";
    m_gui.reset();
}

std::wstring BackupsDialogTest::Text(int nId) const
{
    return WindowText(Item(nId));
}

void BackupsDialogTest::Type(int nId, const std::wstring& text)
{
    ::SendMessageW(Item(nId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::vector<std::wstring> BackupsDialogTest::ResultLines() const
{
    std::vector<std::wstring> lines;
    const int nCount = static_cast<int>(::SendMessageW(Item(IDC_BACKUP_RESULTS), LB_GETCOUNT, 0, 0));
    for (int i = 0; i < nCount; ++i) {
        wchar_t szLine[1024] = {};
        ::SendMessageW(Item(IDC_BACKUP_RESULTS), LB_GETTEXT, i, reinterpret_cast<LPARAM>(szLine));
        lines.push_back(szLine);
    }
    return lines;
}

}  // namespace backupsdialogtest
