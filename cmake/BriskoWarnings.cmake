# One warning policy for every target of the project.
add_library(brisko_warnings INTERFACE)
target_compile_options(brisko_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  $<$<BOOL:${BRISKO_WARNINGS_AS_ERRORS}>:-Werror>)
