# How the plug-in's loadable module is made. The self-contained build (CMakeLists.txt) and the
# real-platform build (cmake/platform.cmake) make theirs with these, from their own core library
# and platform libraries.

# Libraries that end up inside a loadable module keep their symbols to themselves, and emit no
# unique symbols: those would pin the module in memory and a reload would not start fresh.
function(havlok_module_code target)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
endfunction()

# The library file name exactly as the server looks for it.
function(havlok_output_file target name dir)
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME ${name} SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${dir})
endfunction()

# havlok_mm.so in DIR: every object of CORE (nothing inside references CreateInterface, the host
# does), linked with the platform libraries in ARGN. They are linked by name only, with no run path:
# the process that loads the plug-in already has them loaded.
function(havlok_plugin_module target dir core)
    # The module has no sources of its own; the generated file only gives CMake one to list.
    set(anchor ${CMAKE_BINARY_DIR}/generated/havlok_mm_anchor.cpp)
    file(CONFIGURE OUTPUT ${anchor} CONTENT "// havlok_mm.so is made of the havlok_core objects.\n")
    set(map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/plugin.map)
    add_library(${target} MODULE ${anchor})
    havlok_output_file(${target} havlok_mm ${dir})
    havlok_module_code(${target})
    set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON LINK_DEPENDS ${map})
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${core}>" ${ARGN} ${CMAKE_DL_LIBS})
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" ${HAVLOK_SHARED_LINK_OPTIONS})
endfunction()

# The plug-in as it ships: a real server has neither our SQLite nor this compiler's C++ runtime, so
# both come inside, and nothing of them is exported. It ships stripped; its debug information stays
# in the build folder, beside it, named by a debug link, so that a crash report from a server can
# still be read.
function(havlok_release_plugin_module target dir core)
    find_library(HAVLOK_SQLITE_STATIC NAMES libsqlite3.a REQUIRED)
    havlok_plugin_module(${target} ${dir} ${core} ${ARGN})
    target_link_libraries(${target} PRIVATE ${HAVLOK_SQLITE_STATIC})
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    set_target_properties(${target} PROPERTIES HAVLOK_STATIC_CXX_RUNTIME ON)
    havlok_older_glibc(${target})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug havlok_mm.so havlok_mm.so.debug
        COMMAND ${CMAKE_STRIP} --strip-unneeded havlok_mm.so
        COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=havlok_mm.so.debug havlok_mm.so
        WORKING_DIRECTORY ${dir}
        VERBATIM)
endfunction()

# The C library's own libraries, all a server is sure to have besides its own tier0 (and vstdlib):
# the dynamic loader among them, for thread-local data, and those that held dlopen, the threads and
# the asynchronous lookups before glibc 2.34, which the release names (below).
set(HAVLOK_SERVER_C_LIBRARIES libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 libanl.so.1 ld-linux.so.2)

# What the release needs of the C library, kept to what glibc 2.31 has: calls that this C library
# gave newer versions go through src/release/older_glibc.cpp (each function it defines as a
# wrapper is wrapped), and the libraries that held them before 2.34 are named, so that an older
# loader finds them there.
function(havlok_older_glibc target)
    set(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/release/older_glibc.cpp)
    target_sources(${target} PRIVATE ${source})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    string(REGEX MATCHALL "__wrap_[A-Za-z0-9_]+" wrapped "${text}")
    list(REMOVE_DUPLICATES wrapped)
    list(TRANSFORM wrapped REPLACE "^__wrap_" "LINKER:--wrap=")
    target_link_options(${target} PRIVATE ${wrapped})
    target_link_libraries(${target} PRIVATE
        -Wl,--push-state,--no-as-needed -l:libpthread.so.0 -l:libdl.so.2 -l:libanl.so.1 -Wl,--pop-state)
endfunction()
