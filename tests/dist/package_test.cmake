# Installs the release archive as an administrator would and runs a server on it:
# - the archive holds the shipped files and nothing else, the help pages as web/help/ holds them;
# - a server root holding only the server's own files (its libraries, the game library) gets the archive
#   unpacked into its game directory, cstrike/;
# - the plug-in entry in addons/metamod/ names the packaged library, which the server then loads
#   with SCRIPT (a scenario, checked by the scenario runner), finding tier0 in the root's bin/;
# - the archive unpacked again over that server leaves the settings and file variables that the
#   plug-in wrote at its first start, edited since, as they are.
#   cmake -DARCHIVE=<.tar.gz> -DHELP=<web/help dir> -DSERVER_LIBRARIES=<tier0_i486.so;...> -DGAMELIB=<server_i486.so>
#         -DRUNNER=<scenario_runner> -DSERVER=<havlok-server> -DSCRIPT=<.havlok> -DWORK=<scratch dir>
#         -P package_test.cmake
foreach(var ARCHIVE HELP SERVER_LIBRARIES GAMELIB RUNNER SERVER SCRIPT WORK)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "package_test.cmake: -D${var}=... is required")
    endif()
endforeach()

get_filename_component(ARCHIVE "${ARCHIVE}" ABSOLUTE)
file(REMOVE_RECURSE "${WORK}")
set(root "${WORK}/root")
set(game "${root}/cstrike")
file(MAKE_DIRECTORY "${root}/bin" "${game}/bin")
foreach(library IN LISTS SERVER_LIBRARIES)
    get_filename_component(library_name "${library}" NAME)
    file(COPY_FILE "${library}" "${root}/bin/${library_name}")
endforeach()
file(COPY_FILE "${GAMELIB}" "${game}/bin/server_i486.so")

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${ARCHIVE}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot list ${ARCHIVE}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xzf "${ARCHIVE}" WORKING_DIRECTORY "${game}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${ARCHIVE}")
endif()

# ---- what the archive holds
set(required INSTALL addons/metamod/havlok.vdf addons/havlok/bin/havlok_mm_i486.so cfg/havlok/languages/english.txt)
file(GLOB_RECURSE help_pages RELATIVE "${HELP}" "${HELP}/*")
foreach(page IN LISTS help_pages)
    list(APPEND required "web/help/${page}")
endforeach()
# Never cfg/havlok.cfg or cfg/havlok/filevars.txt: unpacking a release would undo an administrator's
# edits. The plug-in writes them when they are missing.
set(shipped_pattern "^(INSTALL|addons/metamod/havlok\\.vdf|addons/havlok/bin/havlok_mm_i486\\.so|cfg/havlok/languages/[^/]+\\.txt|web/help/.+)$")

set(problems "")
string(REGEX MATCHALL "[^\n]+" entries "${listing}")
set(files "")
foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "/$")
        list(APPEND files "${entry}")
        if(NOT entry MATCHES "${shipped_pattern}")
            list(APPEND problems "the archive holds ${entry}, which does not ship")
        endif()
    endif()
endforeach()
foreach(file IN LISTS required)
    list(FIND files "${file}" found)
    if(found EQUAL -1)
        list(APPEND problems "the archive lacks ${file}")
    endif()
endforeach()
foreach(page IN LISTS help_pages)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${HELP}/${page}" "${game}/web/help/${page}"
                    RESULT_VARIABLE differs OUTPUT_QUIET ERROR_QUIET)
    if(differs)
        list(APPEND problems "web/help/${page} differs from ${HELP}/${page}")
    endif()
endforeach()

# ---- the plug-in entry: which library the host loads
file(READ "${game}/addons/metamod/havlok.vdf" entry)
set(plugin "")
if(entry MATCHES "^[ \t\r\n]*\"Metamod Plugin\"[ \t\r\n]*{([^}]*)}[ \t\r\n]*$")
    set(block "${CMAKE_MATCH_1}")
    if(NOT block MATCHES "\"alias\"[ \t]+\"havlok\"")
        list(APPEND problems "havlok.vdf: the alias is not \"havlok\"")
    endif()
    if(block MATCHES "\"file\"[ \t]+\"([^\"]+)\"")
        # The host adds the 32-bit x86 library's suffix to a name without an extension.
        set(plugin "cstrike/${CMAKE_MATCH_1}_i486.so")
        if(NOT EXISTS "${root}/${plugin}")
            list(APPEND problems "havlok.vdf names ${CMAKE_MATCH_1}, but ${plugin} is not in the archive")
        endif()
    else()
        list(APPEND problems "havlok.vdf: no \"file\"")
    endif()
else()
    list(APPEND problems "havlok.vdf is not one \"Metamod Plugin\" block:\n${entry}")
endif()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${ARCHIVE}:\n  ${text}")
endif()

# ---- the server on it. The runner plays on a copy of the root made in run/, where the server
# finds the plug-in as the host does, through addons/metamod/havlok.vdf alone; LD_LIBRARY_PATH
# puts the root's tier0 before the one next to the simulator.
set(run "${WORK}/run")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${run}/bin"
                        "${RUNNER}" --server "${SERVER}" --template "${root}"
                        --script "${SCRIPT}" --work "${run}" --keep
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the server did not run the packaged plug-in as expected")
endif()

# ---- an upgrade: the archive unpacked again over the installed server, whose settings and file
# variables the plug-in wrote at its first start and the administrator has edited since, leaves
# both as edited.
set(installed "${run}/cstrike")
set(edited "cfg/havlok.cfg=havlok_exp_kill \"99\" // ours\n"
           "cfg/havlok/filevars.txt=\"urls\" { \"help_site\" \"http://help.example.net/\" }\n")
foreach(entry IN LISTS edited)
    string(REGEX REPLACE "=.*" "" file "${entry}")
    if(NOT EXISTS "${installed}/${file}")
        list(APPEND problems "the plug-in did not write ${file} at its first start")
    endif()
    string(REGEX REPLACE "^[^=]*=" "" content "${entry}")
    file(WRITE "${installed}/${file}" "${content}")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xzf "${ARCHIVE}" WORKING_DIRECTORY "${installed}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${ARCHIVE} over ${installed}")
endif()
foreach(entry IN LISTS edited)
    string(REGEX REPLACE "=.*" "" file "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" content "${entry}")
    file(READ "${installed}/${file}" now)
    if(NOT now STREQUAL content)
        list(APPEND problems "unpacking the archive again changed the edited ${file}:\n${now}")
    endif()
endforeach()
if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${ARCHIVE}:\n  ${text}")
endif()
