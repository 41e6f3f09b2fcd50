#include "app/AdministrativeOperations.h"

#include <sddl.h>

#include "app/ServiceBackupTask.h"
#include "common/NoCase.h"
#include "common/ServerMessages.h"
#include "elevation/ElevatedRun.h"
#include "repository/AccessFilesGrant.h"
#include "service/FirewallAdministration.h"
#include "service/ServiceAdministration.h"
#include "service/ServiceController.h"
#include "settings/RunKey.h"

namespace {

constexpr wchar_t kServerFileName[] = L"svnserve.exe";
constexpr wchar_t kFirewallProgramRefused[] =
    L"The Windows Firewall rule may only name the svnserve service's program or the svnserve.exe beside "
    L"Depotwarden, not %s.";

ElevatedResult SystemFailed(const wchar_t* pszReason, LONG lError)
{
    const DWORD dwError = static_cast<DWORD>(lError);
    return ElevatedResult::Failed(dwError, CString(pszReason) + L"\r\n\r\n" + AfxFormatSystemError(dwError));
}

CString ServerBesideProgram()
{
    const CString strProgram = OwnExecutablePath();
    const int nSlash = strProgram.ReverseFind(L'\\');
    if (nSlash < 0) return CString();
    return strProgram.Left(nSlash + 1) + kServerFileName;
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

CAdministrativeOperations::CAdministrativeOperations()
    : m_strOwnServer(ServerBesideProgram()), m_strProgramForTask(OwnExecutablePath())
{
}

ElevatedResult CAdministrativeOperations::CreateService(const ServiceSetup& setup, const CString& strUserSid)
{
    return administration::CreateService(setup, strUserSid);
}

ElevatedResult CAdministrativeOperations::DeleteService()
{
    return administration::DeleteService();
}

ElevatedResult CAdministrativeOperations::ReconfigureService(const ServiceSetup& setup)
{
    return administration::ReconfigureService(setup);
}

ElevatedResult CAdministrativeOperations::SetServiceStartType(DWORD dwStartType)
{
    return administration::SetServiceStartType(dwStartType);
}

ElevatedResult CAdministrativeOperations::GrantServiceRights(const CString& strUserSid)
{
    return administration::GrantServiceRights(strUserSid);
}

ElevatedResult CAdministrativeOperations::DeleteMachineRunValue()
{
    const LONG lError = ::DeleteMachineRunValue();
    if (lError != ERROR_SUCCESS) return SystemFailed(msg::kRunValueNotRemoved, lError);
    return ElevatedResult::Done();
}

ElevatedResult CAdministrativeOperations::AddFirewallRule(const CString& strProgram, LONG lProfiles)
{
    // A rule for any program would let a caller open the firewall for its
    // own: only the two servers this program runs are let in.
    const bool bOwnServer = !m_strOwnServer.IsEmpty() && SamePath(strProgram, m_strOwnServer);
    if (!bOwnServer) {
        const CString strServiceProgram = CServiceController().ServiceProgram();
        if (strServiceProgram.IsEmpty() || !SamePath(strProgram, strServiceProgram)) {
            CString strReason;
            strReason.Format(kFirewallProgramRefused, strProgram.GetString());
            return ElevatedResult::Failed(ERROR_ACCESS_DENIED, strReason);
        }
    }
    return administration::AddFirewallRule(strProgram, lProfiles);
}

ElevatedResult CAdministrativeOperations::RemoveFirewallRule()
{
    return administration::RemoveFirewallRule();
}

ElevatedResult CAdministrativeOperations::RemoveFirewallBlockRule(const CString& strName)
{
    return administration::RemoveFirewallBlockRule(strName);
}

ElevatedResult CAdministrativeOperations::GrantAccessFiles(const CString& strRoot, const CString& strUserSid)
{
    PSID pUser = nullptr;
    if (!::ConvertStringSidToSidW(strUserSid, &pUser)) {
        const DWORD dwError = ::GetLastError();
        return ElevatedResult::Failed(dwError, AfxFormatSystemError(dwError));
    }
    CString strProblem;
    const DWORD dwError = ::GrantAccessFiles(strRoot, pUser, strProblem);
    ::LocalFree(pUser);
    if (dwError != ERROR_SUCCESS) return ElevatedResult::Failed(dwError, strProblem);
    return ElevatedResult::Done();
}

ElevatedResult CAdministrativeOperations::RegisterBackupTask(const BackupTaskSetup& setup)
{
    return RegisterServiceBackupTask(setup, m_strProgramForTask);
}

ElevatedResult CAdministrativeOperations::RemoveBackupTask()
{
    return RemoveServiceBackupTask();
}
