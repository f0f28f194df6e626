// Fuzzes the HTTP client's reading of a server's answer without sockets: the first byte picks
// how the bytes arrive (in one piece or in pieces of 1 to 15 bytes) and whether the peer closes
// after them; the rest is what a server sends. Every status handed on is 100 to 999, the body
// bytes never exceed the input, a Content-Length that was announced is what arrived, and every
// "Location" goes through the redirect reading, which gives a path that starts with '/' for an
// absolute target and a port of 1 to 65535.
// The check lives beside the parser (utils/morvek_networking/http_client_fuzz_check.cpp), which
// the fuzzer compiles with the library's sources, so it is reached by its declaration.
#include <cstddef>
#include <cstdint>

namespace Morvek::Networking {
void fuzzHttpClientResponse(const uint8_t* data, size_t size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Morvek::Networking::fuzzHttpClientResponse(data, size);
    return 0;
}
