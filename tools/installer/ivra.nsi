; The Ivra installer. makensis defines:
;   VERSION     program version, three parts ("1.0.0")
;   PROGRAM     the Ivra.exe to install
;   LIBRARY     ivra_private_mls.dll to install beside it (optional)
;   OUTFILE     the installer to write
;   SIGN        a command that signs the file named by its last argument in place (optional);
;               the installer and its uninstaller are signed with it
;   REGKEY      the HKCU key that remembers the install folder (default Software\Ivra)
;
; Switches besides NSIS's own (/S, /D=): /SILENT installs without pages; /CLOSEAPPLICATIONS waits
; for a running Ivra to let go of its files; /IVRARELAUNCH=1 starts Ivra when done. /NORESTART and
; /NORESTARTAPPLICATIONS are accepted: the installer never restarts the system or other programs.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef REGKEY
  !define REGKEY "Software\Ivra"
!endif
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ivra"

!include FileFunc.nsh
!include LogicLib.nsh

Name "Ivra"
Caption "Ivra ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Ivra"
InstallDirRegKey HKCU "${REGKEY}" "InstallDir"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Ivra"
VIAddVersionKey /LANG=0 "FileDescription" "Ivra installer"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "Ivra"
VIAddVersionKey /LANG=0 "LegalCopyright" "Ivra"

!ifdef SIGN
  !finalize '${SIGN} "%1"'
  !uninstfinalize '${SIGN} "%1"'
!endif

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var relaunch
Var waitForProgram

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CLOSEAPPLICATIONS" $R1
  ${IfNot} ${Errors}
    StrCpy $waitForProgram 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/IVRARELAUNCH=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 == "1"
    StrCpy $relaunch 1
  ${EndIf}
FunctionEnd

; A running Ivra.exe cannot be opened for writing. Waits up to 30 s for it to end.
Function waitForRunningProgram
  StrCpy $R3 0
  ${DoWhile} ${FileExists} "$INSTDIR\Ivra.exe"
    ClearErrors
    FileOpen $R4 "$INSTDIR\Ivra.exe" a
    ${IfNot} ${Errors}
      FileClose $R4
      ${Break}
    ${EndIf}
    IntOp $R3 $R3 + 1
    ${If} $R3 >= 60
      ${Break}
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd

Section "Ivra"
  SetOutPath "$INSTDIR"
  ${If} $waitForProgram == 1
    Call waitForRunningProgram
  ${EndIf}
  SetOverwrite on
  File "/oname=Ivra.exe" "${PROGRAM}"
!ifdef LIBRARY
  File "/oname=ivra_private_mls.dll" "${LIBRARY}"
!endif
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Ivra.lnk" "$INSTDIR\Ivra.exe"

  WriteRegStr HKCU "${REGKEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayName" "Ivra"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTKEY}" "Publisher" "Ivra"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\Ivra.exe"
  WriteRegStr HKCU "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTKEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoRepair" 1

  ${If} $relaunch == 1
    Exec '"$INSTDIR\Ivra.exe"'
  ${EndIf}
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\Ivra.exe"
  Delete "$INSTDIR\ivra_private_mls.dll"
  Delete "$INSTDIR\Uninstall.exe"
  Delete "$SMPROGRAMS\Ivra.lnk"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTKEY}"
  DeleteRegKey HKCU "${REGKEY}"
SectionEnd
