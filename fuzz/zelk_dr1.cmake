# The transport plug-in's receive path: its sources compiled once more, instrumented, on the
# instrumented runtime.
kestrix_fuzz_sources(fuzz_zelk_dr1_sources ${CMAKE_SOURCE_DIR}/zelk_dr1/transport/*.cpp)
kestrix_fuzz_executable(dr_frames_fuzzer ${CMAKE_CURRENT_LIST_DIR}/dr_frames_fuzzer.cpp ${fuzz_zelk_dr1_sources}
    LIBRARIES kestrix_fuzz_runtime)

# The session layer's message records and the message thread's session rule and queue.
kestrix_fuzz_sources(fuzz_zelk_dr1_session_sources ${CMAKE_SOURCE_DIR}/zelk_dr1/session/*.cpp)
kestrix_fuzz_executable(dr_messages_fuzzer ${CMAKE_CURRENT_LIST_DIR}/dr_messages_fuzzer.cpp ${fuzz_zelk_dr1_sources}
    ${fuzz_zelk_dr1_session_sources} LIBRARIES kestrix_fuzz_runtime)
# Asset cache names carry an MD5.
find_package(OpenSSL REQUIRED)
target_link_libraries(dr_messages_fuzzer PRIVATE OpenSSL::Crypto)
