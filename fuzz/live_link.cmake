# The live link: the change-buffer parser (the receiver's sources compiled once more,
# instrumented, over the normal scene and import libraries) and the SDK stand-in's
# parameter-value decoder (in the instrumented runtime).
kestrix_fuzzer(param_value_fuzzer)

kestrix_fuzz_sources(fuzz_live_link_sources ${CMAKE_SOURCE_DIR}/src/live_link/*.cpp)
kestrix_fuzz_executable(change_buffer_fuzzer ${CMAKE_CURRENT_LIST_DIR}/change_buffer_fuzzer.cpp ${fuzz_live_link_sources}
    LIBRARIES nebx_import nebx_scene nebx_materials nebx_plugin_params zelk sdkutils_base kx_log live_link_utils)
target_include_directories(change_buffer_fuzzer PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(change_buffer_fuzzer PRIVATE
    -fsanitize=fuzzer-no-link,${KESTRIX_FUZZ_SANITIZERS} -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
target_compile_definitions(change_buffer_fuzzer PRIVATE PLUGSHELLS_MODULE="$<TARGET_FILE:plugshells>"
    KESTRIX_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
add_dependencies(change_buffer_fuzzer plugshells)

# The second protocol's message bodies: the message classes and their generated payload code
# compiled once more, instrumented, over the networking library.
kestrix_proto_library(live_link_proto_fuzz ROOT ${CMAKE_SOURCE_DIR}/utils/live_link_utils
    PROTOS protobuf_messages/livelink.proto)
target_compile_options(live_link_proto_fuzz PRIVATE
    -fsanitize=fuzzer-no-link,${KESTRIX_FUZZ_SANITIZERS} -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
kestrix_fuzz_executable(live_link_messages_fuzzer ${CMAKE_CURRENT_LIST_DIR}/live_link_messages_fuzzer.cpp
    ${CMAKE_SOURCE_DIR}/utils/live_link_utils/livelink_messages.cpp LIBRARIES live_link_proto_fuzz morvek_networking)
target_include_directories(live_link_messages_fuzzer PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(live_link_messages_fuzzer PRIVATE
    -fsanitize=fuzzer-no-link,${KESTRIX_FUZZ_SANITIZERS} -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
