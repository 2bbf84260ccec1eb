# Microsoft's WebView2 SDK for the Windows build: the NuGet package Microsoft.Web.WebView2, pinned,
# restored by `dotnet` at configure time into the build folder (nothing of it is kept in the tree).
# The package holds build/native/include/WebView2.h and build/native/x64/WebView2Loader.dll.
#
# Defines, when the package is there:
#   WebView2::headers            the SDK's headers, plus a folder in which EventToken.h stands for
#                                mingw-w64's eventtoken.h (WebView2.h includes the capitalised name,
#                                and the file system here tells the two apart), and
#                                BRISKO_WEBVIEW2_TARGET_VERSION, the runtime version the SDK targets
#   BRISKO_WEBVIEW2_LOADER_DLL   the x64 WebView2Loader.dll, to be put beside the program
#   BRISKO_HAS_WEBVIEW2          ON; OFF (and none of the above) without dotnet or the package
set(BRISKO_WEBVIEW2_VERSION "1.0.4314.35")

set(brisko_webview2_restore "${CMAKE_BINARY_DIR}/webview2-sdk")
set(brisko_webview2_packages "${CMAKE_BINARY_DIR}/nuget")
set(brisko_webview2_root
  "${brisko_webview2_packages}/microsoft.web.webview2/${BRISKO_WEBVIEW2_VERSION}/build/native")
set(BRISKO_HAS_WEBVIEW2 OFF)
set(brisko_webview2_missing "")

function(brisko_restore_webview2_sdk)
  if(EXISTS "${brisko_webview2_root}/include/WebView2.h")
    return()
  endif()
  find_program(BRISKO_DOTNET dotnet)
  if(NOT BRISKO_DOTNET)
    set(brisko_webview2_missing "no dotnet to restore it with" PARENT_SCOPE)
    return()
  endif()
  # A project that only names the package: restoring it fetches the package and builds nothing.
  file(WRITE "${brisko_webview2_restore}/webview2-sdk.csproj"
    "<Project Sdk=\"Microsoft.NET.Sdk\">\n"
    "  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>\n"
    "  <ItemGroup>\n"
    "    <PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"${BRISKO_WEBVIEW2_VERSION}\" />\n"
    "  </ItemGroup>\n"
    "</Project>\n")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
      "${BRISKO_DOTNET}" restore "${brisko_webview2_restore}/webview2-sdk.csproj"
      --packages "${brisko_webview2_packages}" --nologo --verbosity quiet
    RESULT_VARIABLE restored
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT restored EQUAL 0)
    string(STRIP "${output}" output)
    string(REGEX REPLACE "[\r\n]+" " " output "${output}")
    string(SUBSTRING "${output}" 0 300 output)
    set(brisko_webview2_missing "dotnet restore failed (${restored}): ${output}" PARENT_SCOPE)
  endif()
endfunction()

brisko_restore_webview2_sdk()
if(EXISTS "${brisko_webview2_root}/include/WebView2.h"
   AND EXISTS "${brisko_webview2_root}/x64/WebView2Loader.dll")
  set(BRISKO_HAS_WEBVIEW2 ON)
  set(brisko_webview2_shim "${brisko_webview2_restore}/include")
  file(CONFIGURE OUTPUT "${brisko_webview2_shim}/EventToken.h" CONTENT "#include <eventtoken.h>\n")
  add_library(WebView2::headers INTERFACE IMPORTED)
  # SYSTEM: the SDK's header is not ours to keep free of warnings.
  set_target_properties(WebView2::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${brisko_webview2_root}/include;${brisko_webview2_shim}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${brisko_webview2_root}/include;${brisko_webview2_shim}")
  # The runtime version the SDK targets, which the environment's options name. The SDK's header
  # that defines it needs a part of WRL that mingw-w64 lacks: it is read from the header instead.
  file(STRINGS "${brisko_webview2_root}/include/WebView2EnvironmentOptions.h" brisko_target_line
    REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
  string(REGEX MATCH "[0-9]+\\.[0-9.]+" brisko_webview2_target "${brisko_target_line}")
  set_property(TARGET WebView2::headers PROPERTY INTERFACE_COMPILE_DEFINITIONS
    "BRISKO_WEBVIEW2_TARGET_VERSION=L\"${brisko_webview2_target}\"")
  set(BRISKO_WEBVIEW2_LOADER_DLL "${brisko_webview2_root}/x64/WebView2Loader.dll")
  message(STATUS "WebView2 SDK: Microsoft.Web.WebView2 ${BRISKO_WEBVIEW2_VERSION}")
else()
  if(NOT brisko_webview2_missing)
    set(brisko_webview2_missing "the package lacks WebView2.h or the x64 WebView2Loader.dll")
  endif()
  message(STATUS "WebView2 SDK: building without the page host: "
    "Microsoft.Web.WebView2 ${BRISKO_WEBVIEW2_VERSION} is not there, ${brisko_webview2_missing}")
endif()
