# The IES reader and its sampling, compiled once more on the instrumented runtime.
add_executable(ies_profile_fuzzer ${CMAKE_CURRENT_LIST_DIR}/ies_profile_fuzzer.cpp
    ${CMAKE_SOURCE_DIR}/sdkutils/texbuf/ies_profile.cpp ${CMAKE_SOURCE_DIR}/sdkutils/texbuf/ies_profile_sampling.cpp)
target_link_libraries(ies_profile_fuzzer PRIVATE kestrix_fuzz_runtime)
target_link_options(ies_profile_fuzzer PRIVATE -fsanitize=fuzzer,${KESTRIX_FUZZ_SANITIZERS})
set_target_properties(ies_profile_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
