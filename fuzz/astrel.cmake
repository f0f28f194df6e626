# The asset protocol's messages: its generated code compiled once more on the instrumented
# runtime (the same definitions as src/astrel/v1beta2; no gRPC), under the client's responses.
kestrix_proto_library(astrel_v1beta2_proto_fuzz ROOT ${CMAKE_SOURCE_DIR}/src/astrel PROTOS ${KESTRIX_ASTREL_PROTOS})
target_compile_options(astrel_v1beta2_proto_fuzz PRIVATE
    -fsanitize=fuzzer-no-link,${KESTRIX_FUZZ_SANITIZERS} -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
add_executable(astrel_messages_fuzzer ${CMAKE_CURRENT_LIST_DIR}/astrel_messages_fuzzer.cpp)
target_link_libraries(astrel_messages_fuzzer PRIVATE kestrix_fuzz_runtime astrel_v1beta2_proto_fuzz)
target_link_options(astrel_messages_fuzzer PRIVATE -fsanitize=fuzzer,${KESTRIX_FUZZ_SANITIZERS})
set_target_properties(astrel_messages_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
