# The native tree: portable code under AddressSanitizer and UndefinedBehaviorSanitizer.
add_compile_options(-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined
                    -fno-sanitize-recover=all -Wall -Wextra)
add_link_options(-fsanitize=address,undefined)
# Coverage feedback for the fuzz targets reaches into every library they link.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
