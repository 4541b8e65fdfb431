# Makes the server root that tests and benchmarks copy: exactly what the build stages, and nothing
# that a run left in the staged root (`make run`'s database, a log, a database.txt someone tried).
#   cmake -DDIST=<dist dir> -DROOT=<staged root> -DTEMPLATE=<template root>
#         [-DLIBRARIES=<the server's libraries in the root, default bin/tier0_i486.so>] -P stage_template.cmake
# Runs at every build; copies only new or changed files and removes every other file.
foreach(var DIST ROOT TEMPLATE)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "stage_template.cmake: -D${var}=... is required")
    endif()
endforeach()

# What the build writes into the staged root besides dist/: the libraries and the two files the
# plug-in would otherwise write at its first start.
if(NOT LIBRARIES)
    set(LIBRARIES bin/tier0_i486.so)
endif()
set(built ${LIBRARIES} cstrike/bin/server_i486.so cstrike/addons/havlok/bin/havlok_mm_i486.so
          cstrike/cfg/havlok.cfg cstrike/cfg/havlok/filevars.txt)

set(wanted "")
foreach(rel IN LISTS built)
    if(NOT EXISTS "${ROOT}/${rel}")
        message(FATAL_ERROR "${ROOT}/${rel} was not staged")
    endif()
    list(APPEND wanted "${rel}")
    get_filename_component(dir "${TEMPLATE}/${rel}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${ROOT}/${rel}" "${TEMPLATE}/${rel}" ONLY_IF_DIFFERENT)
endforeach()
# The shipped files come from dist/ itself: the staged root keeps a database or log of its own.
file(GLOB_RECURSE shipped RELATIVE "${DIST}" "${DIST}/*")
foreach(rel IN LISTS shipped)
    list(APPEND wanted "cstrike/${rel}")
    get_filename_component(dir "${TEMPLATE}/cstrike/${rel}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${DIST}/${rel}" "${TEMPLATE}/cstrike/${rel}" ONLY_IF_DIFFERENT)
endforeach()

file(GLOB_RECURSE present RELATIVE "${TEMPLATE}" LIST_DIRECTORIES false "${TEMPLATE}/*")
foreach(rel IN LISTS present)
    list(FIND wanted "${rel}" index)
    if(index EQUAL -1)
        file(REMOVE "${TEMPLATE}/${rel}")
    endif()
endforeach()
