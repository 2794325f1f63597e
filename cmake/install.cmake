# How Tolvan is installed: the programs in bin, the two libraries in a
# directory of their own that only the programs' run path names, the desktop
# entry, icon, man pages and documentation where the desktop and man look.
# The installed program finds its defaults in <datadir>/tolvan and keeps
# each user's settings under ~/.config/tolvan.
include(GNUInstallDirs)
set(TOLVAN_PRIVATE_LIBDIR lib/tolvan)
set(TOLVAN_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/tolvan)

set_target_properties(tolvan tolvan-vserial PROPERTIES INSTALL_RPATH "$ORIGIN/../${TOLVAN_PRIVATE_LIBDIR}")
set_target_properties(w16 harlun PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS tolvan tolvan-vserial RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS w16 harlun LIBRARY DESTINATION ${TOLVAN_PRIVATE_LIBDIR} NAMELINK_SKIP)
# Beside the library, which starts it to release its keys should Tolvan be killed.
install(TARGETS tolvan-key-release RUNTIME DESTINATION ${TOLVAN_PRIVATE_LIBDIR})

install(FILES ${CMAKE_SOURCE_DIR}/dist/tolvan.ini ${CMAKE_SOURCE_DIR}/dist/tolvan-autostart.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvan)
# KWin grants its fake input to the program whose path the desktop entry's
# Exec= names, and that path is known only when installing (--prefix).
install(CODE "
  file(READ \"${CMAKE_SOURCE_DIR}/dist/tolvan.desktop\" entry)
  string(REPLACE \"\nExec=tolvan\n\" \"\nExec=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tolvan\n\" entry \"\${entry}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/desktop/tolvan.desktop\" \"\${entry}\")
")
install(FILES ${CMAKE_BINARY_DIR}/desktop/tolvan.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# make run: the same grant for the program in the build tree (tools/run.sh
# puts it where KWin looks for the run).
file(READ ${CMAKE_SOURCE_DIR}/dist/tolvan.desktop TOLVAN_DESKTOP_ENTRY)
string(REPLACE "\nExec=tolvan\n" "\nExec=${CMAKE_BINARY_DIR}/bin/tolvan\nNoDisplay=true\n" TOLVAN_DESKTOP_ENTRY "${TOLVAN_DESKTOP_ENTRY}")
file(WRITE ${CMAKE_BINARY_DIR}/desktop/tolvan-build.desktop "${TOLVAN_DESKTOP_ENTRY}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/dist/tolvan.desktop)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/dist/system.ini.example DESTINATION ${TOLVAN_DOCDIR})

# /dev/uinput for the user at the screen, and its module loaded at start:
# what GNOME and KDE on Wayland need, which offer no virtual keyboard.
# udev and systemd-modules-load read these below /usr and /usr/local.
install(FILES ${CMAKE_SOURCE_DIR}/dist/60-tolvan-uinput.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/dist/tolvan-uinput.conf DESTINATION lib/modules-load.d)

# The icon as tools/icon draws it at build time.
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The man pages compressed, as man reads them and Debian wants them; -n
# keeps the time stamp out, so the same page gives the same file.
set(man_pages "")
foreach(page tolvan tolvan-vserial)
  set(VERSION ${PROJECT_VERSION})
  configure_file(${CMAKE_SOURCE_DIR}/dist/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
    COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/man/${page}.1
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1
    COMMENT "Compressing the man page ${page}(1)")
  list(APPEND man_pages ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})

# make package: a Debian package, its dependencies found by dpkg-shlibdeps
# (cmake/debian-package.cmake).  Whoever builds packages for others names
# themselves: cmake -DTOLVAN_MAINTAINER="Name <address>".
set(TOLVAN_MAINTAINER "Tolvan developers <tolvan@example.org>" CACHE STRING
  "Maintainer of the Debian package: Name <address>")
# The first packaging of each version; a rebuild of the same version for
# Debian alone counts up.
set(TOLVAN_DEB_RELEASE 1 CACHE STRING "Debian revision of the package")
set(TOLVAN_DEB_VERSION ${PROJECT_VERSION}-${TOLVAN_DEB_RELEASE})
configure_file(${CMAKE_SOURCE_DIR}/dist/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/dist/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
set(CPACK_TOLVAN_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_TOLVAN_CHANGELOG ${CMAKE_BINARY_DIR}/debian/changelog)
set(CPACK_TOLVAN_COPYRIGHT ${CMAKE_BINARY_DIR}/debian/copyright)
set(CPACK_TOLVAN_LINTIAN_OVERRIDES ${CMAKE_SOURCE_DIR}/dist/debian/lintian-overrides)
set(CPACK_OBJCOPY_EXECUTABLE ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian-package.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvan)
set(CPACK_PACKAGE_VENDOR "Tolvan")
set(CPACK_PACKAGE_CONTACT "${TOLVAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TOLVAN_DEB_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial-port keyboard wedge for bar-code readers and scales")
set(CPACK_PACKAGE_DESCRIPTION "Tolvan types what a bar-code reader, a scale or a terminal sends on a serial
line into the application that has the keyboard focus: on X11 through XTEST,
on Wayland through the compositor's virtual keyboard (sway and the other
wlroots compositors), KWin's fake input (KDE Plasma) or uinput, and on the
console through uinput.  A udev
rule gives the user at the screen access to /dev/uinput.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# Debug information stays in the build tree; the package ships stripped.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
