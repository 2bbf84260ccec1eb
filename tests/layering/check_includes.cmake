# Fails when a file under SOURCE_DIR/src includes an area that is not below its own. The order is
# the one docs/architecture.md describes; areas on one level (session, vault, totp) do not include
# each other, so no circle can form among them.
#   cmake -DSOURCE_DIR=<tree> -P check_includes.cmake
# Lower levels first; the areas of one level are joined by "|".
set(level 0)
foreach(group IN ITEMS core platform bw "session|vault|totp" commands manifest app shell)
  string(REPLACE "|" ";" group_areas "${group}")
  foreach(area IN LISTS group_areas)
    set(level_of_${area} ${level})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src"
  "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.hpp" "${SOURCE_DIR}/src/*.h")
if(NOT sources)
  message(FATAL_ERROR "no sources under ${SOURCE_DIR}/src")
endif()

set(faults "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" area "${source}")
  if(NOT DEFINED level_of_${area})
    string(APPEND faults "\n  ${source}: the area '${area}' has no place in the order")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" target "${line}")
    if(target STREQUAL area)
      continue()
    endif()
    if(NOT DEFINED level_of_${target})
      string(APPEND faults "\n  ${source}: includes '${target}/', which has no place in the order")
    elseif(NOT level_of_${target} LESS level_of_${area})
      string(APPEND faults "\n  ${source}: ${area} includes ${target}, which is not below it")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes against the order of the areas:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files include only areas below their own")
