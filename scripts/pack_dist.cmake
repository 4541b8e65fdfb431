# Lays out what an administrator unpacks into the game directory, and packs it:
#   dist/ as it stands, the plug-in as addons/havlok/bin/havlok_mm_i486.so, the help pages as web/help/
#   and the INSTALL text.
#   cmake -DDIST=<dist dir> -DHELP=<web/help dir> -DPLUGIN=<havlok_mm.so>
#         -DINSTALL_TEXT=<INSTALL> -DLAYOUT=<scratch dir> -DARCHIVE=<.tar.gz> -P pack_dist.cmake
# The help pages are taken as the folder holds them when this runs; without the folder the package
# has no web/help/, and a warning says so.
# The files an administrator edits never ship, even if dist/ has them: unpacking a release over an
# installed one would undo the edits. The plug-in writes each one that is missing.
set(administrators_files cfg/havlok.cfg cfg/havlok/filevars.txt)
foreach(var DIST HELP PLUGIN INSTALL_TEXT LAYOUT ARCHIVE)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "pack_dist.cmake: -D${var}=... is required")
    endif()
endforeach()

file(REMOVE_RECURSE "${LAYOUT}")
file(MAKE_DIRECTORY "${LAYOUT}")
file(COPY "${DIST}/" DESTINATION "${LAYOUT}")
foreach(file IN LISTS administrators_files)
    file(REMOVE "${LAYOUT}/${file}")
endforeach()
file(MAKE_DIRECTORY "${LAYOUT}/addons/havlok/bin")
file(COPY_FILE "${PLUGIN}" "${LAYOUT}/addons/havlok/bin/havlok_mm_i486.so")
file(COPY_FILE "${INSTALL_TEXT}" "${LAYOUT}/INSTALL")
if(IS_DIRECTORY "${HELP}")
    file(MAKE_DIRECTORY "${LAYOUT}/web/help")
    file(COPY "${HELP}/" DESTINATION "${LAYOUT}/web/help")
else()
    message(WARNING "${HELP} does not exist: the package has no help pages")
endif()

# The archive's entries are relative to the game directory, without a leading "./". Tar run as root
# restores the owners stored in the archive and the owner and mode of every folder it has an entry
# for. So the entries are owned by 0:0 (the builder's user id would name some other user on the
# server), and there are files only: each of our folders may already be on the server, cfg/ and
# cfg/havlok/ at least, where the server's user must go on writing. Folders a server lacks, tar
# makes as the user who unpacks.
find_program(TAR_PROGRAM tar REQUIRED)
file(GLOB_RECURSE files RELATIVE "${LAYOUT}" LIST_DIRECTORIES false "${LAYOUT}/*")
list(SORT files)
list(JOIN files "\n" file_list)
set(file_list_file "${LAYOUT}.files")
file(WRITE "${file_list_file}" "${file_list}\n")
get_filename_component(archive "${ARCHIVE}" ABSOLUTE)
get_filename_component(archive_dir "${archive}" DIRECTORY)
file(MAKE_DIRECTORY "${archive_dir}")
file(REMOVE "${archive}")
execute_process(COMMAND "${TAR_PROGRAM}" --create --gzip --file=${archive} --format=gnu --owner=0 --group=0
                        --numeric-owner --mode=go-w --no-recursion --files-from=${file_list_file}
                WORKING_DIRECTORY "${LAYOUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "packing ${archive} failed")
endif()
