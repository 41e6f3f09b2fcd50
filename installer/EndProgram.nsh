; Ends a Depotwarden that runs from $INSTDIR, so that its file can be
; replaced or removed. Each of its dialogs is asked to exit as the tray
; menu's Exit does (the program then also ends the server it runs as a child
; process); a process that has not ended after DW_EXIT_WAIT_MS, or one that
; shows no dialog, is terminated. Copies of the program elsewhere are left
; alone.
;
; !insertmacro DefineEndRunningDepotwarden ""     defines EndRunningDepotwarden
; !insertmacro DefineEndRunningDepotwarden "un."  defines un.EndRunningDepotwarden

!include "LogicLib.nsh"
!include "DepotwardenKeys.nsh"

!define DW_EXIT_WAIT_MS 5000
; SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE
!define DW_PROCESS_ACCESS 0x100411
!define DW_WM_COMMAND 0x0111
!define DW_TH32CS_SNAPPROCESS 2
!define DW_WAIT_TIMEOUT 258

!macro DefineEndRunningDepotwarden UN

; $R1: a process handle. Sets $R3 to 1 when the process runs
; $INSTDIR\depotwarden.exe, or when its image cannot be read (a dialog of
; that caption is then taken for ours), else 0.
Function ${UN}DwIsInstalledCopy
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R3 1
  System::Call 'psapi::GetModuleFileNameExW(p R1, p 0, w .R4, i ${NSIS_MAX_STRLEN}) i .R5'
  ${If} $R5 <> 0
    ; Short forms, so that a start by the 8.3 name compares equal too.
    GetFullPathName /SHORT $R5 "$R4"
    GetFullPathName /SHORT $R6 "$INSTDIR\depotwarden.exe"
    ${If} $R5 == ""
    ${OrIf} $R6 == ""
      ; A path that does not resolve: compare as given.
      StrCpy $R5 "$R4"
      StrCpy $R6 "$INSTDIR\depotwarden.exe"
    ${EndIf}
    ${If} $R5 != $R6
      StrCpy $R3 0
    ${EndIf}
  ${EndIf}
  Pop $R6
  Pop $R5
  Pop $R4
FunctionEnd

; $R1: a process handle; waits up to $R7 ms for it to end and terminates it
; when it has not.
Function ${UN}DwWaitOrTerminate
  Push $R8
  System::Call 'kernel32::WaitForSingleObject(p R1, i R7) i .R8'
  ${If} $R8 = ${DW_WAIT_TIMEOUT}
    DetailPrint "Depotwarden did not exit; terminating it."
    System::Call 'kernel32::TerminateProcess(p R1, i 1)'
    System::Call 'kernel32::WaitForSingleObject(p R1, i ${DW_EXIT_WAIT_MS})'
  ${EndIf}
  Pop $R8
FunctionEnd

Function ${UN}EndRunningDepotwarden
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R5
  Push $R6
  Push $R7
  Push $R8
  Push $R9

  ; The dialogs first, asked to exit. A window that is dealt with goes away,
  ; so the search starts over after each; other programs' windows of that
  ; caption are stepped over. Bounded, in case a window never goes.
  StrCpy $R0 0
  StrCpy $R9 0
  ${Do}
    IntOp $R9 $R9 + 1
    ${IfThen} $R9 > 64 ${|} ${ExitDo} ${|}
    FindWindow $R0 "${DW_DIALOG_CLASS}" "${DW_DIALOG_CAPTION}" 0 $R0
    ${IfThen} $R0 = 0 ${|} ${ExitDo} ${|}
    System::Call 'user32::GetDlgItem(p R0, i ${DW_MAIN_DIALOG_CONTROL}) p .R3'
    ${IfThen} $R3 = 0 ${|} ${Continue} ${|}
    StrCpy $R2 0
    System::Call 'user32::GetWindowThreadProcessId(p R0, *i .R2)'
    System::Call 'kernel32::OpenProcess(i ${DW_PROCESS_ACCESS}, i 0, i R2) p .R1'
    ${If} $R1 <> 0
      Call ${UN}DwIsInstalledCopy
      ${If} $R3 = 1
        DetailPrint "Asking the running Depotwarden (process $R2) to exit."
        System::Call 'user32::PostMessageW(p R0, i ${DW_WM_COMMAND}, i ${DW_EXIT_COMMAND}, p 0)'
        StrCpy $R7 ${DW_EXIT_WAIT_MS}
        Call ${UN}DwWaitOrTerminate
        StrCpy $R0 0
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p R1)'
    ${EndIf}
  ${Loop}

  ; Then any process of the program that shows no dialog (one that is still
  ; starting, say).
  System::Call 'kernel32::CreateToolhelp32Snapshot(i ${DW_TH32CS_SNAPPROCESS}, i 0) p .R5'
  ${If} $R5 <> -1
    ; PROCESSENTRY32W; &l4 fills dwSize with the structure's size.
    System::Call '*(&l4, i, i, p, i, i, i, i, i, &w260) p .R6'
    System::Call 'kernel32::Process32FirstW(p R5, p R6) i .R8'
    ${DoWhile} $R8 <> 0
      System::Call '*$R6(i, i, i .R2, p, i, i, i, i, i, &w260 .R0)'
      ${If} $R0 == "depotwarden.exe"
        System::Call 'kernel32::OpenProcess(i ${DW_PROCESS_ACCESS}, i 0, i R2) p .R1'
        ${If} $R1 <> 0
          Call ${UN}DwIsInstalledCopy
          ${If} $R3 = 1
            DetailPrint "Ending Depotwarden (process $R2), which shows no window."
            StrCpy $R7 0
            Call ${UN}DwWaitOrTerminate
          ${EndIf}
          System::Call 'kernel32::CloseHandle(p R1)'
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::Process32NextW(p R5, p R6) i .R8'
    ${Loop}
    System::Free $R6
    System::Call 'kernel32::CloseHandle(p R5)'
  ${EndIf}

  Pop $R9
  Pop $R8
  Pop $R7
  Pop $R6
  Pop $R5
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

!macroend
