# Installation as Debian users expect it: the program and its session
# launcher in bin, its manual page compressed in share/man/man1; `cpack -G
# DEB` makes the package.
include(GNUInstallDirs)

find_program(GZIP_PROGRAM gzip REQUIRED)
set(kyx_manual_page ${CMAKE_BINARY_DIR}/kyxapp.1.gz)
# -n: no name or time stamp inside, so the page is the same on every build.
add_custom_command(OUTPUT ${kyx_manual_page}
                   COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_SOURCE_DIR}/doc/kyxapp.1 > ${kyx_manual_page}
                   DEPENDS ${CMAKE_SOURCE_DIR}/doc/kyxapp.1
                   COMMENT "Compressing the manual page")
add_custom_target(manual_page ALL DEPENDS ${kyx_manual_page})

install(TARGETS kyxapp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The hosting programs and their examples: hosting/CMakeLists.txt.
install(FILES ${kyx_manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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
# The package's dependencies are the shared libraries the binary links,
# found by dpkg-shlibdeps (Debian's dpkg-dev).
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): the .deb will declare no dependencies")
endif()
include(CPack)
