# Release tooling, added after the program's own subsystems and its tests:
# installation and the package.
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
