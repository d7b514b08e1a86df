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

# The image flags: relocations kept, so the system may place the image
# anywhere (DYNAMIC_BASE, HIGH_ENTROPY_VA on x86_64); data never executed
# (NX_COMPAT); no structured exception handlers at all (NO_SEH: the product
# registers none, and on i686 an exception handler that the image does not
# list would otherwise count as its own); aware of terminal servers, so that
# the system does not redirect its registry and INI file accesses per session.
set(OSTREL_PRODUCT_LINK_OPTIONS
  -municode -mwindows -static -s -nostartfiles
  -Wl,-e,${OSTREL_ENTRY_SYMBOL}
  -Wl,--gc-sections -Wl,--no-insert-timestamp -Wl,--build-id=none
  -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-seh -Wl,--tsaware)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  list(APPEND OSTREL_PRODUCT_LINK_OPTIONS -Wl,--high-entropy-va)
endif()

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

# Points the image's load configuration entry at the executable's
# _load_config_used record. No code names the record, so it must survive the
# removal of unused sections, and this linker sets no entry for it in the
# header: a step after the link does, from the linker's map.
function(ostrel_load_configuration target)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(symbol __load_config_used)
  else()
    set(symbol _load_config_used)
  endif()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  target_link_options(${target} PRIVATE -Wl,--undefined=${symbol} -Wl,-Map,${map})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/set_load_config.py $<TARGET_FILE:${target}>
            ${map} _load_config_used)
endfunction()
