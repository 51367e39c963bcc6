# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads).
#   cmake --workflow --preset windows
# Programs built here run under Wine for the tests (wine64, in a prefix of the
# build folder's own).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++, GCC and thread run-times linked in, so a program needs only the
# DLLs that come with Windows; no link time in the header, so two builds of
# one commit give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

find_program(FRACTIONS_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(FRACTIONS_WINE64)
    cmake_path(SET run_under_wine NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../tools/run-under-wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${run_under_wine} ${CMAKE_BINARY_DIR}/wine-prefix ${FRACTIONS_WINE64})
endif()
