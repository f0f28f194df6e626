// Fuzzes the fragment parser: the input is one chunk payload, applied to an in-memory message.
// The parser never reads past the bytes or moves its position beyond them, a failure is a
// protocol error on the chunk, and no attachment grows beyond the size cap. The check lives
// beside the parser (utils/morvek_networking/fragment_fuzz_check.cpp), which the fuzzer
// compiles with the library's sources, so it is reached by its declaration.
#include <cstddef>
#include <cstdint>

namespace Morvek {
void fuzzFragmentChunk(const uint8_t* data, size_t size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Morvek::fuzzFragmentChunk(data, size);
    return 0;
}
