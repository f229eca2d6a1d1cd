# Release tooling, added after the program's own subsystems: the whole-form
# fuzzer and installation.
if(KYX_FUZZ)
  add_subdirectory(fuzz)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
add_subdirectory(bench)
