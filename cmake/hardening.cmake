# Debian's hardening flags for the program as it is packaged: fortified libc
# calls, the stack protector, a read-only relocation table bound at start-up,
# and format checks. dpkg-buildflags (package dpkg-dev) gives the current
# release's set; without it the set below, which every supported release
# takes. Optimisation and debug flags stay the build type's; a build without
# optimisation gets no _FORTIFY_SOURCE, which needs it. The sanitized build,
# the Windows program and the web page (Emscripten) are left alone.
#
# A release build (KYX_REPRODUCIBLE) maps its source and build folders away in
# what it records (debug information, build ids), so that the same sources
# build to the same bytes wherever they lie. Other builds keep the full paths
# a debugger finds the sources by.
option(KYX_REPRODUCIBLE "Record no source or build paths in the binaries" OFF)
if(KYX_REPRODUCIBLE)
  # The later map wins where both match: the build folder may lie inside the
  # source folder.
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                      -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
endif()

option(KYX_HARDEN "Build with Debian's hardening flags" ON)
if(NOT KYX_HARDEN OR KYX_SANITIZE OR WIN32 OR EMSCRIPTEN)
  return()
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(kyx_cppflags -D_FORTIFY_SOURCE=2)
set(kyx_cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
set(kyx_ldflags -Wl,-z,relro -Wl,-z,now)
if(DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # The build type chooses optimisation and debug information, and the map
    # above replaces dpkg-buildflags' own one of the current folder.
    list(FILTER flags EXCLUDE REGEX "^-(g.*|O.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
    string(TOLOWER ${kind} name)
    set(kyx_${name} ${flags})
  endforeach()
endif()

string(TOUPPER "${CMAKE_BUILD_TYPE}" kyx_build_type)
if(kyx_build_type STREQUAL "DEBUG" OR kyx_build_type STREQUAL "")
  list(FILTER kyx_cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
endif()
add_compile_options(${kyx_cppflags} ${kyx_cxxflags})
add_link_options(${kyx_ldflags})
string(JOIN " " kyx_hardening ${kyx_cppflags} ${kyx_cxxflags} ${kyx_ldflags})
message(STATUS "Hardening: ${kyx_hardening}")
