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
install(PROGRAMS dist/veltrastrand-session dist/veltrastrand-can-up DESTINATION /opt/veltrand/bin)
install(FILES dist/veltrastrand.service DESTINATION /lib/systemd/system)
install(PROGRAMS dist/veltrastrand.init DESTINATION /etc/init.d RENAME veltrastrand)
install(FILES dist/veltrastrand.default DESTINATION /etc/default RENAME veltrastrand)
# can0 brought up at the controller's bit rate whenever it appears.
install(FILES dist/80-veltrastrand-can.rules DESTINATION /lib/udev/rules.d)
# The touch screen's calibration: the script the Configuration runs, and
# the X driver whose calibration it measures.
install(PROGRAMS dist/xinput_calibrator_once.sh DESTINATION /usr/bin)
install(FILES dist/90-veltrastrand-touchscreen.conf DESTINATION /usr/share/X11/xorg.conf.d)

# The package holds only the program: making it (or installing) does not
# build the tests and tools first. scripts/package builds the program before.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# A Debian package of that tree (`cpack -G DEB` in the build folder; see
# scripts/package). Its dependencies are the shared libraries the program
# links plus what it runs or shows that no library pulls in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrastrand)
# Each build's package is newer than the one before: the version is the
# program's, then the date and number of the commit it is built from
# (6.0+20261213.1234), taken when the package is made (cmake/packageversion.cmake).
# VELTRA_PACKAGE_VERSION names one outright. The program's banner keeps its
# own version.
set(VELTRA_PACKAGE_VERSION "" CACHE STRING "Version of the Debian package (empty: from git)")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_VELTRA_PACKAGE_VERSION "${VELTRA_PACKAGE_VERSION}")
set(CPACK_VELTRA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/packageversion.cmake)
# The program without its symbols (the build folder keeps them).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "In-dash touch-screen display for engine controllers")
set(CPACK_PACKAGE_CONTACT "Veltrastrand developers <veltrastrand@localhost>")
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-roboto, fontconfig, tzdata, iproute2, tar, qt6-qpa-plugins, init-system-helpers")
# What the board's screen, touch screen and clock need where the image does
# not bring it: a bare X server (its frame-buffer driver beside the built-in
# modesetting one) with evdev for the touch screen, the calibrator and
# xinput that applies its result, xrandr to turn the screen; hwclock for the
# clock set from GPS and the menu; killall.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xserver-xorg-core, xserver-xorg-video-fbdev, xserver-xorg-input-evdev, xinput, xinput-calibrator, x11-xserver-utils, util-linux-extra, psmisc")
# The architecture is the target's, not the build machine's.
if(VELTRA_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VELTRA_DEB_ARCH})
elseif(CMAKE_CROSSCOMPILING)
  message(WARNING "the toolchain file names no Debian architecture (VELTRA_DEB_ARCH)")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/dist/debian/conffiles ${PROJECT_SOURCE_DIR}/dist/debian/postinst
    ${PROJECT_SOURCE_DIR}/dist/debian/preinst ${PROJECT_SOURCE_DIR}/dist/debian/prerm
    ${PROJECT_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
