# What an administrator unpacks into the game directory (make dist), and its tests; included by
# CMakeLists.txt once the release plug-in and the simulator's targets exist.
# Only the build against the published platform makes the archive that ships: its plug-in is the
# one built against the real headers. The self-contained 32-bit build packs the same files around
# its library built against sdk/, for its own package tests, as an archive named "-test" that make
# dist never hands out. Either build packs at every build, so that its tests find the archive.
if(HAVLOK_PLATFORM)
    set(HAVLOK_DIST_PLUGIN havlok_mm_platform_release)
    set(dist_suffix "")
    # What the shipped library needs of the server besides its C library.
    set(HAVLOK_DIST_SERVER_LIBRARIES tier0_i486.so vstdlib_i486.so)
else()
    set(HAVLOK_DIST_PLUGIN havlok_mm_release)
    set(dist_suffix "-test")
    set(HAVLOK_DIST_SERVER_LIBRARIES tier0_i486.so)
endif()
if(TARGET ${HAVLOK_DIST_PLUGIN})
    # The archive is named after the plug-in's version.
    set(version_header ${CMAKE_CURRENT_SOURCE_DIR}/src/serverplugin_havlok.h)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${version_header})
    file(STRINGS ${version_header} version_line REGEX "^#define HAVLOK_VERSION \"")
    string(REGEX REPLACE "^[^\"]*\"([^ \"]+).*" "\\1" release_version "${version_line}")
    # The build identifier follows the version in the archive's name and in its INSTALL; make dist
    # reads the shipped archive's name from dist_archive.txt.
    set(HAVLOK_DIST_ARCHIVE
        ${CMAKE_BINARY_DIR}/havlok-${release_version}-${HAVLOK_BUILD_ID}-linux-i486${dist_suffix}.tar.gz)
    if(HAVLOK_PLATFORM)
        file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/dist_archive.txt CONTENT "${HAVLOK_DIST_ARCHIVE}\n")
    endif()
    set(HAVLOK_VERSION_NUMBER ${release_version})
    configure_file(INSTALL ${CMAKE_BINARY_DIR}/generated/INSTALL @ONLY)
    set(HAVLOK_DIST_LAYOUT ${CMAKE_BINARY_DIR}/dist-root)
    set(HAVLOK_HELP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/web/help)
    # A file that appears in or goes from dist/ or web/help/ changes the list, and the list file
    # with it, so the archive is packed again either way.
    file(GLOB_RECURSE dist_inputs CONFIGURE_DEPENDS dist/* web/help/*)
    set(dist_input_list ${CMAKE_BINARY_DIR}/generated/dist_inputs.txt)
    file(CONFIGURE OUTPUT ${dist_input_list} CONTENT "${dist_inputs}\n")
    add_custom_command(OUTPUT ${HAVLOK_DIST_ARCHIVE}
        COMMAND ${CMAKE_COMMAND} -DDIST=${CMAKE_CURRENT_SOURCE_DIR}/dist -DHELP=${HAVLOK_HELP_DIR}
                -DPLUGIN=$<TARGET_FILE:${HAVLOK_DIST_PLUGIN}>
                -DINSTALL_TEXT=${CMAKE_BINARY_DIR}/generated/INSTALL -DLAYOUT=${HAVLOK_DIST_LAYOUT}
                -DARCHIVE=${HAVLOK_DIST_ARCHIVE} -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/pack_dist.cmake
        DEPENDS ${HAVLOK_DIST_PLUGIN} ${dist_inputs} ${dist_input_list}
                ${CMAKE_BINARY_DIR}/generated/INSTALL ${CMAKE_CURRENT_SOURCE_DIR}/scripts/pack_dist.cmake
        COMMENT "Packing ${HAVLOK_DIST_ARCHIVE}"
        VERBATIM)
    add_custom_target(havlok_dist ALL DEPENDS ${HAVLOK_DIST_ARCHIVE})

    # The shipped plug-in needs nothing a server lacks: only the C library's own libraries and the
    # server's tier0 (and vstdlib, which the SDK's tier1 calls), and no symbol of a C library newer
    # than INSTALL asks for.
    set(server_libraries ${HAVLOK_SERVER_C_LIBRARIES} ${HAVLOK_DIST_SERVER_LIBRARIES})
    list(JOIN server_libraries "$<SEMICOLON>" server_libraries)
    add_test(NAME dist.release_plugin_needs_only_the_server
        COMMAND ${CMAKE_COMMAND} -DPLUGIN=${HAVLOK_DIST_LAYOUT}/addons/havlok/bin/havlok_mm_i486.so
                -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF} -DNEEDED=${server_libraries}
                -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_plugin.cmake)
    # The archive's library is stripped, its debug information is in the build folder under the
    # name its debug link gives, and the newest C library version it needs is the one README and
    # INSTALL state.
    add_test(NAME dist.release_plugin_stripped_and_its_needs_stated
        COMMAND ${CMAKE_COMMAND} -DPLUGIN=${HAVLOK_DIST_LAYOUT}/addons/havlok/bin/havlok_mm_i486.so
                -DDEBUG_FILE=$<TARGET_FILE:${HAVLOK_DIST_PLUGIN}>.debug -DREADELF=${CMAKE_READELF}
                -DDOCUMENTS=${CMAKE_CURRENT_SOURCE_DIR}/README.md$<SEMICOLON>${CMAKE_BINARY_DIR}/generated/INSTALL
                -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/dist/release_library_test.cmake)
    # The archive unpacked into a server root that holds only the server's own files: the plug-in
    # it names loads, greets and saves.
    if(TARGET scenario_runner AND TARGET havlok_game)
        add_test(NAME dist.package_runs_on_a_server
            COMMAND ${CMAKE_COMMAND} -DARCHIVE=${HAVLOK_DIST_ARCHIVE} -DHELP=${HAVLOK_HELP_DIR}
                    -DSERVER_LIBRARIES=${HAVLOK_SERVER_LIBRARY_FILES} -DGAMELIB=$<TARGET_FILE:havlok_game>
                    -DRUNNER=$<TARGET_FILE:scenario_runner> -DSERVER=$<TARGET_FILE:havlok-server>
                    -DSCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/tests/dist/packaged_server.havlok
                    -DWORK=${CMAKE_BINARY_DIR}/dist-test
                    -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/dist/package_test.cmake)
        set_tests_properties(dist.package_runs_on_a_server PROPERTIES TIMEOUT ${HAVLOK_TEST_TIMEOUT})
    endif()
    add_test(NAME dist.packing_layout
        COMMAND ${CMAKE_COMMAND} -DPACK=${CMAKE_CURRENT_SOURCE_DIR}/scripts/pack_dist.cmake
                -DWORK=${CMAKE_BINARY_DIR}/pack-test -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/dist/pack_test.cmake)
endif()
