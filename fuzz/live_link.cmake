# The live link: the change-buffer parser (the receiver's sources compiled once more,
# instrumented, over the normal scene and import libraries) and the SDK stand-in's
# parameter-value decoder (in the instrumented runtime).
kestrix_fuzzer(param_value_fuzzer)

file(GLOB fuzz_live_link_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/live_link/*.cpp)
list(FILTER fuzz_live_link_sources EXCLUDE REGEX "_test\\.cpp$")
add_executable(change_buffer_fuzzer ${CMAKE_CURRENT_LIST_DIR}/change_buffer_fuzzer.cpp ${fuzz_live_link_sources})
target_include_directories(change_buffer_fuzzer PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(change_buffer_fuzzer PRIVATE
    -fsanitize=fuzzer-no-link,${KESTRIX_FUZZ_SANITIZERS} -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
target_compile_definitions(change_buffer_fuzzer PRIVATE PLUGSHELLS_MODULE="$<TARGET_FILE:plugshells>"
    KESTRIX_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
target_link_libraries(change_buffer_fuzzer PRIVATE nebx_import nebx_scene nebx_materials nebx_plugin_params zelk
    sdkutils_base kx_log)
target_link_options(change_buffer_fuzzer PRIVATE -fsanitize=fuzzer,${KESTRIX_FUZZ_SANITIZERS})
set_target_properties(change_buffer_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
add_dependencies(change_buffer_fuzzer plugshells)
