# The released program is built hardened, as Debian builds its packages. The
# sanitizer and fuzz builds are left alone: they bring their own checks, and
# fortified calls would hide faults from them.
# The web build runs in the browser's sandbox, with no ELF and no stack guard
# pages for these flags to act on.
if(FRACTIONS_SANITIZE OR FRACTIONS_FUZZ OR EMSCRIPTEN)
    return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection)
if(MINGW)
    # There the protector's and the fortified calls' run-time is GCC's libssp,
    # which the driver links in only when told so at link time.
    add_link_options(-fstack-protector-strong)
endif()
# Fortified calls need the optimiser to know buffer sizes; at -O0 they only warn.
add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)

if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
