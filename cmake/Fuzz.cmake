# libFuzzer targets for the portable code, built in the native tree with clang.
# Each runs for a bounded time as a test: a crash or a sanitizer report fails it.
# The corpus it grows stays in the build tree; the seeds it starts from are in git.

set(OSTREL_FUZZ_SECONDS 60 CACHE STRING "How long each fuzz test runs")

# ostrel_fuzz_target(NAME SOURCE SEED_DIR LIBRARIES...)
function(ostrel_fuzz_target name source seeds)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARGN})
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                   $<TARGET_FILE:${name}> -max_total_time=${OSTREL_FUZZ_SECONDS} -print_final_stats=1
                   ${corpus} ${seeds})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  file(MAKE_DIRECTORY ${corpus})
endfunction()
