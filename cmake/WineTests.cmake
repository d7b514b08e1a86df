# Windows tests run under the 64-bit Wine loader with a private prefix in the
# build tree. One wineserver serves them all: the fixture "wine" starts it
# before the first test and stops it after the last.

set(OSTREL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env;WINEPREFIX=${OSTREL_WINEPREFIX};WINEDEBUG=-all;/usr/lib/wine/wine64)

add_test(NAME wine.start COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/wine-session.sh start ${OSTREL_WINEPREFIX})
add_test(NAME wine.stop COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/wine-session.sh stop ${OSTREL_WINEPREFIX})
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)

# The path under which a program inside Wine sees a file of the build host.
function(ostrel_wine_path out unix_path)
  string(REPLACE "/" "\\\\" path "${unix_path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

# A GoogleTest executable that runs under Wine as one CTest test.
#   ostrel_wine_test(name sources... [STDERR_FILE file])
# With STDERR_FILE, the test's Unix standard error goes to that file, and is
# shown after the test ends. Every Wine program that the test starts inherits
# it, and Wine writes its debug trace there whatever Windows handles a program
# is given: the test reads the trace of the programs it starts from the file.
function(ostrel_wine_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "STDERR_FILE" "")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE gtest_main ostrel_test_support)
  target_link_options(${name} PRIVATE -static)
  if(arg_STDERR_FILE)
    add_test(NAME ${name}
             COMMAND sh -c "\"$@\" 2>\"${arg_STDERR_FILE}\"; status=$?; cat \"${arg_STDERR_FILE}\" >&2; exit $status"
                     sh ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600)
endfunction()
