# The networking library's text parsers. The library is compiled once more, instrumented, on the
# instrumented runtime; later parsers of the library add their targets here.
file(GLOB fuzz_networking_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/utils/morvek_networking/*.cpp)
list(FILTER fuzz_networking_sources EXCLUDE REGEX "_test\\.cpp$")
add_library(kestrix_fuzz_networking OBJECT ${fuzz_networking_sources})
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_EVENT REQUIRED IMPORTED_TARGET libevent libevent_pthreads)
pkg_check_modules(FUZZ_EVHTP REQUIRED IMPORTED_TARGET evhtp)
find_package(OpenSSL REQUIRED)
target_link_libraries(kestrix_fuzz_networking PUBLIC kestrix_fuzz_runtime PkgConfig::FUZZ_EVENT PkgConfig::FUZZ_EVHTP
    OpenSSL::SSL OpenSSL::Crypto)

add_executable(networking_text_fuzzer ${CMAKE_CURRENT_LIST_DIR}/networking_text_fuzzer.cpp)
target_link_libraries(networking_text_fuzzer PRIVATE kestrix_fuzz_networking kestrix_fuzz_runtime)
target_link_options(networking_text_fuzzer PRIVATE -fsanitize=fuzzer,${KESTRIX_FUZZ_SANITIZERS})
set_target_properties(networking_text_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)

# The header list and the multipart form parse; the fragment parser over one chunk payload, the
# asset file's block bookkeeping, the ephemeral names peers send and the pump's chunk transport
# in both directions.
foreach(target http_headers_fuzzer multipart_form_fuzzer networking_fragment_fuzzer
               networking_asset_blocks_fuzzer networking_ephemeral_names_fuzzer networking_pump_chunk_fuzzer)
    add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp)
    target_link_libraries(${target} PRIVATE kestrix_fuzz_networking kestrix_fuzz_runtime)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,${KESTRIX_FUZZ_SANITIZERS})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()

# The HTTP client's reading of a server's answer and of its redirects, without sockets.
pkg_check_modules(FUZZ_EVENT_TLS REQUIRED IMPORTED_TARGET libevent_openssl)
target_link_libraries(kestrix_fuzz_networking PUBLIC PkgConfig::FUZZ_EVENT_TLS)
add_executable(http_client_response_fuzzer ${CMAKE_CURRENT_LIST_DIR}/http_client_response_fuzzer.cpp)
target_link_libraries(http_client_response_fuzzer PRIVATE kestrix_fuzz_networking kestrix_fuzz_runtime)
target_link_options(http_client_response_fuzzer PRIVATE -fsanitize=fuzzer,${KESTRIX_FUZZ_SANITIZERS})
set_target_properties(http_client_response_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
