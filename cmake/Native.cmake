# The native tree: portable code under AddressSanitizer and UndefinedBehaviorSanitizer.
# OSTREL_SANITIZE=OFF gives a plain optimised build instead, for a Linux
# OstrelPack to copy onto a build machine.
option(OSTREL_SANITIZE "Build the native tree with the sanitizers and fuzzing coverage" ON)
if(OSTREL_SANITIZE)
  add_compile_options(-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined
                      -fno-sanitize-recover=all -Wall -Wextra)
  add_link_options(-fsanitize=address,undefined)
  # Coverage feedback for the fuzz targets reaches into every library they link.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
else()
  add_compile_options(-O2 -Wall -Wextra)
  add_link_options(-s)
endif()
