# What goes onto the board, at the places the program names: the program,
# its pictures, the plug-in folder and the start-up files. Development tools
# and tests are never installed. `cmake --install <build>` with DESTDIR set
# lays the same tree into a staging folder.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/veltrand CACHE PATH "Install prefix (the paths are fixed)" FORCE)
endif()
install(TARGETS veltrastrand RUNTIME DESTINATION /opt/veltrand/bin)
install(DIRECTORY content/ DESTINATION /opt/veltrand/content
        FILES_MATCHING PATTERN "*.png" PATTERN "*.bmp")
install(DIRECTORY DESTINATION /opt/veltrand/plugins)
install(FILES dist/veltrastrand.service DESTINATION /lib/systemd/system)
install(PROGRAMS dist/veltrastrand.init DESTINATION /etc/init.d RENAME veltrastrand)
install(FILES dist/veltrastrand.default DESTINATION /etc/default RENAME veltrastrand)

# A Debian package of that tree (`cpack -G DEB` in the build folder; see
# scripts/package). Its dependencies are the shared libraries the program
# links plus what it runs or shows that no library pulls in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrastrand)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "In-dash touch-screen display for engine controllers")
set(CPACK_PACKAGE_CONTACT "Veltrastrand developers <veltrastrand@localhost>")
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-roboto, fontconfig, tzdata, iproute2, tar, qt6-qpa-plugins")
# The architecture is the target's, not the build machine's.
if(VELTRA_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VELTRA_DEB_ARCH})
elseif(CMAKE_CROSSCOMPILING)
  message(WARNING "the toolchain file names no Debian architecture (VELTRA_DEB_ARCH)")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/dist/debian/conffiles ${PROJECT_SOURCE_DIR}/dist/debian/postinst
    ${PROJECT_SOURCE_DIR}/dist/debian/prerm ${PROJECT_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
