// Fuzzes the pump's chunk transport without sockets: downstream bytes read chunk by chunk into
// a session, upstream POST bodies through the server's checks and into a session, and the
// client's reading of the answer line. The check lives beside the chunk code
// (utils/morvek_networking/pump_chunk_fuzz_check.cpp), which the fuzzer compiles with the
// library's sources, so it is reached by its declaration.
#include <cstddef>
#include <cstdint>

namespace Morvek {
void fuzzPumpChunks(const uint8_t* data, size_t size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Morvek::fuzzPumpChunks(data, size);
    return 0;
}
