# Cross-compiles for Debian's s390x with its cross compiler,
# g++-s390x-linux-gnu; the tests run under qemu-user.
#   sh tools/run.sh s390x
# IBM Z: 64 bits, big-endian, unsigned char.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triplet s390x-linux-gnu)
set(cross_multiarch s390x-linux-gnu)
set(cross_qemu s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
