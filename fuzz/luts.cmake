# The colour look-up-table readers: they rest on the utility runtime alone.
kestrix_fuzz_executable(lut_fuzzer ${CMAKE_CURRENT_LIST_DIR}/lut_fuzzer.cpp ${CMAKE_SOURCE_DIR}/src/lights/color_lut.cpp
    LIBRARIES kestrix_fuzz_runtime)
