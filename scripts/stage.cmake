# Copies the shipped game-directory files (dist/) into a staged server root.
#   cmake -DSOURCE=<dist dir> -DDEST=<root>/cstrike -P stage.cmake
# Runs at every build and copies only new or changed files. A database or log already in the
# root belongs to an earlier run (players' progress, the debug log) and is never overwritten.
foreach(var SOURCE DEST)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "stage.cmake: -D${var}=... is required")
    endif()
endforeach()

file(GLOB_RECURSE entries RELATIVE "${SOURCE}" LIST_DIRECTORIES true "${SOURCE}/*")
list(SORT entries)
foreach(rel IN LISTS entries)
    set(src "${SOURCE}/${rel}")
    set(dst "${DEST}/${rel}")
    if(IS_DIRECTORY "${src}")
        file(MAKE_DIRECTORY "${dst}")
        continue()
    endif()
    string(TOLOWER "${rel}" lower)
    if(lower MATCHES "\\.(db|log)$" AND (EXISTS "${dst}" OR IS_SYMLINK "${dst}"))
        continue()
    endif()
    get_filename_component(dir "${dst}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${src}" "${dst}" ONLY_IF_DIFFERENT)
endforeach()
