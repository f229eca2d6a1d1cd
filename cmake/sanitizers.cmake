# Hardened builds. KYX_SANITIZE builds everything, tests and program alike,
# with AddressSanitizer and UndefinedBehaviorSanitizer; any report ends the
# process with a failure. KYX_FUZZ (clang only) adds the coverage
# instrumentation libFuzzer steers by, and the fuzz targets in fuzz/.
option(KYX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KYX_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(KYX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KYX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KYX_FUZZ needs clang: configure with CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# kyx_fuzz_target(NAME SOURCE src SEEDS dir SECONDS s TIMEOUT t LIBS libs...
#                 [OPTIONS libfuzzer-options...]): a libFuzzer target of the
# fuzzing build, run for SECONDS as one test labelled fuzz. New inputs go to
# a corpus in the build folder; the seeds stay untouched.
function(kyx_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 fuzz "" "SOURCE;SEEDS;SECONDS;TIMEOUT" "LIBS;OPTIONS")
  add_executable(${name} ${fuzz_SOURCE})
  target_link_libraries(${name} PRIVATE ${fuzz_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(NOT KYX_TESTS)
    return()
  endif()
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${fuzz_SECONDS} ${fuzz_OPTIONS} -print_final_stats=1
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${corpus} ${fuzz_SEEDS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${fuzz_TIMEOUT})
endfunction()
