#include "WatchFixture.h"

#include <winsvc.h>

#include "GuiThread.h"
#include "Services.h"
#include "UnixPath.h"
#include "resource.h"

namespace testsupport {

void ServerWatchTest::StoreServerSettings()
{
    StoreSetting(L"svnserve", Standin().ExePath());
    StoreSetting(L"RepositoryPath", Repos().Path());
    StoreSetting(L"ListenPort", PortText());
}

void ServerWatchTest::StartDialogAndServer()
{
    StoreServerSettings();
    StartDialog();
    StartServerFromDialog();
}

void ServerWatchTest::StartServerFromDialog()
{
    Click(IDC_START);
    ASSERT_EQ(TrayTip(), NormalRunningTip());
    ASSERT_NE(ServerProcessId(), 0u);
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
}

std::wstring ServerWatchTest::ServiceCommandLine()
{
    return Quoted(Standin().ExePath()) + L" --service --root " + Quoted(Repos().Path()) + L" --listen-port " +
           PortText();
}

void ServerWatchTest::StartDialogWithService()
{
    StoreServerSettings();
    ASSERT_TRUE(CreateTestService(ServiceCommandLine(), SERVICE_DEMAND_START));
    StartDialog();
    ASSERT_TRUE(IsServiceMode());
}

std::wstring ServerWatchTest::NormalRunningTip()
{
    return L"SVNSERVE is Running, Repository : " + Repos().Path();
}

std::wstring ServerWatchTest::ServiceRunningTip()
{
    return L"SVNSERVE service is Running, Repository : " + Repos().Path();
}

bool ServerWatchTest::WaitForTip(const std::wstring& tip, DWORD dwTimeoutMs)
{
    return WaitUntil([&] { return TrayTip() == tip; }, dwTimeoutMs);
}

bool ServerWatchTest::WaitForStopped(bool bService, DWORD dwTimeoutMs)
{
    const std::wstring tip = bService ? L"SVNSERVE service is Stopped" : L"SVNSERVE is Stopped";
    // The tray and the layout change in one handler; both are waited for.
    return WaitUntil([&] { return TrayTip() == tip && Enabled(IDC_START) && !Enabled(IDC_STOP); }, dwTimeoutMs);
}

bool TerminateById(DWORD dwProcessId, UINT uExitCode)
{
    HANDLE hProcess = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, dwProcessId);
    if (hProcess == nullptr) return false;
    bool bDone = ::TerminateProcess(hProcess, uExitCode) != FALSE;
    ::WaitForSingleObject(hProcess, 5000);
    ::CloseHandle(hProcess);
    return bDone;
}

DWORD ServiceProcessId()
{
    DWORD dwId = 0;
    SC_HANDLE hScm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE hService = hScm != nullptr ? ::OpenServiceW(hScm, L"svnserve", SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS_PROCESS status = {};
    DWORD cbNeeded = 0;
    if (hService != nullptr &&
        ::QueryServiceStatusEx(hService, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                               &cbNeeded) &&
        status.dwCurrentState != SERVICE_STOPPED) {
        dwId = status.dwProcessId;
    }
    if (hService != nullptr) ::CloseServiceHandle(hService);
    if (hScm != nullptr) ::CloseServiceHandle(hScm);
    return dwId;
}

std::string DescribeBalloon(const NOTIFYICONDATAW& nid)
{
    return "balloon title \"" + Utf8Of(nid.szInfoTitle) + "\" text \"" + Utf8Of(nid.szInfo) + "\" flags " +
           std::to_string(nid.dwInfoFlags);
}

}  // namespace testsupport
