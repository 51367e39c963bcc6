# Included by cpack for each package it makes.

# Every timestamp in a package is that of the last commit, unless the caller
# chose one, so two builds of one commit give the same package.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
        COMMAND git -C ${CPACK_FRACTIONS_SOURCE_DIR} log -1 --format=%ct
        OUTPUT_VARIABLE last_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE git_failed ERROR_QUIET)
    if(git_failed STREQUAL "0" AND last_commit_time)
        set(ENV{SOURCE_DATE_EPOCH} ${last_commit_time})
    else()
        message(WARNING "No git history and no SOURCE_DATE_EPOCH: "
                        "the package takes the time of this build")
    endif()
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
    # Without these cpack would still make a .deb, one that depends on nothing.
    foreach(tool file dpkg-shlibdeps)
        find_program(tool_path_${tool} ${tool})
        if(NOT tool_path_${tool})
            message(FATAL_ERROR "A Debian package needs `${tool}`: "
                                "apt-get install file dpkg-dev")
        endif()
    endforeach()

    # The description is debian/control's, so there is one: cpack takes it
    # as plain text, its lines without the leading space, a paragraph's end
    # an empty line.
    file(STRINGS ${CPACK_FRACTIONS_SOURCE_DIR}/debian/control control)
    set(summary)
    set(description)
    foreach(line IN LISTS control)
        if(line MATCHES "^Description: (.+)$")
            set(summary ${CMAKE_MATCH_1})
        elseif(summary AND line STREQUAL " .")
            string(APPEND description "\n")
        elseif(summary AND line MATCHES "^ (.+)$")
            string(APPEND description "${CMAKE_MATCH_1}\n")
        elseif(summary)
            break()
        endif()
    endforeach()
    if(NOT summary OR NOT description)
        message(FATAL_ERROR "No description in ${CPACK_FRACTIONS_SOURCE_DIR}/debian/control")
    endif()
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${summary})
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION ${description})

    # cpack gives the files and folders it makes itself the modes the umask
    # leaves, so the package is built with 022, as dpkg-buildpackage does.
    execute_process(COMMAND sh -c umask OUTPUT_VARIABLE umask OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT umask MATCHES "^0*22$")
        message(FATAL_ERROR "Make the package with umask 022, not ${umask}: "
                            "(umask 022 && cmake --workflow --preset deb)")
    endif()
endif()
