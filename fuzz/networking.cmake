# The networking library's text parsers. The library is compiled once more, instrumented, on the
# instrumented runtime; later parsers of the library add their targets here.
kestrix_fuzz_sources(fuzz_networking_sources ${CMAKE_SOURCE_DIR}/utils/morvek_networking/*.cpp)
add_library(kestrix_fuzz_networking OBJECT ${fuzz_networking_sources})
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_EVENT REQUIRED IMPORTED_TARGET libevent libevent_pthreads)
pkg_check_modules(FUZZ_EVHTP REQUIRED IMPORTED_TARGET evhtp)
find_package(OpenSSL REQUIRED)
target_link_libraries(kestrix_fuzz_networking PUBLIC kestrix_fuzz_runtime PkgConfig::FUZZ_EVENT PkgConfig::FUZZ_EVHTP
    OpenSSL::SSL OpenSSL::Crypto)

kestrix_fuzz_executable(networking_text_fuzzer ${CMAKE_CURRENT_LIST_DIR}/networking_text_fuzzer.cpp
    LIBRARIES kestrix_fuzz_networking kestrix_fuzz_runtime)

# The header list and the multipart form parse; the fragment parser over one chunk payload, the
# asset file's block bookkeeping, the ephemeral names peers send and the pump's chunk transport
# in both directions.
foreach(target http_headers_fuzzer multipart_form_fuzzer networking_fragment_fuzzer
               networking_asset_blocks_fuzzer networking_ephemeral_names_fuzzer networking_pump_chunk_fuzzer)
    kestrix_fuzz_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp
        LIBRARIES kestrix_fuzz_networking kestrix_fuzz_runtime)
endforeach()

# The HTTP client's reading of a server's answer and of its redirects, without sockets.
pkg_check_modules(FUZZ_EVENT_TLS REQUIRED IMPORTED_TARGET libevent_openssl)
target_link_libraries(kestrix_fuzz_networking PUBLIC PkgConfig::FUZZ_EVENT_TLS)
kestrix_fuzz_executable(http_client_response_fuzzer ${CMAKE_CURRENT_LIST_DIR}/http_client_response_fuzzer.cpp
    LIBRARIES kestrix_fuzz_networking kestrix_fuzz_runtime)
