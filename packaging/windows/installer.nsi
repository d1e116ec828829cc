; Quorvel's installer: per user, no administrator rights, into
; %LOCALAPPDATA%\Programs\Quorvel, with a Start-menu entry, a desktop shortcut
; if asked for, and an uninstaller. Packed by cmake/windows_pack.cmake:
; makensis -DVERSION=0.1 -DVERSION_QUAD=0.1.0.0 -DPUBLISHER=... -DURL=...
;   -DSTAGE=folder -DICON=quorvel.ico -DWIZARD_BMP=wizard.bmp -DOUTFILE=setup.exe
;   [-DSIGN=scripts/windows-sign.sh]
; Silent: setup.exe /S [/DESKTOP] [/D=folder]; uninstall.exe /S.
; A 64-bit installer for the 64-bit program (Wine without its 32-bit half runs it too).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
; Sharp text on a display at 150 %, as the program itself.
ManifestDPIAware true
ManifestDPIAwareness "PerMonitorV2,System"

!include MUI2.nsh
!include FileFunc.nsh

!ifdef SIGN
; The uninstaller is signed as makensis writes it into the installer, then the installer.
!uninstfinalize '"${SIGN}" "%1"'
!finalize '"${SIGN}" "%1"'
!endif

Name "Quorvel"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quorvel"
InstallDirRegKey HKCU "Software\Quorvel" "InstallDir"
ShowInstDetails show
BrandingText "Quorvel ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "Quorvel"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "Quorvel installer"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}; zlib licence"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BMP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD_BMP}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This will install Quorvel ${VERSION} for you alone: no administrator rights are needed.$\r$\n$\r$\nQuorvel is a small simulation: twenty people and four bubbles.$\r$\n$\r$\nClick Next to continue."
!define MUI_LICENSEPAGE_TEXT_TOP "Quorvel is free software under the zlib licence; the parts of others it carries keep theirs."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "This text is installed beside the program as NOTICES.txt. Click I Agree to continue."
!define MUI_FINISHPAGE_RUN "$INSTDIR\quorvel.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run Quorvel"
; The finish page's second choice: a shortcut on the desktop, off unless asked for.
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Create a desktop shortcut"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION desktopShortcut
!define MUI_FINISHPAGE_NOREBOOTSUPPORT

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\NOTICES.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function desktopShortcut
  SetShellVarContext current
  CreateShortcut "$DESKTOP\Quorvel.lnk" "$INSTDIR\quorvel.exe" "" "$INSTDIR\quorvel.exe" 0
FunctionEnd

Section "Quorvel"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\quorvel.exe"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\NOTICES.txt"
  SetOutPath "$INSTDIR\resources"
  File "${STAGE}\resources\*.*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Quorvel.lnk" "$INSTDIR\quorvel.exe" "" "$INSTDIR\quorvel.exe" 0
  ; A silent install makes the desktop shortcut only when /DESKTOP is given.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DESKTOP" $1
  IfErrors +2
    Call desktopShortcut
  WriteRegStr HKCU "Software\Quorvel" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Quorvel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${URL}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvel.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Apps & features reads it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The uninstaller Windows starts copies itself into %TEMP%\~nsu*.tmp and runs
; from there; that copy cannot delete itself, and for a user without
; administrator rights nothing deletes it at the next reboot either. A hidden
; command prompt does, once the copy has exited (it polls about once a second
; for up to a minute). Not when running in place (_?=): that is no copy.
Function un.removeOwnCopy
  StrCmp $EXEDIR $INSTDIR done
  ${GetFileName} $EXEDIR $0
  StrCpy $0 $0 4
  StrCmp $0 "~nsu" 0 done
  ExpandEnvStrings $1 "%COMSPEC%"
  SetOutPath $TEMP  ; its working directory, which must not be the folder it removes
  Exec '"$1" /C for /L %i in (1,1,60) do @if exist "$EXEPATH" (ping -n 2 127.0.0.1 >nul & del /F /Q "$EXEPATH" >nul 2>&1) & rmdir "$EXEDIR" >nul 2>&1'
  done:
FunctionEnd

Function un.onGUIEnd
  Call un.removeOwnCopy
FunctionEnd

; Only what the installer put there: a folder the user chose keeps anything else.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Quorvel.lnk"
  Delete "$DESKTOP\Quorvel.lnk"
  Delete "$INSTDIR\quorvel.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\NOTICES.txt"
  Delete "$INSTDIR\resources\music.wav"
  Delete "$INSTDIR\resources\click-guy.wav"
  Delete "$INSTDIR\resources\drop-guy.wav"
  Delete "$INSTDIR\resources\button.wav"
  Delete "$INSTDIR\resources\play.wav"
  Delete "$INSTDIR\resources\pause.wav"
  Delete "$INSTDIR\resources\consolab.ttf"
  RMDir "$INSTDIR\resources"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Quorvel"
  IfSilent 0 +2
    Call un.removeOwnCopy
SectionEnd
