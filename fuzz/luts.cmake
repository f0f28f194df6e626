# The colour look-up-table readers: they rest on the utility runtime alone.
add_executable(lut_fuzzer ${CMAKE_CURRENT_LIST_DIR}/lut_fuzzer.cpp ${CMAKE_SOURCE_DIR}/src/lights/color_lut.cpp)
target_link_libraries(lut_fuzzer PRIVATE kestrix_fuzz_runtime)
target_link_options(lut_fuzzer PRIVATE -fsanitize=fuzzer,${KESTRIX_FUZZ_SANITIZERS})
set_target_properties(lut_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
