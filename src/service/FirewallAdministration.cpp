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

CString& ServerBesideProgramOverride()
{
    static CString s_strServer;
    return s_strServer;
}

// svnserve.exe in this program's folder, as this program sees it.
CString ServerBesideProgram()
{
    if (!ServerBesideProgramOverride().IsEmpty()) return ServerBesideProgramOverride();
    const CString strPath = AfxGetModuleFileName();
    const int nSeparator = strPath.ReverseFind(L'\\');
    return nSeparator < 0 ? CString() : strPath.Left(nSeparator + 1) + L"svnserve.exe";
}

// The same file by name: both made absolute the same way, case aside.
bool SamePath(const CString& strA, const CString& strB)
{
    wchar_t szA[MAX_PATH * 2];
    wchar_t szB[MAX_PATH * 2];
    const DWORD nA = ::GetFullPathNameW(strA, MAX_PATH * 2, szA, nullptr);
    const DWORD nB = ::GetFullPathNameW(strB, MAX_PATH * 2, szB, nullptr);
    if (nA == 0 || nA >= MAX_PATH * 2 || nB == 0 || nB >= MAX_PATH * 2) return false;
    return EqualsNoCase(szA, szB);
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
    const CString strBeside = ServerBesideProgram();
    if (!strBeside.IsEmpty()) {
        const CString strBesideView = NativeViewOfPath(strBeside);
        if (strService.IsEmpty() || !SamePath(strBesideView, strService)) programs.push_back(strBesideView);
    }
    return programs;
}

ElevatedResult CheckFirewallProgram(const CString& strProgram)
{
    // A rule for any program would let a caller open the firewall for its
    // own: only the servers this program runs are let in.
    const CString strView = NativeViewOfPath(strProgram);
    for (const CString& strMay : ProgramsTheFirewallMayName()) {
        if (SamePath(strView, strMay)) return ElevatedResult::Done();
    }
    CString strReason;
    strReason.Format(msg::kFirewallProgramRefused, strProgram.GetString());
    return ElevatedResult::Failed(ERROR_ACCESS_DENIED, strReason);
}

void SetServerBesideProgram(const CString& strServer)
{
    ServerBesideProgramOverride() = strServer;
}
