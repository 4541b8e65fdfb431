# Checks pack_dist.cmake on a small fixture: the archive holds exactly the shipped files at their
# places in the game directory, never the files an administrator edits (not even when dist/ has
# them), the help pages come as the folder holds them, and a second packing without them keeps
# none of the first. Every entry is a file owned by 0:0: no entry for a folder, which tar run as
# root would hand to the archive's owner over the server's user.
#   cmake -DPACK=<pack_dist.cmake> -DWORK=<scratch dir> -P pack_test.cmake
file(REMOVE_RECURSE "${WORK}")
set(src "${WORK}/src")
file(WRITE "${src}/dist/addons/metamod/havlok.vdf" "vdf")
file(WRITE "${src}/dist/cfg/havlok.cfg" "an administrator's settings")
file(WRITE "${src}/dist/cfg/havlok/languages/english.txt" "english")
file(WRITE "${src}/dist/cfg/havlok/filevars.txt" "an administrator's file variables")
file(WRITE "${src}/havlok_mm.so" "plug-in")
file(WRITE "${src}/INSTALL" "install")
file(WRITE "${src}/help/havlok.html" "placeholder page")
file(WRITE "${src}/help/images/logo.png" "placeholder image")

set(shipped
    "INSTALL=install"
    "addons/havlok/bin/havlok_mm_i486.so=plug-in"
    "addons/metamod/havlok.vdf=vdf"
    "cfg/havlok/languages/english.txt=english")
set(help_pages
    "web/help/havlok.html=placeholder page"
    "web/help/images/logo.png=placeholder image")

# Root's files are 0:0 whatever the packing does: run as root, the test packs as an ordinary user.
set(as_builder "")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
    set(as_builder setpriv --reuid=65534 --regid=65534 --clear-groups)
    execute_process(COMMAND chown -R 65534:65534 "${WORK}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cannot give ${WORK} to the packing user")
    endif()
endif()

set(failed 0)
# pack(HELP EXPECTED...): packs with that help folder, then compares every file in the
# archive, path and content, with the expected "path=content" entries.
function(pack help)
    set(archive "${WORK}/out/havlok.tar.gz")
    execute_process(COMMAND ${as_builder} "${CMAKE_COMMAND}" -DDIST=${src}/dist -DHELP=${help}
                            -DPLUGIN=${src}/havlok_mm.so
                            -DINSTALL_TEXT=${src}/INSTALL -DLAYOUT=${WORK}/layout -DARCHIVE=${archive}
                            -P "${PACK}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "packing with help folder ${help} failed: ${rc}")
    endif()
    # GNU tar's listing: "MODE OWNER/GROUP SIZE DATE TIME PATH".
    execute_process(COMMAND tar --numeric-owner -tvzf "${archive}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "listing ${archive} failed: ${rc}")
    endif()
    string(REGEX MATCHALL "[^\n]+" entries "${listing}")
    foreach(entry IN LISTS entries)
        if(NOT entry MATCHES "^-[^ ]+ 0/0 ")
            message(SEND_ERROR "with help folder ${help}: not a file owned by 0/0: ${entry}")
            set(failed 1 PARENT_SCOPE)
        endif()
    endforeach()
    set(unpacked "${WORK}/unpacked")
    file(REMOVE_RECURSE "${unpacked}")
    file(MAKE_DIRECTORY "${unpacked}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xzf "${archive}" WORKING_DIRECTORY "${unpacked}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "unpacking ${archive} failed: ${rc}")
    endif()
    file(GLOB_RECURSE files RELATIVE "${unpacked}" "${unpacked}/*")
    set(found "")
    foreach(file IN LISTS files)
        file(READ "${unpacked}/${file}" content)
        list(APPEND found "${file}=${content}")
    endforeach()
    set(expected ${ARGN})
    list(SORT found)
    list(SORT expected)
    if(NOT found STREQUAL expected)
        list(JOIN found "\n  " found_text)
        list(JOIN expected "\n  " expected_text)
        message(SEND_ERROR "with help folder ${help}:\n expected\n  ${expected_text}\n found\n  ${found_text}")
        set(failed 1 PARENT_SCOPE)
    endif()
endfunction()

pack("${src}/help" ${shipped} ${help_pages})
pack("${src}/no-such-folder" ${shipped})

if(failed)
    message(FATAL_ERROR "the archive does not hold what ships")
endif()
message(STATUS "pack: all cases passed")
