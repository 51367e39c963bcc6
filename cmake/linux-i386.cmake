# Cross-compiles for Debian's i386 with its cross compiler,
# g++-i686-linux-gnu; the tests run under qemu-user.
#   sh tools/run.sh i386
# 32-bit x86: 32 bits, an 80-bit long double, excess precision on the x87.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triplet i686-linux-gnu)
set(cross_multiarch i386-linux-gnu)
set(cross_qemu i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
