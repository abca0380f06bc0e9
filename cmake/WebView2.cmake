# The WebView2 SDK for the Windows build: its headers and its loader DLL, restored from NuGet at configure time.
#
# One pinned version of the package Microsoft.Web.WebView2 is restored with `dotnet restore` into
# <build>/nuget. A folder that holds a complete restore (NuGet writes .nupkg.metadata last) is used as it is,
# so a later configure needs neither dotnet nor the network. Nothing of the SDK lives in the source tree.
#
# Provides:
#   velmora_webview2                 INTERFACE target: WebView2.h as a system header, with the EventToken.h shim
#   velmora_webview2_loader          custom target that copies the loader and its licence beside velmora.exe
#                                    (and into the Windows tests' folder when tests are built)
#   VELMORA_WEBVIEW2_LOADER_DLL      the package's x64 WebView2Loader.dll
#   VELMORA_WEBVIEW2_LICENSE         the package's LICENSE.txt, which covers the loader
#
# The package's WebView2LoaderStatic.lib is built for MSVC and cannot be linked by mingw-w64; the program loads
# WebView2Loader.dll from its own folder at run time instead.
set(VELMORA_WEBVIEW2_VERSION 1.0.3719.77)

set(velmora_nuget_dir ${CMAKE_BINARY_DIR}/nuget)
set(VELMORA_WEBVIEW2_DIR ${velmora_nuget_dir}/microsoft.web.webview2/${VELMORA_WEBVIEW2_VERSION})

if(NOT EXISTS ${VELMORA_WEBVIEW2_DIR}/.nupkg.metadata)
    find_program(VELMORA_DOTNET dotnet NO_CMAKE_FIND_ROOT_PATH)
    if(NOT VELMORA_DOTNET)
        message(FATAL_ERROR
            "The Windows stage needs the .NET SDK (`dotnet`) to fetch the WebView2 SDK "
            "(NuGet package Microsoft.Web.WebView2 ${VELMORA_WEBVIEW2_VERSION}), and `dotnet` was not found. "
            "Install the .NET SDK and configure again.")
    endif()
    # A project that only downloads the package: nothing is built from it.
    set(restore_dir ${CMAKE_BINARY_DIR}/webview2-restore)
    file(CONFIGURE OUTPUT ${restore_dir}/webview2-restore.csproj CONTENT [[
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net10.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[@VELMORA_WEBVIEW2_VERSION@]" />
  </ItemGroup>
</Project>
]] @ONLY)
    message(STATUS "Restoring the WebView2 SDK ${VELMORA_WEBVIEW2_VERSION} into ${velmora_nuget_dir}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DOTNET_NOLOGO=1 DOTNET_CLI_TELEMETRY_OPTOUT=1
                DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
                ${VELMORA_DOTNET} restore ${restore_dir}/webview2-restore.csproj --packages ${velmora_nuget_dir}
        RESULT_VARIABLE restore_result
        OUTPUT_VARIABLE restore_output
        ERROR_VARIABLE restore_output)
    if(NOT restore_result EQUAL 0 OR NOT EXISTS ${VELMORA_WEBVIEW2_DIR}/.nupkg.metadata)
        message(FATAL_ERROR
            "`dotnet restore` could not fetch the WebView2 SDK (Microsoft.Web.WebView2 ${VELMORA_WEBVIEW2_VERSION}):\n"
            "${restore_output}")
    endif()
endif()

set(VELMORA_WEBVIEW2_LOADER_DLL ${VELMORA_WEBVIEW2_DIR}/build/native/x64/WebView2Loader.dll)
set(VELMORA_WEBVIEW2_LICENSE ${VELMORA_WEBVIEW2_DIR}/LICENSE.txt)
foreach(file IN ITEMS ${VELMORA_WEBVIEW2_DIR}/build/native/include/WebView2.h ${VELMORA_WEBVIEW2_LOADER_DLL}
                      ${VELMORA_WEBVIEW2_LICENSE})
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "The restored WebView2 SDK in ${VELMORA_WEBVIEW2_DIR} lacks ${file}; remove that folder "
                            "and configure again.")
    endif()
endforeach()

# The SDK's headers are included as system headers, so their own warnings do not fail a -Werror build. WebView2.h
# includes "EventToken.h", which mingw-w64 spells eventtoken.h; our shim folder supplies that name.
add_library(velmora_webview2 INTERFACE)
target_include_directories(velmora_webview2 SYSTEM INTERFACE
    ${VELMORA_WEBVIEW2_DIR}/build/native/include
    ${CMAKE_SOURCE_DIR}/src/shell/win32/sdk_shim)

# The loader lands beside every program that may load it, under the name Windows searches for, with the
# licence that its redistribution requires beside it.
set(velmora_webview2_dirs ${CMAKE_BINARY_DIR})
if(VELMORA_TESTS)
    list(APPEND velmora_webview2_dirs ${CMAKE_BINARY_DIR}/tests/platform/windows)
endif()
set(velmora_webview2_copies)
set(velmora_webview2_commands)
foreach(dir IN LISTS velmora_webview2_dirs)
    list(APPEND velmora_webview2_copies ${dir}/WebView2Loader.dll ${dir}/WebView2Loader.LICENSE.txt)
    list(APPEND velmora_webview2_commands
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${CMAKE_COMMAND} -E copy ${VELMORA_WEBVIEW2_LOADER_DLL} ${dir}/WebView2Loader.dll
        COMMAND ${CMAKE_COMMAND} -E copy ${VELMORA_WEBVIEW2_LICENSE} ${dir}/WebView2Loader.LICENSE.txt)
endforeach()
add_custom_command(
    OUTPUT ${velmora_webview2_copies}
    ${velmora_webview2_commands}
    DEPENDS ${VELMORA_WEBVIEW2_LOADER_DLL} ${VELMORA_WEBVIEW2_LICENSE}
    COMMENT "Copying the WebView2 loader and its licence"
    VERBATIM)
add_custom_target(velmora_webview2_loader DEPENDS ${velmora_webview2_copies})
