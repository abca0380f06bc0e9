; The per-user Windows installer of Velmora, in English and Arabic. Built by the Windows stage with makensis:
;   makensis -DVERSION=1.0.0 -DBUILD_DIR=<folder of velmora.exe> -DNOTICES=<THIRD-PARTY-NOTICES.txt>
;            -DLICENSE=<LICENSE.txt> -DICON=<velmora.ico> -DOUTFILE=<setup.exe> velmora.nsi
; Options of the installer: /S (silent), /D=<folder> (last). Of the uninstaller: /S, /REMOVEDATA (also remove
; the user's settings and tasks).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Velmora"
!define APP_ID "com.velmora.app"
!define PUBLISHER "The Velmora developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora"
; The client id under which the WebView2 runtime's installer records its version ("pv").
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
!define SHORTCUT "$SMPROGRAMS\Velmora.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Velmora"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

; Whether a Velmora ran when the installation began: it is started again at the end.
Var Restart

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(RunNow)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartVelmora
!define MUI_LANGDLL_REGISTRY_ROOT HKCU
!define MUI_LANGDLL_REGISTRY_KEY "Software\Velmora"
!define MUI_LANGDLL_REGISTRY_VALUENAME "InstallerLanguage"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Arabic"

LangString RunNow ${LANG_ENGLISH} "Start Velmora now"
LangString RunNow ${LANG_ARABIC} "تشغيل Velmora الآن"
LangString WebView2Missing ${LANG_ENGLISH} "Velmora's window needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. Without it Velmora runs from its tray icon only.$\r$\n$\r$\nOpen the download page now?"
LangString WebView2Missing ${LANG_ARABIC} "تحتاج نافذة Velmora إلى Microsoft Edge WebView2 Runtime، وهو غير مثبت على هذا الحاسوب. وبدونه يعمل Velmora من أيقونة شريط المهام فقط.$\r$\n$\r$\nهل تريد فتح صفحة التنزيل الآن؟"
LangString DataSection ${LANG_ENGLISH} "My settings and tasks"
LangString DataSection ${LANG_ARABIC} "إعداداتي ومهامي"
LangString DataSectionText ${LANG_ENGLISH} "Also remove your settings and scheduled tasks. Leave this unticked to keep them for a later installation."
LangString DataSectionText ${LANG_ARABIC} "احذف أيضًا إعداداتك ومهامك المجدولة. اتركه دون تحديد للاحتفاظ بها لتثبيت لاحق."
LangString ProgramSection ${LANG_ENGLISH} "Velmora"
LangString ProgramSection ${LANG_ARABIC} "Velmora"
LangString ProgramSectionText ${LANG_ENGLISH} "The program, its Start menu shortcut, its start at sign-in and its entries in the Task Scheduler."
LangString ProgramSectionText ${LANG_ARABIC} "البرنامج واختصاره في قائمة ابدأ وتشغيله عند تسجيل الدخول ومدخلاته في برنامج جدولة المهام."

; The program is started through the shell, never with Exec: a program that runs on must not inherit the
; installer's handles (a caller that reads the installer's output would wait for the program's end).
Function StartVelmora
    ExecShell "" "$INSTDIR\velmora.exe"
FunctionEnd

Function .onInit
    !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

; The WebView2 runtime, installed for the machine (either registry view) or for the user; a version of
; "0.0.0.0" is a runtime being removed.
Function CheckWebView2
    SetRegView 64
    ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        ReadRegStr $0 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
    ${EndIf}
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
    ${EndIf}
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        IfSilent done
        MessageBox MB_YESNO|MB_ICONINFORMATION|MB_DEFBUTTON1 "$(WebView2Missing)" /SD IDNO IDNO done
        ExecShell "open" "${WEBVIEW2_PAGE}"
    ${EndIf}
    done:
FunctionEnd

Section "Velmora" SectionProgram
    SectionIn RO
    ; A running Velmora of this user ends as its tray's Exit ends it, asked by the program being installed
    ; (the installed one may be missing or older); it is started again at the end. Its files are kept.
    InitPluginsDir
    File "/oname=$PLUGINSDIR\velmora.exe" "${BUILD_DIR}/velmora.exe"
    StrCpy $Restart 0
    ExecWait '"$PLUGINSDIR\velmora.exe" --exit' $0
    ${If} $0 == 0
        StrCpy $Restart 1
    ${EndIf}

    SetOutPath "$INSTDIR"
    File "${BUILD_DIR}/velmora.exe"
    File "${BUILD_DIR}/WebView2Loader.dll"
    File "${BUILD_DIR}/WebView2Loader.LICENSE.txt"
    File "/oname=LICENSE.txt" "${LICENSE}"
    File "/oname=THIRD-PARTY-NOTICES.txt" "${NOTICES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The shortcut carries the application id, so the taskbar and notifications name Velmora.
    ExecWait '"$INSTDIR\velmora.exe" --create-shortcut "${SHORTCUT}"'

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velmora.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

    Call CheckWebView2

    ${If} $Restart == 1
        ExecShell "" "$INSTDIR\velmora.exe" "--background"
    ${EndIf}
SectionEnd

Section "!un.$(ProgramSection)" SectionUninstallProgram
    SectionIn RO
    ; The program ends first, then takes out of the system what it put there (its start at sign-in, the Task
    ; Scheduler's Velmora_Timer and Velmora_Task_ entries) with its own code.
    ExecWait '"$INSTDIR\velmora.exe" --exit'
    ExecWait '"$INSTDIR\velmora.exe" --unregister'

    Delete "${SHORTCUT}"
    Delete "$INSTDIR\velmora.exe"
    Delete "$INSTDIR\WebView2Loader.dll"
    Delete "$INSTDIR\WebView2Loader.LICENSE.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The window engine's cache; the user's own files are in the roaming folder.
    RMDir /r "$LOCALAPPDATA\Velmora\WebView2"
    RMDir "$LOCALAPPDATA\Velmora"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "Software\Velmora"
SectionEnd

Section /o "un.$(DataSection)" SectionData
    RMDir /r "$APPDATA\Velmora"
SectionEnd

Function un.onInit
    !insertmacro MUI_UNGETLANGUAGE
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVEDATA" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${SectionData} ${SF_SELECTED}
    ${EndIf}
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionUninstallProgram} "$(ProgramSectionText)"
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionData} "$(DataSectionText)"
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
