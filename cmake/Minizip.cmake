# minizip's zip reader as a static library, from Debian's source package that
# scripts/install-deps.sh unpacks into a cache folder outside the repository.
# zlib comes from libz-mingw-w64-dev and is linked by its full path: plain -lz
# would pick the import library and make the executable need zlib1.dll.

set(OSTREL_DEPS_CACHE "$ENV{HOME}/.cache/ostrel-deps" CACHE PATH "Cache folder of scripts/install-deps.sh")
file(GLOB _minizip_dirs LIST_DIRECTORIES true "${OSTREL_DEPS_CACHE}/minizip-*")
list(SORT _minizip_dirs)
list(GET _minizip_dirs 0 MINIZIP_SOURCE_DIR)
if(NOT EXISTS "${MINIZIP_SOURCE_DIR}/unzip.c")
  message(FATAL_ERROR "minizip source not found under ${OSTREL_DEPS_CACHE}: run scripts/install-deps.sh")
endif()

set(ZLIB_STATIC_LIBRARY /usr/${OSTREL_TRIPLE}/lib/libz.a)
add_library(zlib_static STATIC IMPORTED)
set_target_properties(zlib_static PROPERTIES IMPORTED_LOCATION ${ZLIB_STATIC_LIBRARY})

add_library(minizip STATIC ${MINIZIP_SOURCE_DIR}/unzip.c ${MINIZIP_SOURCE_DIR}/ioapi.c)
target_include_directories(minizip SYSTEM PUBLIC ${MINIZIP_SOURCE_DIR})
target_compile_options(minizip PRIVATE -Os -ffunction-sections -fdata-sections
                       -fno-asynchronous-unwind-tables -w)
target_link_libraries(minizip PUBLIC zlib_static)
