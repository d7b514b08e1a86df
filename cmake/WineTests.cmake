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
function(ostrel_wine_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE gtest_main ostrel_test_support)
  target_link_options(${name} PRIVATE -static)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600)
endfunction()
