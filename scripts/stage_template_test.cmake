# Checks stage_template.cmake on a small fixture: the tests' root gets the shipped files and what the
# build staged, up to date, but nothing that runs left in the staged root, and loses what it had
# that is no longer staged.
#   cmake -DSTAGE_TEMPLATE=<stage_template.cmake> -DWORK=<scratch dir> -P stage_template_test.cmake
file(REMOVE_RECURSE "${WORK}")
set(dist "${WORK}/dist")
set(root "${WORK}/root")
set(template "${WORK}/template")

file(WRITE "${dist}/addons/metamod/havlok.vdf" "entry")
file(WRITE "${dist}/cfg/havlok/languages/english.txt" "english")
foreach(built bin/tier0_i486.so cstrike/bin/server_i486.so cstrike/addons/havlok/bin/havlok_mm_i486.so
              cstrike/cfg/havlok.cfg cstrike/cfg/havlok/filevars.txt)
    file(WRITE "${root}/${built}" "built ${built}")
endforeach()
# What a run of the server leaves in the staged root.
foreach(left cstrike/cfg/havlok/havlok.db cstrike/cfg/havlok/havlok.db-wal cstrike/cfg/havlok/havlok-spool.db
             cstrike/cfg/havlok/database.txt cstrike/cfg/havlok/languages/mine.txt havlok.log)
    file(WRITE "${root}/${left}" "left by a run")
endforeach()
# The template of an earlier build: a stale plug-in, and a file that is no longer staged.
file(WRITE "${template}/cstrike/addons/havlok/bin/havlok_mm_i486.so" "an older plug-in")
file(WRITE "${template}/cstrike/cfg/havlok/languages/dropped.txt" "no longer shipped")

execute_process(COMMAND "${CMAKE_COMMAND}" -DDIST=${dist} -DROOT=${root} -DTEMPLATE=${template}
                        -P "${STAGE_TEMPLATE}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "staging the template failed: ${rc}")
endif()

set(expected
    "bin/tier0_i486.so=built bin/tier0_i486.so"
    "cstrike/addons/havlok/bin/havlok_mm_i486.so=built cstrike/addons/havlok/bin/havlok_mm_i486.so"
    "cstrike/addons/metamod/havlok.vdf=entry"
    "cstrike/bin/server_i486.so=built cstrike/bin/server_i486.so"
    "cstrike/cfg/havlok.cfg=built cstrike/cfg/havlok.cfg"
    "cstrike/cfg/havlok/filevars.txt=built cstrike/cfg/havlok/filevars.txt"
    "cstrike/cfg/havlok/languages/english.txt=english")
file(GLOB_RECURSE files RELATIVE "${template}" "${template}/*")
set(found "")
foreach(file IN LISTS files)
    file(READ "${template}/${file}" content)
    list(APPEND found "${file}=${content}")
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
    list(JOIN found "\n  " found_text)
    list(JOIN expected "\n  " expected_text)
    message(FATAL_ERROR "the tests' root holds\n  ${found_text}\nexpected\n  ${expected_text}")
endif()
message(STATUS "stage template: all cases passed")
