# Shared part of the cross toolchain files: Debian's cross compiler for the
# triplet set by the including file, and the target's libraries (Qt among
# them) from Debian's multiarch packages of that architecture. Qt's build
# programs (moc, uic, rcc) run on the build machine and come from its own Qt.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VELTRA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VELTRA_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VELTRA_CROSS_TRIPLET})
# pkg-config, where a library's package file asks for it, reads the target's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VELTRA_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(QT_HOST_PATH /usr CACHE PATH "")

# The target's multiarch folders (/usr/lib/<triplet>) hold its libraries
# and Qt's package files; programs found are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
