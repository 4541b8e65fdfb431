# Checks that the scenario runner removes the server root of a scenario that passed and keeps the
# one of a scenario that failed, for reading.
#   cmake -DRUNNER=<scenario_runner> -DSERVER=<havlok-server> -DTEMPLATE=<root> -DWORK=<scratch dir>
#         -P runner_test.cmake
file(REMOVE_RECURSE "${WORK}")
# name | the expectation | exit status of the runner | root kept
set(cases "passes|#= [console] here|0|no" "fails|#= [console] elsewhere|1|yes")
set(failed 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 expectation)
    list(GET fields 2 status)
    list(GET fields 3 kept)
    set(script "${WORK}/${name}.havlok")
    file(WRITE "${script}" "${expectation}\necho here\nquit\n")
    execute_process(COMMAND "${RUNNER}" --server "${SERVER}" --template "${TEMPLATE}" --script "${script}"
                            --work "${WORK}/${name}"
                    RESULT_VARIABLE rc OUTPUT_QUIET)
    set(exists no)
    if(EXISTS "${WORK}/${name}/cstrike" AND EXISTS "${WORK}/${name}.stdout")
        set(exists yes)
    endif()
    if(NOT rc EQUAL status OR NOT exists STREQUAL kept)
        message(SEND_ERROR "${name}: runner status ${rc} (expected ${status}), root kept: ${exists} "
                           "(expected ${kept})")
        set(failed 1)
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "the runner does not keep exactly the failed scenarios' roots")
endif()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "runner: all cases passed")
