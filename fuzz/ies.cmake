# The IES reader and its sampling, compiled once more on the instrumented runtime.
kestrix_fuzz_executable(ies_profile_fuzzer ${CMAKE_CURRENT_LIST_DIR}/ies_profile_fuzzer.cpp
    ${CMAKE_SOURCE_DIR}/sdkutils/texbuf/ies_profile.cpp ${CMAKE_SOURCE_DIR}/sdkutils/texbuf/ies_profile_sampling.cpp
    LIBRARIES kestrix_fuzz_runtime)
