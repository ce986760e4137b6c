# The Debian package: one kavim_<version>_<arch>.deb with every program of the project under
# /usr/bin and its manual pages, made by `cpack -G DEB` in the build folder or the `package`
# target. What goes in is what `cmake --install` installs (every install() rule of the tree).
# The programs (kxfer is installed by xfer/ itself) and their manual pages.
install(TARGETS kavim kpx kt5sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS khex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_subdirectory(${PROJECT_SOURCE_DIR}/man)
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/package)   # tests of the above and of the .deb

set(KAVIM_PACKAGE_MAINTAINER "KAVIM developers <kavim@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KAVIM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "programming workstation for the Vendal KT-5A troubleshooter")
# Lines of at most 72 characters; none may start with a dot (a lone "." is a blank line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KAVIM is a full-screen menu shell in the terminal for the engineers and
bench technicians who work with the Vendal KT-5A microprocessor
troubleshooter: it sends compiled test programs to the instrument over a
serial line, receives programs and source text from it, edits, compiles,
prints and deletes source files, and shows what the instrument sends.
.
The package also holds kpx, the compiler of the KT-5A test language
(sources in, hex files out), khex, which checks a hex file, shows what
it holds and recovers its source, kt5sim, a simulator that stands in for the
instrument on a pseudo-terminal or a serial device, and kxfer, which
sends and receives files over a serial line with XMODEM, YMODEM, Kermit
or plain ASCII.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)          # kavim_1.0.0_amd64.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KAVIM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)                         # the programs without their debug sections
# The shared libraries the programs use (the ncurses runtime above all): measured from the
# programs by dpkg-shlibdeps where it is installed (dpkg-dev), else named here.
find_program(KAVIM_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KAVIM_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libncursesw6, libtinfo6")
endif()
# `make package_source` would otherwise sweep up build folders and the repository itself.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/_CPack_Packages/" "\\\\.deb$")
include(CPack)
