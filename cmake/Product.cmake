# How the shipped Windows executables are compiled and linked.
#
# The executables carry no C++ runtime: no exceptions, no RTTI, no unwind tables,
# and their own entry point in place of the C runtime's start-up code (see
# common/EntryPoint.cpp). That keeps a stub of a few kilobytes; one std::wstring
# alone would add some 200 KB. Everything is linked statically, so the files
# import system DLLs only, and nothing in them depends on the time of the build.

# Two for size: -fno-ipa-sra, since the compiler would otherwise give every
# file a private copy of each string method it calls (some 250 bytes apiece)
# instead of sharing one; -malign-data=abi, since it would align every array
# of 32 bytes or more to 32 bytes.
set(OSTREL_PRODUCT_COMPILE_OPTIONS
  -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections -fno-ident -fno-ipa-sra -malign-data=abi
  -Wall -Wextra -Werror=return-type)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(OSTREL_ENTRY_SYMBOL _EntryPoint@0)
else()
  set(OSTREL_ENTRY_SYMBOL EntryPoint)
endif()

set(OSTREL_PRODUCT_LINK_OPTIONS
  -municode -mwindows -static -s -nostartfiles
  -Wl,-e,${OSTREL_ENTRY_SYMBOL}
  -Wl,--gc-sections -Wl,--no-insert-timestamp -Wl,--build-id=none)

# Static library of product code: compiled the lean way, usable by tests too.
function(ostrel_product_library name)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE ${OSTREL_PRODUCT_COMPILE_OPTIONS})
  target_compile_definitions(${name} PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
endfunction()

# A shipped GUI executable with wWinMain behind our own entry point.
function(ostrel_product_executable name)
  add_executable(${name} WIN32 ${ARGN})
  target_compile_options(${name} PRIVATE ${OSTREL_PRODUCT_COMPILE_OPTIONS})
  target_compile_definitions(${name} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
  target_link_options(${name} PRIVATE ${OSTREL_PRODUCT_LINK_OPTIONS})
  target_link_libraries(${name} PRIVATE ostrel_entry)
endfunction()

# Copies a built file into dist/ (32-bit tree only, where OSTREL_DIST_DIR is set).
function(ostrel_collect_in_dist target)
  if(OSTREL_DIST_DIR)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${OSTREL_DIST_DIR}/$<TARGET_FILE_NAME:${target}>)
  endif()
endfunction()
