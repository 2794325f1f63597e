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

install(FILES ${CMAKE_SOURCE_DIR}/dist/tolvan.ini ${CMAKE_SOURCE_DIR}/dist/tolvan-autostart.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvan)
install(FILES ${CMAKE_SOURCE_DIR}/dist/tolvan.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/dist/system.ini.example DESTINATION ${TOLVAN_DOCDIR})

# /dev/uinput for the user at the screen, and its module loaded at start:
# what GNOME and KDE on Wayland need, which offer no virtual keyboard.
# udev and systemd-modules-load read these below /usr and /usr/local.
install(FILES ${CMAKE_SOURCE_DIR}/dist/60-tolvan-uinput.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/dist/tolvan-uinput.conf DESTINATION lib/modules-load.d)

# The icon as tools/icon draws it at build time.
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

foreach(page tolvan tolvan-vserial)
  set(VERSION ${PROJECT_VERSION})
  configure_file(${CMAKE_SOURCE_DIR}/dist/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# make package: a Debian package, its dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvan)
set(CPACK_PACKAGE_VENDOR "Tolvan")
set(CPACK_PACKAGE_CONTACT "Tolvan maintainers <tolvan@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial-port keyboard wedge for bar-code readers and scales")
set(CPACK_PACKAGE_DESCRIPTION "Tolvan types what a bar-code reader, a scale or a terminal sends on a serial
line into the application that has the keyboard focus: on X11 through XTEST,
on Wayland through the compositor's virtual keyboard (sway and the other
wlroots compositors) or uinput, and on the console through uinput.  A udev
rule gives the user at the screen access to /dev/uinput.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# Debug information stays in the build tree; the package ships stripped.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
