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
