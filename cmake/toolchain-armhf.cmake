# Cross-building for 32-bit ARM boards with a hardware floating point unit
# (Debian armhf):
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
# needs crossbuild-essential-armhf and qt6-base-dev:armhf (scripts/package
# armhf installs them).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VELTRA_CROSS_TRIPLET arm-linux-gnueabihf)
set(VELTRA_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
