#include "service/FirewallAdministration.h"

#include <vector>

#include "common/NativePath.h"
#include "common/NoCase.h"
#include "common/ServerMessages.h"
#include "network/FirewallRule.h"
#include "server/ServerCommandLine.h"
#include "service/ServiceConnection.h"
#include "service/ServiceControlManager.h"

namespace {

constexpr DWORD kConfigBufferSize = 4096;

DWORD ErrorOfHresult(HRESULT hr)
{
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return HRESULT_CODE(hr);
    return hr == E_ACCESSDENIED ? ERROR_ACCESS_DENIED : static_cast<DWORD>(hr);
}

CString FolderOfProgram()
{
    const CString strPath = AfxGetModuleFileName();
    const int nSeparator = strPath.ReverseFind(L'\\');
    return nSeparator < 0 ? CString() : strPath.Left(nSeparator + 1);
}

}  // namespace

namespace administration {

CString RecordedServiceExecutable()
{
    CServiceConnection connection;
    if (!connection.Open(TaskDetect)) return CString();
    IServiceControlManager& scm = ServiceControlManager();
    std::vector<BYTE> buffer(kConfigBufferSize, 0);
    DWORD cbNeeded = 0;
    auto* pConfig = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
    if (!scm.QueryServiceConfig(connection.Service(), pConfig, kConfigBufferSize, &cbNeeded)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || cbNeeded <= kConfigBufferSize) return CString();
        buffer.assign(cbNeeded, 0);
        pConfig = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
        if (!scm.QueryServiceConfig(connection.Service(), pConfig, cbNeeded, &cbNeeded)) return CString();
    }
    if (pConfig->lpBinaryPathName == nullptr) return CString();
    return ExecutableOfCommandLine(pConfig->lpBinaryPathName);
}

ElevatedResult RemoveFirewallBlockRule(const CString& strName)
{
    bool bRemoved = false;
    for (const CString& strProgram : ProgramsTheFirewallMayName()) {
        const HRESULT hr = Firewall().RemoveBlockRule(strName, strProgram);
        if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) continue;
        if (FAILED(hr)) {
            const DWORD dwError = ErrorOfHresult(hr);
            return ElevatedResult::Failed(
                dwError, CString(msg::kFirewallRuleNotRemoved) + L"\r\n\r\n" + AfxFormatSystemError(dwError));
        }
        bRemoved = true;
    }
    if (bRemoved) return ElevatedResult::Done();
    CString strReason;
    strReason.Format(msg::kBlockRuleNotOurs, strName.GetString());
    return ElevatedResult::Failed(ERROR_NOT_FOUND, strReason);
}

LONG FirewallRuleToMove(const CString& strNew)
{
    CString strRuleProgram;
    LONG lProfiles = 0;
    if (FAILED(Firewall().ProgramRule(strRuleProgram, lProfiles)) || strRuleProgram.IsEmpty() ||
        EqualsNoCase(strRuleProgram, strNew)) {
        return 0;
    }
    if (!EqualsNoCase(RecordedServiceExecutable(), strRuleProgram)) return 0;
    return lProfiles != 0 ? lProfiles : kDefaultFirewallProfiles;
}

void MoveFirewallRule(const CString& strNew, LONG lProfiles)
{
    if (lProfiles != 0 && !strNew.IsEmpty()) Firewall().AddProgramRule(strNew, lProfiles);
}

}  // namespace administration

std::vector<CString> ProgramsTheFirewallMayName()
{
    std::vector<CString> programs;
    const CString strService = administration::RecordedServiceExecutable();
    if (!strService.IsEmpty()) programs.push_back(strService);
    const CString strFolder = FolderOfProgram();
    if (!strFolder.IsEmpty()) {
        const CString strBeside = NativeViewOfPath(strFolder + L"svnserve.exe");
        if (strService.IsEmpty() || !EqualsNoCase(strBeside, strService)) programs.push_back(strBeside);
    }
    return programs;
}
