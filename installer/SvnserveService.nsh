; The "svnserve" service as the installer and the uninstaller see it.
; Depotwarden creates the service in its Service run mode, but the service can
; also belong to another Subversion installation, and it serves repositories
; without the program: so the uninstaller deletes it only when the user
; answers Yes (No is the default, and a silent uninstall keeps it). A service
; that runs the svnserve.exe installed here is stopped before that file is
; replaced or removed, since Windows keeps a running program's file.
;
; !insertmacro DefineSvnserveServiceFunctions ""     the installer's functions
; !insertmacro DefineSvnserveServiceFunctions "un."  the uninstaller's
; and, in the uninstaller only, un.OfferSvnserveServiceRemoval.

!include "LogicLib.nsh"
!include "DepotwardenKeys.nsh"

!define DW_SC_MANAGER_CONNECT 0x0001
; SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP | DELETE
!define DW_SERVICE_ACCESS 0x10035
!define DW_SERVICE_CONTROL_STOP 1
!define DW_SERVICE_STOPPED 1
!define DW_SERVICE_RUNNING 4
!define DW_ERROR_SERVICE_DOES_NOT_EXIST 1060
; Polls of the stopping service, 250 ms apart.
!define DW_SERVICE_STOP_POLLS 80
; QUERY_SERVICE_CONFIGW with its strings; 8 KiB is what the service manager
; allows at most.
!define DW_SERVICE_CONFIG_SIZE 8192

!macro DefineSvnserveServiceFunctions UN

; $R1: a service handle. Sets $R2 to 1 when the service's program is the
; svnserve.exe in $INSTDIR (its binary path starts with that file, quoted or
; not), else 0.
Function ${UN}DwServiceRunsInstalledServer
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R2 0
  System::Alloc ${DW_SERVICE_CONFIG_SIZE}
  Pop $R3
  System::Call 'advapi32::QueryServiceConfigW(p R1, p R3, i ${DW_SERVICE_CONFIG_SIZE}, *i .R4) i .R5'
  ${If} $R5 <> 0
    ; The binary path is the fourth field.
    System::Call '*$R3(i, i, i, w .R4)'
    ; StrCmp ignores case, as the file system does.
    StrCpy $R5 '"$INSTDIR\svnserve.exe"'
    StrLen $R6 $R5
    StrCpy $R6 $R4 $R6
    ${If} $R6 == $R5
      StrCpy $R2 1
    ${Else}
      StrCpy $R5 '$INSTDIR\svnserve.exe'
      StrLen $R6 $R5
      StrCpy $R6 $R4 $R6
      ${IfThen} $R6 == $R5 ${|} StrCpy $R2 1 ${|}
    ${EndIf}
  ${EndIf}
  System::Free $R3
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
FunctionEnd

; $R1: a service handle. Sets $R2 to the service's current state (0 when it
; cannot be queried).
Function ${UN}DwServiceState
  Push $R3
  Push $R4
  ; SERVICE_STATUS: seven DWORDs, the current state second.
  System::Call '*(i, i, i, i, i, i, i) p .R3'
  System::Call 'advapi32::QueryServiceStatus(p R1, p R3) i .R4'
  StrCpy $R2 0
  ${If} $R4 <> 0
    System::Call '*$R3(i, i .R2)'
  ${EndIf}
  System::Free $R3
  Pop $R4
  Pop $R3
FunctionEnd

; $R1: a service handle. Asks the service to stop and waits, bounded, until
; it has.
Function ${UN}DwStopService
  Push $R2
  Push $R3
  Push $R4
  System::Call '*(i, i, i, i, i, i, i) p .R3'
  System::Call 'advapi32::ControlService(p R1, i ${DW_SERVICE_CONTROL_STOP}, p R3)'
  System::Free $R3
  StrCpy $R4 0
  ${Do}
    Call ${UN}DwServiceState
    ${IfThen} $R2 = 0 ${|} ${ExitDo} ${|}
    ${IfThen} $R2 = ${DW_SERVICE_STOPPED} ${|} ${ExitDo} ${|}
    IntOp $R4 $R4 + 1
    ${IfThen} $R4 >= ${DW_SERVICE_STOP_POLLS} ${|} ${ExitDo} ${|}
    Sleep 250
  ${Loop}
  Pop $R4
  Pop $R3
  Pop $R2
FunctionEnd

; Opens the service: $R0 the manager, $R1 the service (0 when the service
; does not exist or cannot be opened; then $R2 is the error, and $R0 may be
; 0 too). The caller closes both with DwCloseService.
Function ${UN}DwOpenService
  StrCpy $R1 0
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i ${DW_SC_MANAGER_CONNECT}) p .R0 ?e'
  Pop $R2
  ${If} $R0 = 0
    DetailPrint "Cannot open the service manager (error $R2); the service ${DW_SERVICE_NAME} is not checked."
    Return
  ${EndIf}
  System::Call 'advapi32::OpenServiceW(p R0, w "${DW_SERVICE_NAME}", i ${DW_SERVICE_ACCESS}) p .R1 ?e'
  Pop $R2
  ${If} $R1 = 0
  ${AndIf} $R2 <> ${DW_ERROR_SERVICE_DOES_NOT_EXIST}
    DetailPrint "Cannot open the service ${DW_SERVICE_NAME} (error $R2); it stays as it is."
  ${EndIf}
FunctionEnd

Function ${UN}DwCloseService
  ${If} $R1 <> 0
    System::Call 'advapi32::CloseServiceHandle(p R1)'
  ${EndIf}
  ${If} $R0 <> 0
    System::Call 'advapi32::CloseServiceHandle(p R0)'
  ${EndIf}
FunctionEnd

!macroend

!ifdef SVNSERVE_DIR
; The installer, before it replaces svnserve.exe: a running service that runs
; it is stopped, and $DwRestartService says to start it again afterwards
; (RestartSvnserveServiceIfStopped). Only an installer that carries the
; server has them.
Var DwRestartService

Function StopSvnserveServiceUsingInstalledServer
  Push $R0
  Push $R1
  Push $R2
  StrCpy $DwRestartService 0
  Call DwOpenService
  ${If} $R1 <> 0
    Call DwServiceRunsInstalledServer
    ${If} $R2 = 1
      Call DwServiceState
      ${If} $R2 <> ${DW_SERVICE_STOPPED}
      ${AndIf} $R2 <> 0
        DetailPrint "Stopping the service ${DW_SERVICE_NAME}, which runs $INSTDIR\svnserve.exe."
        Call DwStopService
        StrCpy $DwRestartService 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Call DwCloseService
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

Function RestartSvnserveServiceIfStopped
  Push $R0
  Push $R1
  Push $R2
  ${If} $DwRestartService = 1
    Call DwOpenService
    ${If} $R1 <> 0
      System::Call 'advapi32::StartServiceW(p R1, i 0, p 0) i .R2 ?e'
      Pop $R2
      DetailPrint "Started the service ${DW_SERVICE_NAME} again."
    ${EndIf}
    Call DwCloseService
  ${EndIf}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

!endif

; The uninstaller's question about the service, before any file goes. Yes
; stops and deletes it. Kept (No, or a silent uninstall), a service that runs
; the svnserve.exe installed here is stopped, since that file is removed next.
Function un.OfferSvnserveServiceRemoval
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R5

  Call un.DwOpenService
  ${If} $R1 = 0
    Goto close
  ${EndIf}
  Call un.DwServiceRunsInstalledServer
  StrCpy $R5 $R2
  StrCpy $R3 ""
  ${If} $R5 = 1
    StrCpy $R3 "It runs the Subversion server installed with Depotwarden, which is removed now: a service that stays will not start until it is given another svnserve.exe.$\r$\n$\r$\n"
  ${EndIf}

  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
      "The Windows service $\"${DW_SERVICE_NAME}$\" (the Subversion server) is installed.$\r$\n$\r$\nDepotwarden creates it in the Service run mode, but another Subversion installation may use it too. It keeps serving repositories without Depotwarden.$\r$\n$\r$\n$R3Stop and delete the service?" \
      /SD IDNO IDYES delete_service
  ${If} $R5 = 1
    Call un.DwServiceState
    ${If} $R2 <> ${DW_SERVICE_STOPPED}
    ${AndIf} $R2 <> 0
      DetailPrint "Stopping the service ${DW_SERVICE_NAME}, which runs $INSTDIR\svnserve.exe."
      Call un.DwStopService
    ${EndIf}
  ${EndIf}
  DetailPrint "Kept the service ${DW_SERVICE_NAME}."
  Goto close

delete_service:
  Call un.DwStopService
  System::Call 'advapi32::DeleteService(p R1) i .R2 ?e'
  Pop $R3
  ${If} $R2 <> 0
    DetailPrint "Deleted the service ${DW_SERVICE_NAME}."
  ${Else}
    DetailPrint "Cannot delete the service ${DW_SERVICE_NAME} (error $R3)."
    MessageBox MB_OK|MB_ICONEXCLAMATION "The service $\"${DW_SERVICE_NAME}$\" could not be deleted (error $R3)." /SD IDOK
  ${EndIf}

close:
  Call un.DwCloseService
  Pop $R5
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
