; The Windows installer of Depotwarden, built with makensis from the release
; executable (cmake/Dist.cmake passes the defines below). It installs per
; machine into Program Files\Depotwarden, adds a Start menu shortcut and the
; Add/Remove Programs entry, and writes an uninstaller that ends a running
; Depotwarden, removes the program, its shortcut and its Run values, and
; deletes the "svnserve" service only when the user says so.
;
;   makensis -DVERSION=1.1.2.0 -DEXE=depotwarden.exe -DREADME=README.md
;            -DLICENSE=LICENSE -DICON=depotwarden.ico -DOUTFILE=setup.exe
;            [-DSIGN_COMMAND="tools/sign.sh"] installer/depotwarden.nsi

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

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!include "EndProgram.nsh"
!include "SvnserveService.nsh"

!insertmacro DefineEndRunningDepotwarden ""
!insertmacro DefineEndRunningDepotwarden "un."

Function .onInit
  SetShellVarContext all
FunctionEnd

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
  ; Size in KiB of what was installed.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${DW_UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Call un.EndRunningDepotwarden

  Delete "$INSTDIR\depotwarden.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$SMPROGRAMS\Depotwarden.lnk"

  ; The program's autostart entry: per machine when it had administrative
  ; rights, else per user.
  DeleteRegValue HKLM "${DW_RUN_KEY}" "${DW_RUN_VALUE}"
  DeleteRegValue HKCU "${DW_RUN_KEY}" "${DW_RUN_VALUE}"

  ; The service may serve repositories without the program, or belong to
  ; another Subversion installation: it stays unless the user says otherwise.
  Call un.OfferSvnserveServiceRemoval

  DeleteRegKey HKLM "${DW_UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files the user put here (an svnserve.exe, say) stay.
  RMDir "$INSTDIR"
  ; The per-user settings under HKCU\Software\Depotwarden stay for a later
  ; installation.
SectionEnd
