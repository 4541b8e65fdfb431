# Checks the linked plug-in the way a host loads it:
# - it exports exactly one dynamic symbol, CreateInterface;
# - nothing keeps it mapped after unload (no unique symbols, no NODELETE flag),
#   so that a reload starts from fresh statics;
# - it needs tier0_i486.so by name and carries no run path: the host process already has tier0;
# - given NEEDED (a list of library names), it needs no library outside that list: what a server
#   without our libraries must have to load it;
# - it takes no piece of the C++ runtime (operator new, exceptions, type information, the standard
#   library, the unwinder) unversioned, from whichever library happens to offer it: the server's
#   tier0 exports the runtime of an older compiler. The pieces it takes from the system's runtime
#   carry that runtime's versions; the shipped one has its own inside. Not with SANITIZED: the
#   sanitizers' runtime supplies those pieces unversioned, on purpose.
#   cmake -DPLUGIN=<havlok_mm.so> -DNM=<nm> -DREADELF=<readelf> [-DNEEDED=<names>] [-DSANITIZED=ON]
#         -P check_plugin.cmake
foreach(var PLUGIN NM READELF)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "check_plugin.cmake: -D${var}=... is required")
    endif()
endforeach()

execute_process(COMMAND "${NM}" -D --defined-only "${PLUGIN}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${PLUGIN}")
endif()
execute_process(COMMAND "${NM}" -D --undefined-only "${PLUGIN}"
                OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${PLUGIN}")
endif()
execute_process(COMMAND "${READELF}" -d -W "${PLUGIN}"
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${PLUGIN}")
endif()

set(problems "")
string(REGEX MATCHALL "[^\n]+" symbol_lines "${symbols}")
set(exported "")
foreach(line IN LISTS symbol_lines)
    if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
        list(APPEND exported "${CMAKE_MATCH_2}")
        if(CMAKE_MATCH_1 STREQUAL "u")
            list(APPEND problems "unique symbol ${CMAKE_MATCH_2}")
        endif()
    endif()
endforeach()
string(REGEX MATCHALL "[^\n]+" undefined_lines "${undefined}")
foreach(line IN LISTS undefined_lines)
    if(NOT SANITIZED AND line MATCHES " U ((_Z(n[wa]|d[la])|_ZT[ISV](St|N10__cxxabiv|N9__gnu_cxx)|_ZNSt|_ZSt|__cxa_|__gxx_personality|_Unwind_)[^@]*)$")
        list(APPEND problems "takes ${CMAKE_MATCH_1} of the C++ runtime from whichever library offers it")
    endif()
endforeach()
if(NOT exported STREQUAL "CreateInterface")
    list(APPEND problems "exports [${exported}] instead of only CreateInterface")
endif()
if(dynamic MATCHES "NODELETE")
    list(APPEND problems "flagged NODELETE: it could never be unloaded")
endif()
if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)")
    list(APPEND problems "carries a run path")
endif()
if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[tier0_i486\\.so\\]")
    list(APPEND problems "does not need tier0_i486.so")
endif()
if(DEFINED NEEDED)
    string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed_lines "${dynamic}")
    foreach(line IN LISTS needed_lines)
        string(REGEX REPLACE ".*\\[(.+)\\]$" "\\1" library "${line}")
        list(FIND NEEDED "${library}" found)
        if(found EQUAL -1)
            list(APPEND problems "needs ${library}, which a server need not have")
        endif()
    endforeach()
endif()
if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${PLUGIN}:\n  ${text}")
endif()
message(STATUS "${PLUGIN}: every check passed")
