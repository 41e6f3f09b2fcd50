// What an elevated run of the program carries out for the tray copy: the
// service's and the firewall's changes (service/ServiceAdministration.h),
// the removal of the machine-wide Run value, the rights on a root's access
// files (access/AccessFilesGrant.h) and the Service mode's scheduled
// backup (ServiceBackupTask.h), each with the rights of the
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
    // Refused unless CheckFirewallProgram lets strProgram in.
    ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles) override;
    ElevatedResult RemoveFirewallRule() override;
    ElevatedResult RemoveFirewallBlockRule(const CString& strName) override;
    ElevatedResult GrantAccessFiles(const CString& strRoot, const CString& strUserSid) override;
    // The task runs this program (ProgramForTask).
    ElevatedResult RegisterBackupTask(const BackupTaskSetup& setup) override;
    ElevatedResult RemoveBackupTask() override;

    // The program the scheduled backup's task runs: this one, whose folder
    // the elevated run has checked, unless a test names another.
    void SetProgramForTask(const CString& strProgram) { m_strProgramForTask = strProgram; }

private:
    CString m_strProgramForTask;
};
