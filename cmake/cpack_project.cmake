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

