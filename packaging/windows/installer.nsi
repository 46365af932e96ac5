; The Windows installer, gta3patch-setup-VERSION.exe, made by
; tools/build-windows.sh with makensis from the folder the zip is packed from:
;   makensis -DVERSION=0.1 -DFILES=<files.nsh> -DICON=<gta3patch.ico>
;            -DOUTFILE=<setup.exe> installer.nsi
; FILES is an .nsh made beside the zip: the macro GTA3_INSTALL_FILES (a File
; line for each file of the zip) and GTA3_REMOVE_FILES (a Delete line for
; each), so the installer ships what the zip ships and the uninstaller
; removes exactly that.
;
; Where it installs: for all users under Program Files when run with
; administrator rights (the default then; the user may choose "just for
; me"), else for the user alone under %LOCALAPPDATA%\Programs. The
; command-line switches /AllUsers and /CurrentUser choose too; /S installs
; silently, /D=FOLDER (last) names the folder. Installing again over an
; earlier install keeps its choice and its folder. Every registry key is
; written under the root of that choice (HKLM or HKCU); the uninstaller
; knows which from the Add/Remove Programs entry that names its folder.
;
; What it writes, and the uninstaller removes:
;   the files of the zip and uninstall.exe in the install folder (the folder
;     itself only when nothing else is left in it: mods and their undo
;     journals that a player kept there stay, with the folder);
;   the Start menu shortcut "gta3patch" (the window);
;   Software\Classes\gta3patch.GTA3_Mod: the ProgID of mod files (the
;     window's icon, open = gta3patch-gui.exe "%1");
;   Software\Classes\.GTA3_Mod: the ProgID as the extension's default (the
;     value it had before, if another program's, kept in the ProgID's key as
;     PreviousDefault and put back by the uninstaller) and in
;     OpenWithProgids; the key goes only when nothing else is left in it;
;   Software\Microsoft\Windows\CurrentVersion\Uninstall\gta3patch;
;   and, only if the install had to make them, the install folder's parent
;     (the user's programs folder) and the Uninstall key above (under HKCU),
;     removed when left empty.
; Game folders, mods and journals are never touched: a folder that holds
; other files is refused as the install folder.

Unicode true
; A 64-bit installer for 64-bit programs (32-bit Windows does not start
; it): Program Files and the registry are the 64-bit ones, with no
; redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
ManifestSupportedOS all

!ifndef VERSION | FILES | ICON | OUTFILE
  !error "VERSION, FILES, ICON and OUTFILE are given by tools/build-windows.sh"
!endif

!define PRODUCT "gta3patch"
!define PUBLISHER "the gta3patch authors"
!define PROGID "gta3patch.GTA3_Mod"
!define EXTENSION ".GTA3_Mod"
!define CLASSES "Software\Classes"
!define UNINSTALL_ROOT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_KEY "${UNINSTALL_ROOT}\${PRODUCT}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define DESCRIPTION "Apply a GTA3 texture mod (.GTA3_Mod) to the game's IMG and TXD files"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER} (MIT license)"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
; An earlier install's mode and folder are the defaults.
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!include "${FILES}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Setup will install $(^NameDA): the window gta3patch-gui.exe, which \
applies texture mods (.GTA3_Mod files) to GTA3 and takes them back, the command line gta3patch.exe, \
a Start menu entry, and .GTA3_Mod files opening with the window.$\r$\n$\r$\n\
Close GTA3 and gta3patch before going on.$\r$\n$\r$\n$_CLICK"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start gta3patch"
!define MUI_FINISHPAGE_RUN_FUNCTION StartWindow
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The finish page's "Start gta3patch": the window is started by Explorer,
; with the user's own rights, not the installer's raised ones (a raised
; window would take no files dropped from Explorer, and would write game
; files as the administrator).
Function StartWindow
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\gta3patch-gui.exe"'
FunctionEnd

; $0 = "1" when the folder $INSTDIR may take the programs: it does not
; exist, is empty, or holds an earlier install (its uninstall.exe and
; gta3patch.exe). Any other folder (a game folder, Program Files itself) is
; refused, so that installing never overwrites and uninstalling never
; deletes a file that is not ours.
Function CheckFolder
  Push $1
  Push $2
  StrCpy $0 "1"
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
  ${AndIf} ${FileExists} "$INSTDIR\gta3patch.exe"
    ; an earlier install
  ${ElseIf} ${FileExists} "$INSTDIR\*.*"
    FindFirst $1 $2 "$INSTDIR\*.*"
    ${DoWhile} $2 != ""
      ${If} $2 != "."
      ${AndIf} $2 != ".."
        StrCpy $0 "0"
        ${Break}
      ${EndIf}
      FindNext $1 $2
    ${Loop}
    FindClose $1
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd

!define FOLDER_TAKEN "The folder $INSTDIR holds other files. ${PRODUCT} installs into a folder of its own: choose an empty or a new folder."

Function DirectoryLeave
  Call CheckFolder
  ${If} $0 != "1"
    MessageBox MB_OK|MB_ICONEXCLAMATION "${FOLDER_TAKEN}"
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  ; /D= sets $INSTDIR before this; MultiUser's choice of mode sets the
  ; default folder over it, so a folder given is put back afterwards.
  StrCpy $R0 $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${If} $R0 != ""
    StrCpy $INSTDIR $R0
  ${EndIf}
  ${If} ${Silent}
    Call CheckFolder
    ${If} $0 != "1"
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; The uninstaller's $INSTDIR is the folder it lies in. Its mode is that of
; the Add/Remove Programs entry naming that folder (so an administrator
; removing a per-user install clears the user's keys, not the machine's);
; with no such entry, MultiUser's rule (all users for an administrator).
Function un.onInit
  StrCpy $R0 $INSTDIR
  !insertmacro MULTIUSER_UNINIT
  StrCpy $INSTDIR $R0
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    ${If} $MultiUser.Privileges != "Admin"
    ${AndIf} $MultiUser.Privileges != "Power"
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} was installed for all users: removing it needs administrator rights." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    Call un.MultiUser.InstallMode.AllUsers
  ${ElseIf} $1 == $INSTDIR
    Call un.MultiUser.InstallMode.CurrentUser
  ${EndIf}
FunctionEnd

Section "gta3patch"
  ; What the install makes besides its own, for the uninstaller to remove
  ; when it is left empty: the install folder's parent (the user's programs
  ; folder, on a per-user install) and the key of the Add/Remove Programs
  ; entries (under HKCU). Noted in the entry; an earlier install's notes
  ; are kept.
  ReadRegStr $R1 SHCTX "${UNINSTALL_KEY}" "MadeFolder"
  ${GetParent} "$INSTDIR" $R2
  ${If} $R1 == ""
  ${AndIfNot} ${FileExists} "$R2\*.*"
    StrCpy $R1 $R2
  ${EndIf}
  ReadRegDWORD $R3 SHCTX "${UNINSTALL_KEY}" "MadeUninstallKey"
  ClearErrors
  EnumRegKey $R4 SHCTX "${UNINSTALL_ROOT}" 0
  ${If} ${Errors}
    StrCpy $R3 1
  ${EndIf}

  SetOutPath "$INSTDIR"
  !insertmacro GTA3_INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut starts in the user's own folder: the window asks for mods
  ; and game folders, the install folder is neither.
  SetOutPath "$PROFILE"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\gta3patch-gui.exe" "" "$INSTDIR\gta3patch-gui.exe" 0 \
    SW_SHOWNORMAL "" "${DESCRIPTION}"

  ; Mod files: the ProgID, and the extension pointing at it.
  WriteRegStr SHCTX "${CLASSES}\${PROGID}" "" "GTA3 texture mod"
  WriteRegStr SHCTX "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\gta3patch-gui.exe",0'
  WriteRegStr SHCTX "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\gta3patch-gui.exe" "%1"'
  ReadRegStr $0 SHCTX "${CLASSES}\${EXTENSION}" ""
  ${If} $0 != ""
  ${AndIf} $0 != "${PROGID}"
    WriteRegStr SHCTX "${CLASSES}\${PROGID}" "PreviousDefault" $0
  ${EndIf}
  WriteRegStr SHCTX "${CLASSES}\${EXTENSION}" "" "${PROGID}"
  WriteRegNone SHCTX "${CLASSES}\${EXTENSION}\OpenWithProgids" "${PROGID}"
  ; SHCNE_ASSOCCHANGED: Explorer shows the new icon without a restart.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  ; Add/Remove Programs.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\gta3patch-gui.exe",0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $2 $3 $4
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $2
  ${If} $R1 != ""
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "MadeFolder" $R1
  ${EndIf}
  ${If} $R3 == 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "MadeUninstallKey" 1
  ${EndIf}
SectionEnd

Section "Uninstall"
  ReadRegStr $R1 SHCTX "${UNINSTALL_KEY}" "MadeFolder"
  ReadRegDWORD $R3 SHCTX "${UNINSTALL_KEY}" "MadeUninstallKey"

  !insertmacro GTA3_REMOVE_FILES
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever a player put there stays.
  RMDir "$INSTDIR"
  ${If} $R1 != ""
    RMDir "$R1"
  ${EndIf}

  Delete "${SHORTCUT}"

  ; The extension: its default goes back to the program it was taken from
  ; (or goes) only while it is still ours; the key itself only when empty.
  ReadRegStr $0 SHCTX "${CLASSES}\${EXTENSION}" ""
  ReadRegStr $1 SHCTX "${CLASSES}\${PROGID}" "PreviousDefault"
  ${If} $0 == "${PROGID}"
    ${If} $1 != ""
      WriteRegStr SHCTX "${CLASSES}\${EXTENSION}" "" $1
    ${Else}
      DeleteRegValue SHCTX "${CLASSES}\${EXTENSION}" ""
    ${EndIf}
  ${EndIf}
  DeleteRegValue SHCTX "${CLASSES}\${EXTENSION}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "${CLASSES}\${EXTENSION}\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "${CLASSES}\${EXTENSION}"
  DeleteRegKey SHCTX "${CLASSES}\${PROGID}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${If} $R3 == 1
    DeleteRegKey /ifempty SHCTX "${UNINSTALL_ROOT}"
  ${EndIf}
SectionEnd
