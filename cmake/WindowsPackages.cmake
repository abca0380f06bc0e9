# What a Windows user downloads, made from velmora.exe and the WebView2 loader beside it:
#   velmora-<version>-setup.exe         the per-user installer (packaging/windows/velmora.nsi, Debian's nsis)
#   velmora-<version>-windows-x64.zip   the portable archive: a folder Velmora with the program, the loader and
#                                       the licence texts
# Both are part of the default build of the Windows preset. The third parties' notices are gathered here
# from the packages the program is built from: the page's font, nlohmann/json, zlib and the mingw-w64
# runtime.

find_program(VELMORA_MAKENSIS makensis NO_CMAKE_FIND_ROOT_PATH)
if(NOT VELMORA_MAKENSIS)
    message(FATAL_ERROR "The Windows installer is built with makensis: install Debian's nsis (scripts/install-deps.sh)")
endif()

set(velmora_notices ${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
set(velmora_notice_sources
    "The page's font, Almarai|${CMAKE_SOURCE_DIR}/ui/node_modules/@fontsource/almarai/LICENSE"
    "JSON for Modern C++ (nlohmann/json)|/usr/share/doc/nlohmann-json3-dev/copyright"
    "zlib|/usr/share/doc/libz-mingw-w64/copyright"
    "The mingw-w64 runtime|/usr/share/doc/mingw-w64-x86-64-dev/copyright")
set(velmora_notices_text "Velmora contains the following works of other authors, under the terms below.\n")
foreach(source IN LISTS velmora_notice_sources)
    string(REPLACE "|" ";" parts "${source}")
    list(GET parts 0 title)
    list(GET parts 1 file)
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "The notice of ${title} is missing: ${file}")
    endif()
    file(READ ${file} text)
    string(APPEND velmora_notices_text "\n==============================================================================\n"
                                       "${title}\n"
                                       "==============================================================================\n\n"
                                       "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endforeach()
file(CONFIGURE OUTPUT ${velmora_notices} CONTENT "${velmora_notices_text}" @ONLY NEWLINE_STYLE CRLF)

set(velmora_license ${CMAKE_SOURCE_DIR}/packaging/windows/LICENSE.txt)
set(velmora_nsi ${CMAKE_SOURCE_DIR}/packaging/windows/velmora.nsi)
set(VELMORA_INSTALLER ${CMAKE_BINARY_DIR}/velmora-${PROJECT_VERSION}-setup.exe)
set(VELMORA_PORTABLE_ZIP ${CMAKE_BINARY_DIR}/velmora-${PROJECT_VERSION}-windows-x64.zip)

add_custom_command(
    OUTPUT ${VELMORA_INSTALLER}
    COMMAND ${VELMORA_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DBUILD_DIR=${CMAKE_BINARY_DIR}
            -DNOTICES=${velmora_notices} -DLICENSE=${velmora_license} -DICON=${VELMORA_ICON_FILE}
            -DOUTFILE=${VELMORA_INSTALLER} ${velmora_nsi}
    DEPENDS velmora velmora_webview2_loader ${velmora_nsi} ${velmora_license} ${velmora_notices}
            ${VELMORA_ICON_FILE}
    COMMENT "Building the Windows installer"
    VERBATIM)

set(velmora_portable ${CMAKE_BINARY_DIR}/portable)
add_custom_command(
    OUTPUT ${VELMORA_PORTABLE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${velmora_portable}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${velmora_portable}/Velmora
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:velmora> ${CMAKE_BINARY_DIR}/WebView2Loader.dll
            ${CMAKE_BINARY_DIR}/WebView2Loader.LICENSE.txt ${velmora_license} ${velmora_notices}
            ${velmora_portable}/Velmora
    COMMAND ${CMAKE_COMMAND} -E rm -f ${VELMORA_PORTABLE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E chdir ${velmora_portable} ${CMAKE_COMMAND} -E tar cf ${VELMORA_PORTABLE_ZIP}
            --format=zip Velmora
    DEPENDS velmora velmora_webview2_loader ${velmora_license} ${velmora_notices}
    COMMENT "Packing the portable archive"
    VERBATIM)

add_custom_target(velmora_windows_packages ALL DEPENDS ${VELMORA_INSTALLER} ${VELMORA_PORTABLE_ZIP})
