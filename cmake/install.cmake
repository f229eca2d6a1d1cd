# Installation as Debian users expect it: the programs in bin, stripped; the
# manual pages compressed in share/man/man1; the licence and the changelog in
# share/doc/kyxapp. `cpack -G DEB` makes the package of the same files.
# Everything installed is built by the default target, which every build
# (./build.sh run, ./build.sh test, cmake --build) makes.
include(GNUInstallDirs)

find_program(GZIP_PROGRAM gzip REQUIRED)
# kyx_gzip(SOURCE OUTPUT): OUTPUT, SOURCE compressed at build time, part of the
# default target. -n: no name or time stamp inside, the same bytes on every build.
function(kyx_gzip source output)
  get_filename_component(name ${output} NAME)
  get_filename_component(folder ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  add_custom_command(OUTPUT ${output}
                     COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${output}
                     DEPENDS ${source}
                     COMMENT "Compressing ${name}")
  string(MAKE_C_IDENTIFIER "gzip_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

# Every manual page of doc/, section 1: a new program's page is picked up by
# its name alone.
file(GLOB kyx_manual_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/*.1)
foreach(source ${kyx_manual_sources})
  get_filename_component(name ${source} NAME)
  kyx_gzip(${source} ${CMAKE_BINARY_DIR}/man/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
kyx_gzip(${CMAKE_SOURCE_DIR}/doc/debian/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)

# The hosting programs and their examples: hosting/CMakeLists.txt.
install(FILES ${CMAKE_SOURCE_DIR}/doc/debian/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Installed programs carry no symbols or debug information, and none of the
# compiler's notes that Debian leaves out (.comment, .note): every ELF file
# this installation put into bin, the hosting programs' too, as the last
# step. `cmake --install build` installs what `cmake --install build --strip`
# and the package do.
install(TARGETS kyxapp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP OR CMAKE_INSTALL_DO_STRIP)
  foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    set(file \"\$ENV{DESTDIR}\${installed}\")
    if(installed MATCHES \"/${CMAKE_INSTALL_BINDIR}/[^/]+\$\" AND NOT IS_SYMLINK \"\${file}\")
      file(READ \"\${file}\" magic LIMIT 4 HEX)
      if(magic STREQUAL \"7f454c46\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \"\${file}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endif()
  endforeach()
endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kyxapp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KYX <applications@kyx.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "membership application generator of the computer-art group KYX")
set(CPACK_PACKAGE_DESCRIPTION
    "kyxapp shows two title screens and a full-screen form of seventeen fields in an\n80x25 PC-style text console, then writes the applicant's answers into a code\npage 437 application file in the current directory.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_directories.cmake)
# The package's dependencies are the shared libraries the binary links,
# found by dpkg-shlibdeps (Debian's dpkg-dev).
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): the .deb will declare no dependencies")
endif()
include(CPack)
