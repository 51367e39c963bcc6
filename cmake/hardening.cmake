# The released program is built hardened, as Debian builds its packages. The
# sanitizer and fuzz builds are left alone: they bring their own checks, and
# fortified calls would hide faults from them.
# The web build runs in the browser's sandbox, with no ELF and no stack guard
# pages for these flags to act on.
#
# These are defaults. Each one steps aside when the flags given to CMake
# (CXXFLAGS and LDFLAGS, as dpkg-buildflags and debhelper pass them) already
# choose that protection, either way: the distribution's choice wins, and a
# second -D_FORTIFY_SOURCE of another level would only warn.
option(FRACTIONS_HARDENING "Add the hardening flags a build was not given" ON)
if(NOT FRACTIONS_HARDENING OR FRACTIONS_SANITIZE OR FRACTIONS_FUZZ OR EMSCRIPTEN)
    return()
endif()

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

set(given_compile_flags "${CMAKE_CXX_FLAGS}")
if(CMAKE_BUILD_TYPE)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
    string(APPEND given_compile_flags " ${CMAKE_CXX_FLAGS_${build_type}}")
endif()
set(given_link_flags "${CMAKE_EXE_LINKER_FLAGS}")

if(NOT FRACTIONS_STATIC
   AND NOT given_compile_flags MATCHES "-f(no-)?(PIC|pic|PIE|pie)( |$)"
   AND NOT given_link_flags MATCHES "-(no-)?pie( |$)|-static-pie")
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# A flag only where the compiler acts on it: clang merely warns of one that
# does nothing for its target (stack clash protection for macOS), which
# -Werror or a clean build would not take.
#   compiler_takes(FLAG RESULT)
function(compiler_takes flag result)
    set(CMAKE_REQUIRED_FLAGS -Werror)
    check_cxx_compiler_flag(${flag} ${result})
endfunction()

if(NOT given_compile_flags MATCHES "-f(no-)?stack-protector")
    compiler_takes(-fstack-protector-strong FRACTIONS_HAVE_STACK_PROTECTOR)
    if(FRACTIONS_HAVE_STACK_PROTECTOR)
        add_compile_options(-fstack-protector-strong)
        if(MINGW)
            # There the protector's and the fortified calls' run-time is GCC's
            # libssp, which the driver links in only when told so at link time.
            add_link_options(-fstack-protector-strong)
        endif()
    endif()
endif()

if(NOT given_compile_flags MATCHES "-f(no-)?stack-clash-protection")
    compiler_takes(-fstack-clash-protection FRACTIONS_HAVE_STACK_CLASH_PROTECTION)
    if(FRACTIONS_HAVE_STACK_CLASH_PROTECTION)
        add_compile_options(-fstack-clash-protection)
    endif()
endif()

# Control-flow protection (x86's endbr64 landing pads and shadow stack);
# compilers for other processors do not have the flag.
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF"
   AND NOT given_compile_flags MATCHES "-f(no-)?cf-protection")
    compiler_takes(-fcf-protection FRACTIONS_HAVE_CF_PROTECTION)
    if(FRACTIONS_HAVE_CF_PROTECTION)
        add_compile_options(-fcf-protection)
    endif()
endif()

# Some compilers define _FORTIFY_SOURCE themselves when optimising; asking
# the compiler covers that as well as a -D in the flags.
set(CMAKE_REQUIRED_FLAGS -O2)
check_cxx_source_compiles("
#ifndef _FORTIFY_SOURCE
#error not fortified
#endif
int main() { return 0; }" FRACTIONS_FORTIFY_GIVEN)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT FRACTIONS_FORTIFY_GIVEN AND NOT given_compile_flags MATCHES "-U *_FORTIFY_SOURCE")
    # Fortified calls need the optimiser to know buffer sizes; at -O0 they only warn.
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()

if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    if(NOT given_link_flags MATCHES "-z[, ]*(no)?relro")
        add_link_options(LINKER:-z,relro)
    endif()
    if(NOT given_link_flags MATCHES "-z[, ]*(now|lazy)")
        add_link_options(LINKER:-z,now)
    endif()
endif()
