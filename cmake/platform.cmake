# The real-platform build: -DHAVLOK_PLATFORM=DIR, DIR holding hl2sdk-episode1/ and mmsource-1.4.4/
# as published, and hl2sdk-css/ with mmsource-1.12/ for the other generation's ABI check. The SDK is
# built against by path, never copied. It builds the SDK's libraries, a module linked against them,
# the plug-in from src/ against the published headers, and checks sdk/ against those headers.

if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    message(FATAL_ERROR "The real-platform build is 32-bit: configure it with -DCMAKE_TOOLCHAIN_FILE=cmake/m32.cmake")
endif()
get_filename_component(HAVLOK_PLATFORM ${HAVLOK_PLATFORM} ABSOLUTE)
set(HAVLOK_PLATFORM_SDK ${HAVLOK_PLATFORM}/hl2sdk-episode1)
set(HAVLOK_PLATFORM_HOST ${HAVLOK_PLATFORM}/mmsource-1.4.4)
set(HAVLOK_PLATFORM_LIBS ${HAVLOK_PLATFORM_SDK}/linux_sdk)
foreach(required ${HAVLOK_PLATFORM_SDK}/public/eiface.h ${HAVLOK_PLATFORM_SDK}/tier1/convar.cpp
        ${HAVLOK_PLATFORM_LIBS}/tier0_i486.so ${HAVLOK_PLATFORM_LIBS}/vstdlib_i486.so
        ${HAVLOK_PLATFORM_LIBS}/mathlib_i486.a ${HAVLOK_PLATFORM_HOST}/sourcemm/ISmmPlugin.h
        ${HAVLOK_PLATFORM_HOST}/sourcehook/sourcehook.h)
    if(NOT EXISTS ${required})
        message(FATAL_ERROR "HAVLOK_PLATFORM=${HAVLOK_PLATFORM} lacks ${required}")
    endif()
endforeach()

enable_testing()

# What the SDK's linux_sdk/Makefile defines for every file built against it.
set(HAVLOK_PLATFORM_DEFINES _LINUX NDEBUG stricmp=strcasecmp _stricmp=strcasecmp _strnicmp=strncasecmp
    strnicmp=strncasecmp _vsnprintf=vsnprintf _alloca=alloca strcmpi=strcasecmp)
# The headers a plug-in of this generation includes by bare name: the SDK's and the host's.
set(HAVLOK_PLATFORM_INCLUDES ${HAVLOK_PLATFORM_SDK}/public ${HAVLOK_PLATFORM_SDK}/public/tier0
    ${HAVLOK_PLATFORM_SDK}/public/tier1 ${HAVLOK_PLATFORM_SDK}/public/engine ${HAVLOK_PLATFORM_SDK}/public/dlls
    ${HAVLOK_PLATFORM_SDK}/game_shared ${HAVLOK_PLATFORM_HOST} ${HAVLOK_PLATFORM_HOST}/sourcemm
    ${HAVLOK_PLATFORM_HOST}/sourcehook)

# ---- tier1, from the SDK's sources (its prebuilt archive is not published for this branch) -------
# Makefile.tier1's files, less the three that need headers the SDK does not publish (mempool,
# memstack, xboxstubs). The SDK's own code is old C++ with its own warnings: it is built as its
# Makefile builds it, and -fpermissive (which GCC 12 needs for its container templates) and the
# silenced warnings stay confined to this library.
set(HAVLOK_TIER1_FILES bitbuf byteswap characterset checksum_crc checksum_md5 convar datamanager diff
    generichash interface jobthread KeyValues NetAdr processor_detect rangecheckedvar stringpool
    strtools tier1 tokenreader utlbuffer utlstring utlsymbol)
list(TRANSFORM HAVLOK_TIER1_FILES PREPEND ${HAVLOK_PLATFORM_SDK}/tier1/)
list(TRANSFORM HAVLOK_TIER1_FILES APPEND .cpp)
add_library(havlok_platform_tier1 STATIC ${HAVLOK_TIER1_FILES})
set_property(TARGET havlok_platform_tier1 PROPERTY COMPILE_OPTIONS "")
set_target_properties(havlok_platform_tier1 PROPERTIES CXX_STANDARD 98 CXX_EXTENSIONS ON)
target_compile_options(havlok_platform_tier1 PRIVATE -fpermissive -w -Usprintf -Ustrncpy -UPROTECTED_THINGS_ENABLE)
target_compile_definitions(havlok_platform_tier1 PRIVATE ${HAVLOK_PLATFORM_DEFINES} _LIB TIER1_STATIC_LIB ARCH=i486)
target_include_directories(havlok_platform_tier1 PRIVATE ${HAVLOK_PLATFORM_SDK}/common ${HAVLOK_PLATFORM_SDK}/public
    ${HAVLOK_PLATFORM_SDK}/public/tier1)

add_library(havlok_platform_mathlib STATIC IMPORTED)
set_target_properties(havlok_platform_mathlib PROPERTIES IMPORTED_LOCATION ${HAVLOK_PLATFORM_LIBS}/mathlib_i486.a)

# Everything a module built against the SDK takes in. tier0 and vstdlib have no SONAME: linked by
# bare name through -L, so the module names them as the server's bin/ holds them, with no path.
# They also export the C++ runtime of the compiler they were built with, so this compiler's comes
# before them on the link line: none of a module's references to the runtime (operator new,
# exceptions, type information) binds to theirs. A target whose HAVLOK_STATIC_CXX_RUNTIME is set
# (the shipped plug-in) takes it statically, the others from libstdc++.so and libgcc_s.so.
add_library(havlok_platform INTERFACE)
target_compile_definitions(havlok_platform INTERFACE ${HAVLOK_PLATFORM_DEFINES})
target_include_directories(havlok_platform SYSTEM INTERFACE ${HAVLOK_PLATFORM_INCLUDES})
target_link_directories(havlok_platform INTERFACE ${HAVLOK_PLATFORM_LIBS})
set(static_runtime "-Wl$<COMMA>--push-state$<COMMA>-Bstatic$<COMMA>-lstdc++$<COMMA>-lgcc_eh$<COMMA>--pop-state")
target_link_libraries(havlok_platform INTERFACE havlok_platform_tier1 havlok_platform_mathlib
    "$<IF:$<BOOL:$<TARGET_PROPERTY:HAVLOK_STATIC_CXX_RUNTIME>>,${static_runtime},-Wl$<COMMA>-lstdc++$<COMMA>-lgcc_s>"
    -l:tier0_i486.so -l:vstdlib_i486.so)

# ---- a module linked against the SDK's libraries, and a program that loads it --------------------
add_library(havlok_platform_smoke MODULE tests/platform/link_smoke.cpp)
set_target_properties(havlok_platform_smoke PROPERTIES PREFIX "" CXX_STANDARD 98 CXX_EXTENSIONS ON
    SKIP_BUILD_RPATH ON CXX_VISIBILITY_PRESET hidden)
target_link_libraries(havlok_platform_smoke PRIVATE havlok_platform)
target_link_options(havlok_platform_smoke PRIVATE ${HAVLOK_SHARED_LINK_OPTIONS})

add_executable(load_sdk_libraries tests/platform/load_sdk_libraries.cpp)
target_link_libraries(load_sdk_libraries PRIVATE ${CMAKE_DL_LIBS})

add_test(NAME platform.module_needs_sdk_libraries_by_name
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:havlok_platform_smoke> -DREADELF=${CMAKE_READELF}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/platform/needed_test.cmake)
add_test(NAME platform.sdk_libraries_load_and_run
    COMMAND load_sdk_libraries ${HAVLOK_PLATFORM_LIBS}/tier0_i486.so ${HAVLOK_PLATFORM_LIBS}/vstdlib_i486.so
            $<TARGET_FILE:havlok_platform_smoke>)
set_tests_properties(platform.sdk_libraries_load_and_run PROPERTIES
    ENVIRONMENT LD_LIBRARY_PATH=${HAVLOK_PLATFORM_LIBS})


# ---- the plug-in, from src/ unchanged, against the published headers -----------------------------
find_package(SQLite3 REQUIRED)
find_path(HAVLOK_MARIADB_INCLUDE_ROOT mariadb/mysql.h REQUIRED)
file(GLOB HAVLOK_PLATFORM_CORE_SOURCES CONFIGURE_DEPENDS src/*.cpp src/items/*.cpp src/storage/*.cpp)
add_library(havlok_core_platform STATIC ${HAVLOK_PLATFORM_CORE_SOURCES})
target_include_directories(havlok_core_platform PUBLIC src ${CMAKE_BINARY_DIR}/generated PRIVATE ${SQLite3_INCLUDE_DIRS})
target_include_directories(havlok_core_platform SYSTEM PUBLIC ${HAVLOK_MARIADB_INCLUDE_ROOT}/mariadb)
target_link_libraries(havlok_core_platform PUBLIC havlok_platform ${CMAKE_DL_LIBS})
havlok_module_code(havlok_core_platform)

# As in the self-contained build: the plug-in the tests load shares the simulator's SQLite, the one
# that ships has its own inside.
havlok_plugin_module(havlok_mm_platform ${CMAKE_BINARY_DIR}/platform havlok_core_platform havlok_platform)
target_link_libraries(havlok_mm_platform PRIVATE SQLite::SQLite3)
havlok_release_plugin_module(havlok_mm_platform_release ${CMAKE_BINARY_DIR}/platform-release
    havlok_core_platform havlok_platform)

# Each exports only CreateInterface and can be unloaded; the one that ships needs nothing but the C
# library's own libraries and the server's tier0 and vstdlib.
set(server_libraries ${HAVLOK_SERVER_C_LIBRARIES} tier0_i486.so vstdlib_i486.so)
list(JOIN server_libraries "$<SEMICOLON>" server_libraries)
foreach(plugin havlok_mm_platform havlok_mm_platform_release)
    add_test(NAME platform.${plugin}_needs_sdk_libraries_by_name
        COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:${plugin}> -DREADELF=${CMAKE_READELF}
                -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/platform/needed_test.cmake)
    set(needed "")
    if(plugin STREQUAL "havlok_mm_platform_release")
        set(needed -DNEEDED=${server_libraries})
    endif()
    add_test(NAME platform.${plugin}_as_the_host_loads_it
        COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:${plugin}> -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF}
                ${needed} -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_plugin.cmake)
endforeach()

# ---- the SDK's tier1 objects as the engine sees them: the self-contained build's cases, run here ---
# against the SDK's headers and its tier1, tier0 and vstdlib, so that both show the same behaviour.
find_package(GTest REQUIRED)
add_executable(platform_tier1_behaviour tests/unit/tier1_behaviour_test.cpp)
target_include_directories(platform_tier1_behaviour PRIVATE src)
target_link_libraries(platform_tier1_behaviour PRIVATE havlok_platform GTest::gtest_main)
set_target_properties(platform_tier1_behaviour PROPERTIES SKIP_BUILD_RPATH ON)
add_test(NAME platform.tier1_behaviour COMMAND platform_tier1_behaviour)
set_tests_properties(platform.tier1_behaviour PROPERTIES ENVIRONMENT LD_LIBRARY_PATH=${HAVLOK_PLATFORM_LIBS})

# ---- the ABI check: sdk/ against the published headers it stands for ----------------------------
# Both sides are compiled with the debug information of every class in full, whether used or not;
# the preprocessor's -dD output gives the macros. tests/abi/sdk_equals_platform.py compares them.
# Each generation is one pair of sides: sdk/ (with its own folder of differing headers first) and
# the published SDK and host of that generation.
set(abi_dir ${CMAKE_BINARY_DIR}/abi)
set(abi_debug_flags -m32 -g -femit-class-debug-always -fno-eliminate-unused-debug-types)

# The script reads DWARF with Debian's python3-pyelftools, which only the system's python3 sees.
find_program(HAVLOK_ABI_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
# GCC gives no debug information to a declaration nothing uses: each side's free functions and
# global variables are used once, by a file that tests/abi/declared_functions.py writes from the
# compiler's dump of that side's declarations.
function(havlok_abi_dump side source flags)
    add_custom_command(OUTPUT ${abi_dir}/${side}.raw ${abi_dir}/${side}.dD
        COMMAND ${CMAKE_CXX_COMPILER} -m32 ${flags} -MD -MF ${abi_dir}/${side}.d -MT ${abi_dir}/${side}.raw -fsyntax-only
                -fdump-lang-raw=${abi_dir}/${side}.raw ${source}
        COMMAND ${CMAKE_CXX_COMPILER} -m32 ${flags} -E -dD ${source} -o ${abi_dir}/${side}.dD
        DEPENDS ${source}
        DEPFILE ${abi_dir}/${side}.d
        COMMENT "Listing the ${side} declarations for the ABI check"
        VERBATIM)
endfunction()
function(havlok_abi_side side source flags)
    file(CONFIGURE OUTPUT ${abi_dir}/${side}_probe.cpp
        CONTENT "#include \"${source}\"\n#include \"${side}_uses.h\"\n")
    add_custom_command(OUTPUT ${abi_dir}/${side}.o
        COMMAND ${CMAKE_CXX_COMPILER} ${abi_debug_flags} ${flags} -c ${abi_dir}/${side}_probe.cpp
                -o ${abi_dir}/${side}.o
        DEPENDS ${abi_dir}/${side}_uses.h ${abi_dir}/${side}.raw
        COMMENT "Compiling the ${side} declarations for the ABI check"
        VERBATIM)
endfunction()
# One generation's check: NAME_SUFFIX tells its files and test apart; SDK_DIRS are sdk/'s folders
# in include order, every header of them included once by name (the first folder's wins).
function(havlok_abi_check)
    cmake_parse_arguments(abi "" "NAME_SUFFIX;PLATFORM_SOURCE;ALLOWED" "SDK_DIRS;OURS_FLAGS;REAL_FLAGS" ${ARGN})
    set(sdk_names "")
    set(ours_includes "")
    foreach(dir IN LISTS abi_SDK_DIRS)
        file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
        foreach(header IN LISTS headers)
            get_filename_component(header_name ${header} NAME)
            list(APPEND sdk_names ${header_name})
        endforeach()
        list(APPEND ours_includes -I${dir})
    endforeach()
    list(REMOVE_DUPLICATES sdk_names)
    list(SORT sdk_names)
    set(sdk_includes "// Every sdk/ header, generated by cmake/platform.cmake.\n")
    foreach(header_name IN LISTS sdk_names)
        string(APPEND sdk_includes "#include \"${header_name}\"\n")
    endforeach()
    set(sdk_side sdk${abi_NAME_SUFFIX})
    set(platform_side platform${abi_NAME_SUFFIX})
    set(sdk_source ${abi_dir}/${sdk_side}_headers.cpp)
    file(CONFIGURE OUTPUT ${sdk_source} CONTENT "${sdk_includes}")
    set(ours_flags -std=c++17 -Wall -Wextra -Werror ${abi_OURS_FLAGS} ${ours_includes})

    havlok_abi_dump(${sdk_side} ${sdk_source} "${ours_flags}")
    havlok_abi_dump(${platform_side} ${abi_PLATFORM_SOURCE} "${abi_REAL_FLAGS}")
    add_custom_command(OUTPUT ${abi_dir}/${sdk_side}_uses.h ${abi_dir}/${platform_side}_uses.h
        COMMAND ${HAVLOK_ABI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/abi/declared_functions.py
                --ours ${abi_dir}/${sdk_side}.raw --real ${abi_dir}/${platform_side}.raw
                --sdk ${CMAKE_CURRENT_SOURCE_DIR}/sdk
                --ours-uses ${abi_dir}/${sdk_side}_uses.h --real-uses ${abi_dir}/${platform_side}_uses.h
        DEPENDS ${abi_dir}/${sdk_side}.raw ${abi_dir}/${platform_side}.raw
                ${CMAKE_CURRENT_SOURCE_DIR}/tests/abi/declared_functions.py
        COMMENT "Writing a use of every free function and variable sdk/ declares"
        VERBATIM)
    havlok_abi_side(${sdk_side} ${sdk_source} "${ours_flags}")
    havlok_abi_side(${platform_side} ${abi_PLATFORM_SOURCE} "${abi_REAL_FLAGS}")
    add_custom_target(havlok_abi_objects${abi_NAME_SUFFIX} ALL DEPENDS ${abi_dir}/${sdk_side}.o
        ${abi_dir}/${platform_side}.o ${abi_dir}/${sdk_side}.dD ${abi_dir}/${platform_side}.dD)

    string(REPLACE "-" "_" test_suffix "${abi_NAME_SUFFIX}")
    add_test(NAME abi.sdk_equals_platform${test_suffix}
        COMMAND ${HAVLOK_ABI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/abi/sdk_equals_platform.py
                --ours ${abi_dir}/${sdk_side}.o --ours-macros ${abi_dir}/${sdk_side}.dD
                --real ${abi_dir}/${platform_side}.o --real-macros ${abi_dir}/${platform_side}.dD
                --sdk ${CMAKE_CURRENT_SOURCE_DIR}/sdk --allowed ${abi_ALLOWED}
                --output ${CMAKE_BINARY_DIR}/abi-differences${abi_NAME_SUFFIX}.txt)
endfunction()

# episode1 with Metamod:Source 1.4.4, the generation the self-contained build declares.
list(TRANSFORM HAVLOK_PLATFORM_DEFINES PREPEND -D OUTPUT_VARIABLE platform_defines)
havlok_abi_check(
    SDK_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/sdk
    PLATFORM_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/tests/abi/platform_headers.cpp
    ALLOWED ${CMAKE_CURRENT_SOURCE_DIR}/tests/abi/sdk_only_names.txt
    REAL_FLAGS -std=gnu++98 -fpermissive -w ${platform_defines}
        -I${HAVLOK_PLATFORM_SDK}/public -I${HAVLOK_PLATFORM_SDK}/public/tier0 -I${HAVLOK_PLATFORM_SDK}/public/tier1
        -I${HAVLOK_PLATFORM_SDK}/public/vstdlib -I${HAVLOK_PLATFORM_SDK}/public/dlls
        -I${HAVLOK_PLATFORM_SDK}/public/engine -I${HAVLOK_PLATFORM_SDK}/game_shared
        -I${HAVLOK_PLATFORM_HOST} -I${HAVLOK_PLATFORM_HOST}/sourcemm -I${HAVLOK_PLATFORM_HOST}/sourcehook
        -I${CMAKE_CURRENT_SOURCE_DIR}/tests/abi/platform_shim)

# css with Metamod:Source 1.12, today's servers: sdk/css/ before sdk/, under the generation macro.
# The platform side is defined as the host's own build defines it for this engine (core/Makefile):
# SOURCE_ENGINE and the SE_* constants, without which ISmmPlugin.h takes another engine's code.
set(css_sdk ${HAVLOK_PLATFORM}/hl2sdk-css)
set(css_host ${HAVLOK_PLATFORM}/mmsource-1.12)
# The release needs only the episode1 checkouts: without the css ones this check is left out, and
# said so (CI's platform folder has both).
set(css_present ON)
foreach(required ${css_sdk}/public/eiface.h ${css_host}/core/ISmmPlugin.h ${css_host}/core/sourcehook/sourcehook.h)
    if(NOT EXISTS ${required})
        message(STATUS "HAVLOK_PLATFORM=${HAVLOK_PLATFORM} lacks ${required}: no ABI check for the css generation")
        set(css_present OFF)
    endif()
endforeach()
if(css_present)
    set(css_defines _LINUX POSIX NDEBUG stricmp=strcasecmp _stricmp=strcasecmp _strnicmp=strncasecmp
        strnicmp=strncasecmp _snprintf=snprintf _vsnprintf=vsnprintf _alloca=alloca strcmpi=strcasecmp
        HAVE_STDINT_H COMPILER_GCC SOURCE_ENGINE=6 SE_EPISODEONE=1 SE_DARKMESSIAH=2 SE_ORANGEBOX=3
        SE_BLOODYGOODTIME=4 SE_EYE=5 SE_CSS=6 SE_ORANGEBOXVALVE=7 SE_LEFT4DEAD=8 SE_LEFT4DEAD2=9
        SE_ALIENSWARM=10 SE_PORTAL2=11 SE_CSGO=12)
    list(TRANSFORM css_defines PREPEND -D)
    havlok_abi_check(NAME_SUFFIX -css
        SDK_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/sdk/css ${CMAKE_CURRENT_SOURCE_DIR}/sdk
        OURS_FLAGS -DHAVLOK_ENGINE_CSS=1
        PLATFORM_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/tests/abi/platform_headers_css.cpp
        ALLOWED ${CMAKE_CURRENT_SOURCE_DIR}/tests/abi/sdk_only_names_css.txt
        REAL_FLAGS -std=gnu++98 -fpermissive -w ${css_defines}
            -I${css_sdk}/public -I${css_sdk}/public/tier0 -I${css_sdk}/public/tier1 -I${css_sdk}/public/vstdlib
            -I${css_sdk}/public/mathlib -I${css_sdk}/public/engine -I${css_sdk}/public/game/server
            -I${css_sdk}/game/shared -I${css_host}/core -I${css_host}/core/sourcehook -I${css_host}/public
            -I${CMAKE_CURRENT_SOURCE_DIR}/tests/abi/platform_shim)
endif()
