# The Debian package: one kavim_<version>_<arch>.deb with every program of the project under
# /usr/bin, their manual pages, the editor syntax files and share/doc/kavim, made by
# `cpack -G DEB` in the build folder or the `package` target. What goes in is what
# `cmake --install` installs (every install() rule of the tree).
# The programs (kxfer is installed by xfer/ itself) and their manual pages.
install(TARGETS kavim kpx kt5sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS khex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The editor syntax files of the test language, made by compiler/ from kpx's keyword table:
# vim's syntax file and filetype detection where Debian's vim looks for them, and the TextMate
# grammar in a folder that is also a VS Code extension.
install(FILES ${KPX_EDITOR_DIR}/vim/syntax/kpx.vim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/syntax)
install(FILES ${KPX_EDITOR_DIR}/vim/ftdetect/kpx.vim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/ftdetect)
install(FILES ${KPX_EDITOR_DIR}/textmate/kpx.tmLanguage.json ${KPX_EDITOR_DIR}/textmate/package.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kavim/textmate)
add_subdirectory(${PROJECT_SOURCE_DIR}/man)
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/package)   # tests of the above and of the .deb

set(KAVIM_PACKAGE_MAINTAINER "KAVIM developers <kavim@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

# The documentation folder every Debian package has (share/doc/kavim): the copyright file, the
# changelog in Debian's form, gzip-compressed (a native package's is changelog.gz), and the
# example sources with the file they include.
set(kavim_doc_dir ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${kavim_doc_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${kavim_doc_dir}/changelog.gz
                   COMMAND ${GZIP_PROGRAM} -9 -n -c ${kavim_doc_dir}/changelog > ${kavim_doc_dir}/changelog.gz
                   DEPENDS ${kavim_doc_dir}/changelog
                   COMMENT "Compressing the changelog")
add_custom_target(package_docs ALL DEPENDS ${kavim_doc_dir}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${kavim_doc_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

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
