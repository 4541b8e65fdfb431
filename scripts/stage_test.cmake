# Checks stage.cmake on a small fixture: shipped files replace stale copies, but a database or log
# left in the root by an earlier run survives.
#   cmake -DSTAGE=<stage.cmake> -DWORK=<scratch dir> -P stage_test.cmake
file(REMOVE_RECURSE "${WORK}")
set(dist "${WORK}/dist")
set(root "${WORK}/root")

# path | shipped content | content already in the root ("-" = absent) | expected afterwards
set(cases
    "cfg/havlok/settings.cfg|shipped|stale|shipped"
    "cfg/havlok/new.cfg|shipped|-|shipped"
    "cfg/havlok/havlok.db|shipped|progress|progress"
    "HAVLOK.DB|shipped|progress|progress"
    "havlok.log|shipped|earlier run|earlier run"
    "logs/first.log|shipped|-|shipped")

foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 path)
    list(GET fields 1 shipped)
    list(GET fields 2 existing)
    file(WRITE "${dist}/${path}" "${shipped}")
    if(NOT existing STREQUAL "-")
        file(WRITE "${root}/${path}" "${existing}")
    endif()
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE=${dist} -DDEST=${root} -P "${STAGE}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "staging failed: ${rc}")
endif()

set(failed 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 path)
    list(GET fields 3 expected)
    if(EXISTS "${root}/${path}")
        file(READ "${root}/${path}" actual)
    else()
        set(actual "<missing>")
    endif()
    if(NOT actual STREQUAL expected)
        message(SEND_ERROR "${path}: expected \"${expected}\", found \"${actual}\"")
        set(failed 1)
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "staging did not keep the root's databases and logs as expected")
endif()
message(STATUS "stage: all cases passed")
