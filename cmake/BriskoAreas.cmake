# Each area of the tree owns its own CMakeLists.txt; a folder without one is skipped, so areas
# can be added one at a time.
function(brisko_add_area dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

# A GoogleTest binary of the project: sources, libraries, registered with CTest.
function(brisko_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main brisko_warnings)
  # Labels are set by a script that CTest runs after the discovered tests are added: passed
  # through gtest_discover_tests' PROPERTIES, a list such as "core;tsan" is split into separate
  # arguments and every label after the first is lost.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_script}"
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
  # The thread-safety build runs only these binaries; brisko_tsan_tests (tests/) builds them.
  if("tsan" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY BRISKO_TSAN_TESTS ${name})
  endif()
endfunction()
