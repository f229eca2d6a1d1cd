# Release tooling, added after the program's own subsystems and its tests:
# installation and the package, and the benchmarks.
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
if(KYX_TESTS OR KYX_BENCH)
  add_subdirectory(bench)
endif()
