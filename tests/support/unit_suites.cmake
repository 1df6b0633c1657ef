# Read by ctest when it runs (tests/CMakeLists.txt sets exe, prefix and fixture): one test per
# GoogleTest suite of exe, as the program itself lists them, named <prefix><suite>.
execute_process(COMMAND "${exe}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  # A program that cannot list its tests runs them all as one test, rather than leaving an empty
  # set or a test that only lists again.
  add_test(${prefix}unit_tests "${exe}" --gtest_color=no)
  set_tests_properties(${prefix}unit_tests PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED ${fixture})
  return()
endif()
string(REGEX MATCHALL "(^|\n)[A-Za-z0-9_/]+\\." heads "${listing}")
foreach(head IN LISTS heads)
  string(REGEX REPLACE "^\n?(.*)\\.$" "\\1" suite "${head}")
  add_test(${prefix}${suite} "${exe}" "--gtest_filter=${suite}.*" --gtest_color=no)
  set_tests_properties(${prefix}${suite} PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED ${fixture})
endforeach()
