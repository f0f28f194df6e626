# The asset protocol's messages: its generated code compiled once more on the instrumented
# runtime (the same definitions as src/astrel/v1beta2, with the client's stubs), under the
# client's responses.
kestrix_proto_library(astrel_v1beta2_proto_fuzz ROOT ${CMAKE_SOURCE_DIR}/src/astrel PROTOS ${KESTRIX_ASTREL_PROTOS}
    GRPC ${KESTRIX_ASTREL_GRPC})
target_compile_options(astrel_v1beta2_proto_fuzz PRIVATE
    -fsanitize=fuzzer-no-link,${KESTRIX_FUZZ_SANITIZERS} -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
kestrix_fuzz_executable(astrel_messages_fuzzer ${CMAKE_CURRENT_LIST_DIR}/astrel_messages_fuzzer.cpp
    LIBRARIES kestrix_fuzz_runtime astrel_v1beta2_proto_fuzz)

# The client's reading of those answers: the client compiled once more, instrumented.
find_package(Qt5 COMPONENTS Core Network REQUIRED)
kestrix_fuzz_sources(fuzz_astrel_sources ${CMAKE_SOURCE_DIR}/src/astrel/*.cpp ${CMAKE_SOURCE_DIR}/src/astrel/*.h)
add_library(kestrix_fuzz_astrel OBJECT ${fuzz_astrel_sources})
set_target_properties(kestrix_fuzz_astrel PROPERTIES AUTOMOC ON)
target_link_libraries(kestrix_fuzz_astrel PUBLIC kestrix_fuzz_runtime astrel_v1beta2_proto_fuzz Qt5::Core Qt5::Network)
kestrix_fuzz_executable(astrel_client_fuzzer ${CMAKE_CURRENT_LIST_DIR}/astrel_client_fuzzer.cpp
    LIBRARIES kestrix_fuzz_astrel kestrix_fuzz_runtime)
