# The build identifier: the date and short hash of the commit the sources come from, so that two
# builds of one version can be told apart (the archive's name, INSTALL, the line at load). Sources
# outside a git checkout build as "unknown". A new commit or checkout configures again.
find_package(Git QUIET)
set(HAVLOK_BUILD_ID "unknown")
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cd-%h --date=format:%Y%m%d
                    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                    OUTPUT_VARIABLE commit RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND commit MATCHES "^[0-9]+-[0-9a-f]+$")
        set(HAVLOK_BUILD_ID ${commit})
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                    OUTPUT_VARIABLE git_dir RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND EXISTS "${git_dir}/logs/HEAD")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
    endif()
endif()
# Rewritten only when the identifier changes, so a configure alone rebuilds nothing.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/havlok_build_id.h
     CONTENT "#pragma once\n#define HAVLOK_BUILD_ID \"${HAVLOK_BUILD_ID}\"\n")
