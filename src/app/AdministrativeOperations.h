// What an elevated run of the program carries out for the tray copy: the
// service's and the firewall's changes (service/ServiceAdministration.h),
// the removal of the machine-wide Run value and the rights on a root's
// access files (repository/AccessFilesGrant.h), each with the rights of the
// elevated run and from its arguments alone (they may come from another
// user's copy, or from a program that is not Depotwarden at all).
#pragma once

#include "elevation/ElevatedOperations.h"

class CAdministrativeOperations : public IElevatedOperations {
public:
    CAdministrativeOperations();

    ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid) override;
    ElevatedResult DeleteService() override;
    ElevatedResult ReconfigureService(const ServiceSetup& setup) override;
    ElevatedResult SetServiceStartType(DWORD dwStartType) override;
    ElevatedResult GrantServiceRights(const CString& strUserSid) override;
    ElevatedResult DeleteMachineRunValue() override;
    // Refused unless strProgram is the program the service's record names
    // or the server beside this program.
    ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles) override;
    ElevatedResult RemoveFirewallRule() override;
    ElevatedResult RemoveFirewallBlockRule(const CString& strName) override;
    ElevatedResult GrantAccessFiles(const CString& strRoot, const CString& strUserSid) override;

    // The server that counts as the one beside this program (svnserve.exe
    // in the program's folder unless a test names another).
    void SetOwnServer(const CString& strServer) { m_strOwnServer = strServer; }

private:
    CString m_strOwnServer;
};
