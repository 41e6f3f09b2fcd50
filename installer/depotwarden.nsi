; The Windows installer of Depotwarden, built with makensis from the release
; executable (cmake/Dist.cmake passes the defines below). It installs per
; machine into Program Files\Depotwarden, with the Subversion server
; (svnserve.exe, svnadmin.exe and the licences of their components) beside
; the program as a component that is on by default, adds a Start menu
; shortcut and the Add/Remove Programs entry, and writes an uninstaller that
; ends a running Depotwarden, removes the program, the server, its shortcut
; and its Run values, and deletes the "svnserve" service only when the user
; says so.
;
;   makensis -DVERSION=1.1.2.0 -DEXE=depotwarden.exe -DREADME=README.md
;            -DLICENSE=LICENSE -DICON=depotwarden.ico -DOUTFILE=setup.exe
;            [-DSVNSERVE_DIR=folder of svnserve.exe, svnadmin.exe, licenses\]
;            [-DSIGN_COMMAND="tools/sign.sh"] installer/depotwarden.nsi
;
; On the command line, /NOSERVER leaves the Subversion server out (for a
; machine that has a Subversion installation of its own), also with /S.

Unicode true
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!macro RequireDefine NAME
  !ifndef ${NAME}
    !error "makensis needs -D${NAME}=..."
  !endif
!macroend
!insertmacro RequireDefine VERSION
!insertmacro RequireDefine EXE
!insertmacro RequireDefine README
!insertmacro RequireDefine LICENSE
!insertmacro RequireDefine ICON
!insertmacro RequireDefine OUTFILE

!ifndef PUBLISHER
  !define PUBLISHER "The Depotwarden developers"
!endif
!ifndef HOMEPAGE
  !define HOMEPAGE "https://depotwarden.org/"
!endif

; Signs the uninstaller before it is packed into the installer, and the
; installer once it is written; the command skips signing when no
; certificate is configured.
!ifdef SIGN_COMMAND
  !uninstfinalize '${SIGN_COMMAND} --label uninstall.exe "%1"'
  !finalize '${SIGN_COMMAND} "%1"'
!endif

!addincludedir "${__FILEDIR__}"
!include "DepotwardenKeys.nsh"

Name "Depotwarden"
Caption "Depotwarden ${VERSION} Setup"
UninstallCaption "Depotwarden ${VERSION} Uninstall"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Depotwarden"
InstallDirRegKey HKLM "${DW_UNINSTALL_KEY}" "InstallLocation"
BrandingText "Depotwarden ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "Depotwarden"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "Depotwarden Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!ifdef SVNSERVE_DIR
  !insertmacro MUI_PAGE_COMPONENTS
!endif
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!include "EndProgram.nsh"
!include "SvnserveService.nsh"

!insertmacro DefineEndRunningDepotwarden ""
!insertmacro DefineEndRunningDepotwarden "un."
!ifdef SVNSERVE_DIR
  !insertmacro DefineSvnserveServiceFunctions ""
!endif
!insertmacro DefineSvnserveServiceFunctions "un."

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Depotwarden" SecProgram
  SectionIn RO
  ; An upgrade replaces the program's file: the copy that runs from here
  ; ends first.
  Call EndRunningDepotwarden

  SetOutPath "$INSTDIR"
  File "/oname=depotwarden.exe" "${EXE}"
  File "/oname=README.md" "${README}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\Depotwarden.lnk" "$INSTDIR\depotwarden.exe" "" \
      "$INSTDIR\depotwarden.exe" 0 SW_SHOWNORMAL "" \
      "Runs the Subversion server and shows its state in the notification area"

  WriteRegStr HKLM "${DW_UNINSTALL_KEY}" "DisplayName" "Depotwarden"
  WriteRegStr HKLM "${DW_UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${DW_UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${DW_UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKLM "${DW_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${DW_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${DW_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${DW_UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\depotwarden.exe,0"
  WriteRegDWORD HKLM "${DW_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${DW_UNINSTALL_KEY}" "NoRepair" 1

  ; The program's event source, for the entries of its backup runs; the
  ; messages are in the program's own resources. Registering one needs the
  ; rights the installer has and the program usually has not.
  WriteRegStr HKLM "${DW_EVENT_SOURCE_KEY}" "EventMessageFile" "$INSTDIR\depotwarden.exe"
  WriteRegDWORD HKLM "${DW_EVENT_SOURCE_KEY}" "TypesSupported" 7
  ; Size in KiB of what was installed.
SectionEnd

!ifdef SVNSERVE_DIR
; Apache Subversion's server, built for Windows with the program. The program
; looks for svnserve.exe in its own folder first, so it serves with no other
; download; a machine with a Subversion installation of its own may leave it
; out.
Section "Subversion server (svnserve.exe, svnadmin.exe)" SecServer
  ; A service that runs the svnserve.exe being replaced holds its file.
  Call StopSvnserveServiceUsingInstalledServer
  SetOutPath "$INSTDIR"
  File "${SVNSERVE_DIR}\svnserve.exe"
  File "${SVNSERVE_DIR}\svnadmin.exe"
  SetOutPath "$INSTDIR\licenses"
  File "${SVNSERVE_DIR}\licenses\*.txt"
  SetOutPath "$INSTDIR"
  ; The uninstaller removes these files only when they came from here.
  WriteRegDWORD HKLM "${DW_UNINSTALL_KEY}" "SubversionServer" 1
  Call RestartSvnserveServiceIfStopped
SectionEnd

LangString DESC_SecProgram ${LANG_ENGLISH} "Depotwarden itself: the dialog, the tray icon and the uninstaller."
LangString DESC_SecServer ${LANG_ENGLISH} "Apache Subversion's server (svnserve.exe) and svnadmin.exe, with the licences of their components. Leave it out to use a Subversion installation of your own."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_SecProgram)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecServer} $(DESC_SecServer)
!insertmacro MUI_FUNCTION_DESCRIPTION_END
!endif

Section "-Size"
  ; Size in KiB of what was installed.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${DW_UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInit
  SetShellVarContext all
!ifdef SVNSERVE_DIR
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOSERVER" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecServer}
  ${EndIf}
!endif
FunctionEnd

Section "Uninstall"
  ; The program ends the server it runs as a child process with it.
  Call un.EndRunningDepotwarden

  ; The service may serve repositories without the program, or belong to
  ; another Subversion installation: it stays unless the user says otherwise.
  ; One that runs the svnserve.exe installed here is stopped before the file
  ; goes.
  Call un.OfferSvnserveServiceRemoval

  Delete "$INSTDIR\depotwarden.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"
  ; The Subversion server, when it was installed from here (an svnserve.exe
  ; that the user put beside a program installed without it stays).
  ClearErrors
  ReadRegDWORD $0 HKLM "${DW_UNINSTALL_KEY}" "SubversionServer"
  ${If} ${Errors}
    StrCpy $0 0
  ${EndIf}
  ${If} $0 = 1
    Delete "$INSTDIR\svnserve.exe"
    Delete "$INSTDIR\svnadmin.exe"
    Delete "$INSTDIR\licenses\*.txt"
    RMDir "$INSTDIR\licenses"
  ${EndIf}
  Delete "$SMPROGRAMS\Depotwarden.lnk"

  ; The program's autostart entry: per machine when it had administrative
  ; rights, else per user.
  DeleteRegValue HKLM "${DW_RUN_KEY}" "${DW_RUN_VALUE}"
  DeleteRegValue HKCU "${DW_RUN_KEY}" "${DW_RUN_VALUE}"

  DeleteRegKey HKLM "${DW_EVENT_SOURCE_KEY}"
  ; The scheduled backup would otherwise run a program that is gone. Windows
  ; before XP has no schtasks.exe, and had no task either.
  ExecWait '"$SYSDIR\schtasks.exe" /Delete /TN "${DW_BACKUP_TASK}" /F'
  DeleteRegKey HKLM "${DW_UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files the user put here (an svnserve.exe, say) stay.
  RMDir "$INSTDIR"
  ; The per-user settings under HKCU\Software\Depotwarden stay for a later
  ; installation.
SectionEnd
