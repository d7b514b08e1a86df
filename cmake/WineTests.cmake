# Windows tests run under Wine, each in a prefix and under a wineserver of
# its own (cmake/wine-session.sh): the fixture "wine" boots the tree's
# template prefix once, and every test runs in a copy of it. Named kernel
# objects belong to a server, so tests that run packages and launchers, whose
# mutex names are fixed, run side by side.
#
# The 64-bit tree runs its programs under the 64-bit Wine loader. The 32-bit
# tree runs the shipped i686 code: Wine's 32-bit loader under qemu's user-mode
# emulator, every Wine process inside the namespace that
# scripts/wine32-namespace.sh makes (set up by scripts/install-deps.sh). Its
# prefix holds both halves; the wineserver and the system processes stay
# native 64-bit.
#
# Limits: each test has one in seconds for eight cores of the 64-bit tree.
# The 32-bit tree multiplies it by OSTREL_EMULATION_FACTOR, and the run
# itself by up to four where there are fewer cores and by up to four again
# on a busy machine (wine-session.sh).
# CTest's own timeout stays above the largest of those, so that the test's
# own limit, which says where it stopped, always comes first.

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
  # The emulated i686 programs take several times as long as the twins.
  set(OSTREL_EMULATION_FACTOR 4)
else()
  set(OSTREL_WINE_NAMESPACE)
  set(OSTREL_EMULATION_FACTOR 1)
endif()
# A command prefix that runs what follows it in a prefix of its own.
set(OSTREL_WINE_RUN ${OSTREL_WINE_NAMESPACE};sh;${CMAKE_SOURCE_DIR}/cmake/wine-session.sh;run;${OSTREL_WINEPREFIX})
# The 64-bit loader starts a 32-bit program through the 32-bit one.
set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTREL_WINE_RUN};/usr/lib/wine/wine64)

add_test(NAME wine.prepare
         COMMAND ${OSTREL_WINE_NAMESPACE} sh ${CMAKE_SOURCE_DIR}/cmake/wine-session.sh prepare ${OSTREL_WINEPREFIX})
set_tests_properties(wine.prepare PROPERTIES FIXTURES_SETUP wine TIMEOUT 900)

# The path under which a program inside Wine sees a file of the build host.
function(ostrel_wine_path out unix_path)
  string(REPLACE "/" "\\\\" path "${unix_path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

# Gives a Wine test its limit: seconds on eight cores in the 64-bit tree,
# some three times what it takes on a quiet machine. The limit is also the
# test's cost, by which CTest starts the longest tests first.
#   ostrel_wine_limit(name seconds)
function(ostrel_wine_limit name seconds)
  math(EXPR limit "${seconds} * ${OSTREL_EMULATION_FACTOR}")
  math(EXPR backstop "${limit} * 16 + 120")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${backstop} COST ${limit})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION "OSTREL_TEST_LIMIT=set:${limit}")
endfunction()

# A test whose command runs in a Wine prefix of its own; the command finds it
# in WINEPREFIX, with WINEDEBUG=-all.
#   ostrel_add_wine_test(name command args...)
function(ostrel_add_wine_test name)
  add_test(NAME ${name} COMMAND ${OSTREL_WINE_RUN} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION "OSTREL_EMULATION_FACTOR=set:${OSTREL_EMULATION_FACTOR}")
  ostrel_wine_limit(${name} 180)
endfunction()

# A test that runs a shell script which starts Wine programs itself
# (/usr/lib/wine/wine64, with WINEPREFIX and WINEDEBUG set for it).
#   ostrel_wine_script_test(name script args...)
function(ostrel_wine_script_test name script)
  ostrel_add_wine_test(${name} sh ${script} ${ARGN})
endfunction()

# A GoogleTest executable that runs under Wine.
#   ostrel_wine_test(name sources... [STDERR_FILE] [PARTS part=filter...])
# With STDERR_FILE, the test's Unix standard error goes to a file in its
# prefix, which the test reads as TEST_STDERR_FILE, and is shown after the
# test ends. Every Wine program that the test starts inherits it, and Wine
# writes its debug trace there whatever Windows handles a program is given:
# the test reads the trace of the programs it starts from the file.
# Without PARTS the program is one CTest test. With PARTS it is one CTest test
# a part, name.part, each running the GoogleTest cases that its filter picks
# in a prefix of its own, so that the parts of a long program run side by
# side; the filter "rest" picks every case that no other part names, so that
# no case is left out when cases are added.
function(ostrel_wine_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STDERR_FILE" "" "PARTS")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE gtest_main ostrel_test_support)
  target_link_options(${name} PRIVATE -static)
  if(arg_STDERR_FILE)
    target_compile_definitions(${name} PRIVATE "TEST_STDERR_FILE=L\"C:\\\\test-stderr.txt\"")
    # Lines, not semicolons, between the commands: the text passes through a list.
    set(command sh -c "status=0\nfile=$WINEPREFIX/drive_c/test-stderr.txt\n\"$@\" 2>\"$file\" || status=$?\ncat \"$file\" >&2\nexit $status"
                sh /usr/lib/wine/wine64 $<TARGET_FILE:${name}>)
  else()
    set(command /usr/lib/wine/wine64 $<TARGET_FILE:${name}>)
  endif()
  if(NOT arg_PARTS)
    ostrel_add_wine_test(${name} ${command})
    return()
  endif()
  set(named)
  foreach(part IN LISTS arg_PARTS)
    # The cases a part names: its filter up to its exclusions, if any.
    string(REGEX REPLACE "^[^=]*=" "" filter "${part}")
    string(REGEX REPLACE ":?-.*$" "" filter "${filter}")
    if(NOT filter STREQUAL "rest")
      list(APPEND named ${filter})
    endif()
  endforeach()
  list(JOIN named ":" others)
  foreach(part IN LISTS arg_PARTS)
    string(REGEX REPLACE "=.*$" "" label "${part}")
    string(REGEX REPLACE "^[^=]*=" "" filter "${part}")
    if(filter STREQUAL "rest")
      set(filter "-${others}")
    endif()
    ostrel_add_wine_test(${name}.${label} ${command})
    set_property(TEST ${name}.${label} APPEND PROPERTY ENVIRONMENT_MODIFICATION "GTEST_FILTER=set:${filter}")
  endforeach()
endfunction()
