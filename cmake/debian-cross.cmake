# What the Debian cross builds share; included by linux-<architecture>.cmake,
# which names cross_triplet (the GNU triplet of the cross compiler),
# cross_multiarch (Debian's folder for the architecture's libraries) and
# cross_qemu (qemu-user's name for the machine).
#
# The compiler brings the target's C and C++ libraries in /usr/<triplet>; the
# others (libtinfo, libvterm) come from FRACTIONS_CROSS_SYSROOT, a folder of the
# target's Debian packages unpacked by tools/run.sh, never from the build
# machine. The tests run under qemu-user with that folder as its root for
# libraries, and the programs they start reach qemu through binfmt_misc, the
# environment passing the folder on.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${cross_multiarch})

set(CMAKE_FIND_ROOT_PATH ${FRACTIONS_CROSS_SYSROOT} /usr/${cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(FRACTIONS_CROSS_SYSROOT)
    # The loader finds libtinfo beside libvterm at link time as at run time.
    set(CMAKE_EXE_LINKER_FLAGS_INIT
        "-Wl,-rpath-link,${FRACTIONS_CROSS_SYSROOT}/lib/${cross_multiarch}")
    find_program(FRACTIONS_QEMU NAMES qemu-${cross_qemu}-static qemu-${cross_qemu}
                 NO_CMAKE_FIND_ROOT_PATH)
    if(FRACTIONS_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR
            env QEMU_LD_PREFIX=${FRACTIONS_CROSS_SYSROOT} ${FRACTIONS_QEMU})
    endif()
endif()
