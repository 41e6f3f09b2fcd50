; The uninstaller's question about the "svnserve" service. Depotwarden
; creates the service in its Service run mode, but the service can also
; belong to another Subversion installation, and it serves repositories
; without the program: so it is deleted only when the user answers Yes.
; No is the default, and a silent uninstall keeps the service.

!include "LogicLib.nsh"
!include "DepotwardenKeys.nsh"

!define DW_SC_MANAGER_CONNECT 0x0001
; SERVICE_QUERY_STATUS | SERVICE_STOP | DELETE
!define DW_SERVICE_ACCESS 0x10024
!define DW_SERVICE_CONTROL_STOP 1
!define DW_SERVICE_STOPPED 1
!define DW_ERROR_SERVICE_DOES_NOT_EXIST 1060
; Polls of the stopping service, 250 ms apart.
!define DW_SERVICE_STOP_POLLS 80

Function un.OfferSvnserveServiceRemoval
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4

  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i ${DW_SC_MANAGER_CONNECT}) p .R0 ?e'
  Pop $R2
  ${If} $R0 = 0
    DetailPrint "Cannot open the service manager (error $R2); the service ${DW_SERVICE_NAME} is not checked."
    Goto done
  ${EndIf}
  System::Call 'advapi32::OpenServiceW(p R0, w "${DW_SERVICE_NAME}", i ${DW_SERVICE_ACCESS}) p .R1 ?e'
  Pop $R2
  ${If} $R1 = 0
    ${If} $R2 <> ${DW_ERROR_SERVICE_DOES_NOT_EXIST}
      DetailPrint "Cannot open the service ${DW_SERVICE_NAME} (error $R2); it stays."
    ${EndIf}
    Goto close_manager
  ${EndIf}

  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
      "The Windows service $\"${DW_SERVICE_NAME}$\" (the Subversion server) is installed.$\r$\n$\r$\nDepotwarden creates it in the Service run mode, but another Subversion installation may use it too. It keeps serving repositories without Depotwarden.$\r$\n$\r$\nStop and delete the service?" \
      /SD IDNO IDYES delete_service
  DetailPrint "Kept the service ${DW_SERVICE_NAME}."
  Goto close_service

delete_service:
  ; SERVICE_STATUS: seven DWORDs, the current state second.
  System::Call '*(i, i, i, i, i, i, i) p .R3'
  System::Call 'advapi32::ControlService(p R1, i ${DW_SERVICE_CONTROL_STOP}, p R3)'
  StrCpy $R4 0
  ${Do}
    System::Call 'advapi32::QueryServiceStatus(p R1, p R3) i .R2'
    ${IfThen} $R2 = 0 ${|} ${ExitDo} ${|}
    System::Call '*$R3(i, i .R2)'
    ${IfThen} $R2 = ${DW_SERVICE_STOPPED} ${|} ${ExitDo} ${|}
    IntOp $R4 $R4 + 1
    ${IfThen} $R4 >= ${DW_SERVICE_STOP_POLLS} ${|} ${ExitDo} ${|}
    Sleep 250
  ${Loop}
  System::Free $R3
  System::Call 'advapi32::DeleteService(p R1) i .R2 ?e'
  Pop $R3
  ${If} $R2 <> 0
    DetailPrint "Deleted the service ${DW_SERVICE_NAME}."
  ${Else}
    DetailPrint "Cannot delete the service ${DW_SERVICE_NAME} (error $R3)."
    MessageBox MB_OK|MB_ICONEXCLAMATION "The service $\"${DW_SERVICE_NAME}$\" could not be deleted (error $R3)." /SD IDOK
  ${EndIf}

close_service:
  System::Call 'advapi32::CloseServiceHandle(p R1)'
close_manager:
  System::Call 'advapi32::CloseServiceHandle(p R0)'
done:
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
