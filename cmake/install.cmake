# What `cmake --install` puts under the prefix, and the Debian package that
# CPack builds from the same rules (scripts/package):
#   bin/drawpick, bin/make-pcboard-sys, bin/ansi-view
#   share/man/man1/   a page for each program
#   share/drawpick/   the game's two files, and demo/ (a whole board to copy)
#   share/doc/drawpick/README.md
include(GNUInstallDirs)

install(TARGETS drawpick make-pcboard-sys ansi-view RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man pages, compressed as Debian keeps them (-n: no name or time
# stamp inside, so the same page gives the same bytes).
set(packed_pages "")
foreach(page drawpick make-pcboard-sys ansi-view)
  set(source ${CMAKE_SOURCE_DIR}/man/${page}.1)
  set(packed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${source} ${packed}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND packed_pages ${packed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${packed_pages})
install(FILES ${packed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES demo/DOOR/DRAWPICK.CNF demo/DOOR/DRAWPICK.SCR DESTINATION ${CMAKE_INSTALL_DATADIR}/drawpick)
install(DIRECTORY demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/drawpick/demo)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package.  Its run-time dependencies are read off the programs'
# own links by dpkg-shlibdeps, so they name the library packages of the
# release it is built on: none when the programs are linked whole
# (DRAWPICK_STATIC, the default where the static libraries link; the
# terminal descriptions ncursesw reads come with the essential
# ncurses-base), else ncursesw, libtelnet and the C library (the C++ run
# time is linked in unless DRAWPICK_LEAN_LINK is off).
set(DRAWPICK_MAINTAINER "DRAWPICK maintainers <drawpick@example.org>"
    CACHE STRING "The Debian package's maintainer field")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME drawpick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${DRAWPICK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A door that a PCBoard-compatible board runs for one caller on a modem,\n\
serial or TCP line: the caller picks Lotto, Fantasy 5, Play4 or Cash 3\n\
numbers on ANSI screens while the sysop watches a mirror of the screen.\n\
Includes make-pcboard-sys, which writes a drop file for a test call, and\n\
ansi-view, a previewer for the board's ANSI display files, with a demo board.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
