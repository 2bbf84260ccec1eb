# One warning policy for every target of the project.
add_library(brisko_warnings INTERFACE)
target_compile_options(brisko_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  $<$<BOOL:${BRISKO_WARNINGS_AS_ERRORS}>:-Werror>)
# At -O2 and above GCC 12 misfires inside libstdc++ itself: -Wrestrict on std::string (GCC bug
# 105329, "accessing 9223372036854775810 or more bytes ... may overlap") and -Wnull-dereference in
# <streambuf>. Neither says anything about our code, so optimised GCC 12 builds leave them out.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(brisko_warnings INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict -Wno-null-dereference>)
endif()
