# Windows tests run under Wine with a private prefix in the build tree. One
# wineserver serves them all: the fixture "wine" starts it before the first
# test and stops it after the last.
#
# The 64-bit tree runs its programs under the 64-bit Wine loader. The 32-bit
# tree runs the shipped i686 code: Wine's 32-bit loader under qemu's user-mode
# emulator, every Wine process inside the namespace that
# scripts/wine32-namespace.sh makes (set up by scripts/install-deps.sh). Its
# prefix holds both halves; the wineserver and the system processes stay
# native 64-bit.

set(OSTREL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  if(DEFINED ENV{OSTREL_CACHE})
    set(wine32_default $ENV{OSTREL_CACHE}/wine32)
  else()
    set(wine32_default $ENV{HOME}/.cache/ostrel-deps/wine32)
  endif()
  set(OSTREL_WINE32 ${wine32_default} CACHE PATH "The emulated 32-bit Wine (scripts/install-wine32.sh)")
  # A command prefix that runs what follows it where 32-bit programs run.
  set(OSTREL_WINE_NAMESPACE /usr/bin/env;OSTREL_WINE32=${OSTREL_WINE32};bash;${CMAKE_SOURCE_DIR}/scripts/wine32-namespace.sh)
else()
  set(OSTREL_WINE_NAMESPACE)
endif()
# The 64-bit loader starts a 32-bit program through the 32-bit one.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${OSTREL_WINE_NAMESPACE};/usr/bin/env;WINEPREFIX=${OSTREL_WINEPREFIX};WINEDEBUG=-all;/usr/lib/wine/wine64)

add_test(NAME wine.start COMMAND ${OSTREL_WINE_NAMESPACE} sh ${CMAKE_SOURCE_DIR}/cmake/wine-session.sh start ${OSTREL_WINEPREFIX})
add_test(NAME wine.stop COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/wine-session.sh stop ${OSTREL_WINEPREFIX})
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
if(OSTREL_WINE_NAMESPACE)
  # The wineserver opens the files for every test, in the namespace it was
  # started in, which sees only the mounts made before it: the small disk of
  # the disk-full test (tests/unpacker/archive) is mounted first.
  set_tests_properties(wine.start PROPERTIES FIXTURES_REQUIRED small_disk)
endif()

# The path under which a program inside Wine sees a file of the build host.
function(ostrel_wine_path out unix_path)
  string(REPLACE "/" "\\\\" path "${unix_path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

# A test that runs a shell script which starts Wine programs itself
# (/usr/lib/wine/wine64, with WINEPREFIX and WINEDEBUG set for it).
#   ostrel_wine_script_test(name script args...)
function(ostrel_wine_script_test name script)
  add_test(NAME ${name} COMMAND ${OSTREL_WINE_NAMESPACE} sh ${script} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
                       ENVIRONMENT "WINEPREFIX=${OSTREL_WINEPREFIX};WINEDEBUG=-all")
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
