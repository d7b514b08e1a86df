# minizip's zip reader as a static library, from Debian's source package that
# scripts/install-deps.sh unpacks into a cache folder outside the repository.
# zlib comes from libz-mingw-w64-dev and is linked by its full path: plain -lz
# would pick the import library and make the executable need zlib1.dll.

if(DEFINED ENV{OSTREL_CACHE})
  set(_deps_cache "$ENV{OSTREL_CACHE}")
else()
  set(_deps_cache "$ENV{HOME}/.cache/ostrel-deps")
endif()
set(OSTREL_DEPS_CACHE "${_deps_cache}" CACHE PATH "Cache folder of scripts/install-deps.sh")
file(GLOB _minizip_dirs LIST_DIRECTORIES true "${OSTREL_DEPS_CACHE}/minizip-*")
list(SORT _minizip_dirs)
list(GET _minizip_dirs 0 MINIZIP_SOURCE_DIR)
if(NOT EXISTS "${MINIZIP_SOURCE_DIR}/unzip.c")
  message(FATAL_ERROR "minizip source not found under ${OSTREL_DEPS_CACHE}: run scripts/install-deps.sh")
endif()

# zlib: the inflate side built from Debian's zlib source when the cache has
# it (no unwind tables, unused functions dropped: some 12 KB less in every
# package); otherwise the prebuilt static library of libz-mingw-w64-dev.
#
# Built for size, since every package carries it:
# - -Os throughout. inffast.c, the inner loop of inflating, was once built
#   with -O2; on a payload of 2,400 files and 220 MB inflated, one thread
#   took 0.454-0.480 s with it and 0.461-0.475 s with -Os (best of 7, two
#   runs each), while -O2 costs 316 bytes in the 32-bit package.
# - DYNAMIC_CRC_TABLE and BUILDFIXED make the CRC-32 tables and the fixed
#   Huffman tables at first use (some 7 KB of tables out of the file). The
#   CRC-32 tables are made under zlib's own lock (C11 atomics); the fixed
#   tables are not, so the unpacker makes them on its reading thread before
#   its workers start (unpacker/archive/EntryWriters.cpp).
# - Adler-32 from zlib-adler32.c, a plain loop of some 60 bytes instead of
#   adler32.c's 700: inflate (and the packing tool's deflate) link it for
#   zlib-wrapped streams, and only raw deflate data (zip entries) is ever
#   inflated or deflated here.
# - NO_GZIP: minizip asks for raw deflate data only, so the gzip wrapper's
#   code goes.
# - -malign-data=abi (the mingw compilers): arrays aligned as the ABI asks,
#   not to 32 bytes.
# - No -fdata-sections: with it, mingw's compiler puts zero-filled arrays into
#   .data$ sections instead of .bss, and the run-time tables would take file
#   space again.
file(GLOB _zlib_dirs LIST_DIRECTORIES true "${OSTREL_DEPS_CACHE}/zlib-*")
list(SORT _zlib_dirs)
if(_zlib_dirs)
  list(GET _zlib_dirs 0 ZLIB_SOURCE_DIR)
endif()
if(ZLIB_SOURCE_DIR AND EXISTS "${ZLIB_SOURCE_DIR}/inflate.c")
  # inflate.c is built from a copy whose "tables not built yet" flag starts at
  # zero: initialised to one, it was the only initialised data of the package,
  # and a data section of 4 bytes takes 512 bytes of file.
  file(READ ${ZLIB_SOURCE_DIR}/inflate.c _inflate_text)
  set(_inflate_fixed "${_inflate_text}")
  foreach(_change "static int virgin = 1|static int built = 0" "if (virgin)|if (!built)" "virgin = 0|built = 1")
    string(REPLACE "|" ";" _change "${_change}")
    list(GET _change 0 _from)
    list(GET _change 1 _to)
    string(FIND "${_inflate_fixed}" "${_from}" _at)
    if(_at EQUAL -1)
      message(FATAL_ERROR "${ZLIB_SOURCE_DIR}/inflate.c: \"${_from}\" not found")
    endif()
    string(REPLACE "${_from}" "${_to}" _inflate_fixed "${_inflate_fixed}")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/zlib/inflate.c.new "${_inflate_fixed}")
  configure_file(${CMAKE_BINARY_DIR}/zlib/inflate.c.new ${CMAKE_BINARY_DIR}/zlib/inflate.c COPYONLY)
  add_library(zlib_static STATIC
    ${CMAKE_CURRENT_LIST_DIR}/zlib-adler32.c ${ZLIB_SOURCE_DIR}/crc32.c ${ZLIB_SOURCE_DIR}/inffast.c
    ${CMAKE_BINARY_DIR}/zlib/inflate.c ${ZLIB_SOURCE_DIR}/inftrees.c ${ZLIB_SOURCE_DIR}/zutil.c)
  target_include_directories(zlib_static SYSTEM BEFORE PUBLIC ${ZLIB_SOURCE_DIR})
  target_compile_options(zlib_static PRIVATE -Os -ffunction-sections -fno-asynchronous-unwind-tables -w)
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    target_compile_options(zlib_static PRIVATE -malign-data=abi)
  endif()
  target_compile_definitions(zlib_static PRIVATE DYNAMIC_CRC_TABLE BUILDFIXED NO_GZIP)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  message(WARNING "zlib source not found under ${OSTREL_DEPS_CACHE}: linking the prebuilt mingw zlib")
  add_library(zlib_static STATIC IMPORTED)
  set_target_properties(zlib_static PROPERTIES IMPORTED_LOCATION /usr/${OSTREL_TRIPLE}/lib/libz.a)
else()
  find_package(ZLIB REQUIRED)
  add_library(zlib_static INTERFACE)
  target_link_libraries(zlib_static INTERFACE ZLIB::ZLIB)
endif()

# unzip.c is built from a copy with one change per platform:
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # Every caller brings its own file functions (the unpacker reads through
  # unpacker/archive/BufferedArchiveFile.h, the packing tool from memory), so
  # unzOpen's fallback to the C stdio functions is never wanted. The copy
  # refuses to open an archive without file functions: nothing can reach the
  # stdio functions then, and they are built in their 32-bit form (below).
  set(_unzip_from "        fill_fopen64_filefunc(&us.z_filefunc.zfile_func64);")
  set(_unzip_to "        return NULL;")
  set(_unzip_what "the fallback to the stdio file functions")
else()
  # unzip.c recognises the zip64 markers (0xFFFFFFFF) by comparing with
  # (unsigned long)-1, which is 64 bits wide on 64-bit Linux: built as it is,
  # the native reader would ignore every zip64 size and offset. The copy
  # compares with the 32-bit value, as the Windows builds do.
  set(_unzip_from "(unsigned long)-1")
  set(_unzip_to "0xFFFFFFFFul")
  set(_unzip_what "the zip64 comparisons to fix for 64-bit Linux")
endif()
# The zip writer of the packing tool's zip command, from the same minizip as
# the reader, and the deflate side of zlib that it needs (the packages carry
# only the inflate side). Without encryption: no password is ever given.
if(TARGET zlib_static AND ZLIB_SOURCE_DIR AND EXISTS "${ZLIB_SOURCE_DIR}/deflate.c")
  add_library(zlib_deflate STATIC ${ZLIB_SOURCE_DIR}/deflate.c ${ZLIB_SOURCE_DIR}/trees.c)
  target_include_directories(zlib_deflate SYSTEM BEFORE PUBLIC ${ZLIB_SOURCE_DIR})
  target_compile_options(zlib_deflate PRIVATE -O2 -w)
  target_compile_definitions(zlib_deflate PRIVATE NO_GZIP)
  target_link_libraries(zlib_deflate PUBLIC zlib_static)
else()
  add_library(zlib_deflate INTERFACE)
  target_link_libraries(zlib_deflate INTERFACE zlib_static)
endif()

file(READ ${MINIZIP_SOURCE_DIR}/unzip.c _unzip_text)
string(REPLACE "${_unzip_from}" "${_unzip_to}" _unzip_fixed "${_unzip_text}")
if(_unzip_fixed STREQUAL _unzip_text)
  message(FATAL_ERROR "${MINIZIP_SOURCE_DIR}/unzip.c: ${_unzip_what} not found")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/minizip/unzip.c.new "${_unzip_fixed}")
configure_file(${CMAKE_BINARY_DIR}/minizip/unzip.c.new ${CMAKE_BINARY_DIR}/minizip/unzip.c COPYONLY)
set(_ioapi_source ${MINIZIP_SOURCE_DIR}/ioapi.c)
set(_zip_sources ${MINIZIP_SOURCE_DIR}/zip.c ${MINIZIP_SOURCE_DIR}/ioapi.c)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # ioapi.c is split in two: the reader, in every package, gets it without its
  # stdio file functions, which nothing there reaches (see above): unused,
  # they were dropped from the code, but their imports of msvcrt stayed. The
  # zip writer gets them, and the reader's part from the reader's library.
  file(READ ${MINIZIP_SOURCE_DIR}/ioapi.c _ioapi_text)
  string(FIND "${_ioapi_text}" "voidpf call_zopen64 (" _calls_at)
  string(FIND "${_ioapi_text}" "static voidpf  ZCALLBACK fopen_file_func OF((" _stdio_at)
  if(_calls_at EQUAL -1 OR _stdio_at EQUAL -1)
    message(FATAL_ERROR "${MINIZIP_SOURCE_DIR}/ioapi.c: its parts not found")
  endif()
  string(SUBSTRING "${_ioapi_text}" 0 ${_calls_at} _ioapi_head)
  string(SUBSTRING "${_ioapi_text}" 0 ${_stdio_at} _ioapi_calls)
  string(SUBSTRING "${_ioapi_text}" ${_stdio_at} -1 _ioapi_stdio)
  file(WRITE ${CMAKE_BINARY_DIR}/minizip/ioapi.c.new "${_ioapi_calls}")
  configure_file(${CMAKE_BINARY_DIR}/minizip/ioapi.c.new ${CMAKE_BINARY_DIR}/minizip/ioapi.c COPYONLY)
  file(WRITE ${CMAKE_BINARY_DIR}/minizip/ioapi_stdio.c.new "${_ioapi_head}${_ioapi_stdio}")
  configure_file(${CMAKE_BINARY_DIR}/minizip/ioapi_stdio.c.new ${CMAKE_BINARY_DIR}/minizip/ioapi_stdio.c COPYONLY)
  set(_ioapi_source ${CMAKE_BINARY_DIR}/minizip/ioapi.c)
  set(_zip_sources ${MINIZIP_SOURCE_DIR}/zip.c ${CMAKE_BINARY_DIR}/minizip/ioapi_stdio.c)
endif()
set(_minizip_sources ${CMAKE_BINARY_DIR}/minizip/unzip.c ${_ioapi_source})
add_library(minizip STATIC ${_minizip_sources})
target_include_directories(minizip SYSTEM PUBLIC ${MINIZIP_SOURCE_DIR})
target_compile_options(minizip PRIVATE -Os -ffunction-sections -fdata-sections
                       -fno-asynchronous-unwind-tables -w)
target_link_libraries(minizip PUBLIC zlib_static)

add_library(minizip_zip STATIC ${_zip_sources})
target_include_directories(minizip_zip SYSTEM PUBLIC ${MINIZIP_SOURCE_DIR})
target_compile_definitions(minizip_zip PRIVATE NOCRYPT)
target_compile_options(minizip_zip PRIVATE -O2 -w)
target_link_libraries(minizip_zip PUBLIC minizip zlib_deflate)
