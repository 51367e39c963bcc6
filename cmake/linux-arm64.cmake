# Cross-compiles for Debian's arm64 with its cross compiler,
# g++-aarch64-linux-gnu; the tests run under qemu-user.
#   sh tools/run.sh arm64
# 64-bit ARM: unsigned char, a 128-bit long double.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_triplet aarch64-linux-gnu)
set(cross_multiarch aarch64-linux-gnu)
set(cross_qemu aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
