# A library linked as the release is, with calls of each kind that pass through
# src/release/older_glibc.cpp, loaded by a program that reports which of them failed.
add_library(older_glibc_probe MODULE tests/dist/older_glibc_probe.cpp)
set_target_properties(older_glibc_probe PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
target_link_options(older_glibc_probe PRIVATE -static-libstdc++ -static-libgcc)
havlok_older_glibc(older_glibc_probe)
add_executable(older_glibc_probe_main tests/dist/older_glibc_probe_main.cpp)
target_link_libraries(older_glibc_probe_main PRIVATE ${CMAKE_DL_LIBS})
add_test(NAME dist.release_calls_to_the_older_c_library_work
    COMMAND older_glibc_probe_main $<TARGET_FILE:older_glibc_probe>)
