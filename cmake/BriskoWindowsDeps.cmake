# Dependencies of the Windows build. No Debian package carries mingw-w64 builds of them, so:
# - nlohmann-json: the host's headers, through a folder that holds only them (adding the host's
#   /usr/include would put glibc's headers before mingw-w64's);
# - GoogleTest: built here from /usr/src/googletest (Debian's googletest source package), which
#   defines the GTest:: targets itself.
set(brisko_json_include "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${brisko_json_include}")
if(NOT EXISTS "${brisko_json_include}/nlohmann")
  file(CREATE_LINK /usr/include/nlohmann "${brisko_json_include}/nlohmann" SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${brisko_json_include}")

if(BRISKO_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()

# The WebView2 SDK, for the page host of the Windows shell.
include(cmake/BriskoWebView2Sdk.cmake)
