# Release tooling, added after the program's own subsystems: the whole-form
# fuzzer, the allocation test, the benchmarks and installation.
if(KYX_FUZZ)
  add_subdirectory(fuzz)
endif()
if(KYX_TESTS)
  add_subdirectory(tests/heap)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
if(KYX_TESTS OR KYX_BENCH)
  add_subdirectory(bench)
endif()
