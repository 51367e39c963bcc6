# Cross-compiles for Debian's armhf with its cross compiler,
# g++-arm-linux-gnueabihf; the tests run under qemu-user.
#   sh tools/run.sh armhf
# 32-bit ARM, hard float (as on a Raspberry Pi): 32 bits, unsigned char, a 64-bit long double.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(cross_triplet arm-linux-gnueabihf)
set(cross_multiarch arm-linux-gnueabihf)
set(cross_qemu arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
