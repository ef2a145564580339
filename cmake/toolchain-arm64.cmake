# Cross-building for 64-bit ARM boards (Debian arm64):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
# needs crossbuild-essential-arm64 and qt6-base-dev:arm64 (scripts/package
# arm64 installs them).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELTRA_CROSS_TRIPLET aarch64-linux-gnu)
set(VELTRA_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
