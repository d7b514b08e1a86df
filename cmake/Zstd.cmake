# zstd, the codec of compressed payload resources, from Debian's source
# package that scripts/install-deps.sh unpacks into the same cache folder as
# zlib and minizip (OSTREL_DEPS_CACHE, cmake/Minizip.cmake).
#
# zstd_decoder: the decoding side only, in every package, small where it is
# cold and fast where the time goes:
# - -Os for the frame and table code, -O2 for the Huffman and sequence
#   decoding (huf_decompress.c, zstd_decompress_block.c), where a payload's
#   bytes go through; unused functions dropped, no unwind tables;
#   -malign-data=abi on the mingw compilers, as for zlib (cmake/Minizip.cmake).
# - HUF_FORCE_DECOMPRESS_X1 and ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT: one
#   Huffman and one sequence decoder instead of two of each: both of each
#   would cost 22 KB more, beyond the package's budget, and gained nothing
#   measurable. Forcing nothing inline (ZSTD_NO_INLINE) would save 7.5 KB
#   but slow decoding by a sixth. The README's codec section gives the figures.
# - No legacy formats, no error strings, no tracing, no assembly (the
#   x86_64 Huffman loop is in a .S file that only Linux builds assemble).
# zstd_compress: the encoding side, for the packing tool only, built for
# speed. Without ZSTD_MULTITHREAD: the stream is the same on every machine
# whatever its processors, and the same from the Linux and the Windows tool.

file(GLOB _zstd_dirs LIST_DIRECTORIES true "${OSTREL_DEPS_CACHE}/libzstd-*")
list(SORT _zstd_dirs)
if(_zstd_dirs)
  list(GET _zstd_dirs 0 ZSTD_SOURCE_DIR)
endif()
if(NOT ZSTD_SOURCE_DIR OR NOT EXISTS "${ZSTD_SOURCE_DIR}/lib/decompress/zstd_decompress.c")
  message(FATAL_ERROR "zstd source not found under ${OSTREL_DEPS_CACHE}: run scripts/install-deps.sh")
endif()
set(_zstd_lib ${ZSTD_SOURCE_DIR}/lib)

set(_zstd_definitions
  HUF_FORCE_DECOMPRESS_X1 ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT
  ZSTD_LEGACY_SUPPORT=0 ZSTD_STRIP_ERROR_STRINGS ZSTD_NO_TRACE ZSTD_DISABLE_ASM
  DEBUGLEVEL=0)

add_library(zstd_decoder STATIC
  ${_zstd_lib}/common/entropy_common.c ${_zstd_lib}/common/error_private.c
  ${_zstd_lib}/common/fse_decompress.c ${_zstd_lib}/common/xxhash.c ${_zstd_lib}/common/zstd_common.c
  ${_zstd_lib}/decompress/huf_decompress.c ${_zstd_lib}/decompress/zstd_ddict.c
  ${_zstd_lib}/decompress/zstd_decompress.c ${_zstd_lib}/decompress/zstd_decompress_block.c)
target_include_directories(zstd_decoder SYSTEM PUBLIC ${_zstd_lib})
target_compile_definitions(zstd_decoder PRIVATE ${_zstd_definitions})
target_compile_options(zstd_decoder PRIVATE -Os -ffunction-sections -fno-asynchronous-unwind-tables -w)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  target_compile_options(zstd_decoder PRIVATE -malign-data=abi)
endif()
set_source_files_properties(${_zstd_lib}/decompress/huf_decompress.c ${_zstd_lib}/decompress/zstd_decompress_block.c
  TARGET_DIRECTORY zstd_decoder PROPERTIES COMPILE_OPTIONS -O2)

file(GLOB _zstd_compress_sources ${_zstd_lib}/compress/*.c)
list(FILTER _zstd_compress_sources EXCLUDE REGEX "zstdmt_compress\\.c$")
add_library(zstd_compress STATIC ${_zstd_compress_sources}
  ${_zstd_lib}/common/pool.c ${_zstd_lib}/common/threading.c)
target_compile_definitions(zstd_compress PRIVATE DEBUGLEVEL=0 ZSTD_DISABLE_ASM)
target_compile_options(zstd_compress PRIVATE -O2 -w)
if(OSTREL_SANITIZE)
  # The encoder only ever reads the author's own files, in the tool: under the
  # sanitizers and the fuzzers' coverage it would check zstd, not this project,
  # at five times the build's cost and many times the tests' (level 22). The
  # decoder, which reads what a package carries, stays instrumented.
  target_compile_options(zstd_compress PRIVATE -fno-sanitize=all -g0)
endif()
target_link_libraries(zstd_compress PUBLIC zstd_decoder)
