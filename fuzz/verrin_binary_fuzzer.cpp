// Fuzzes VerrinLib's compact binary reader: the bytes go to a BinaryDeserializer whose budget is
// their count; it reads the value corpus's structure, then raw sizes and data until the budget
// ends. Bad data must end in the reader's exception, never a crash, a read outside the bytes or
// an allocation beyond them.
#include <cstdint>
#include <cstdlib>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/io/value_corpus_test.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    static const uint8_t kNothing = 0;
    const auto n = static_cast<int64_t>(size);
    {
        Verrin::Io::MemoryInputStream in(size ? data : &kNothing, n);
        Verrin::BinaryDeserializer d(in, n);
        try {
            kestrix::testing::corpus::Everything value;
            d.deserialize(nullptr, value);
        } catch (const Verrin::Exception&) {
        }
    }
    Verrin::Io::MemoryInputStream in(size ? data : &kNothing, n);
    Verrin::BinaryDeserializer d(in, n);
    try {
        uint8_t chunk[4096];
        while (!d.isEndOfList(nullptr)) {
            const int64_t block = d.deserializeSize();
            if (block < -1) std::abort();
            if (block <= 0) continue;
            d.sanitizeSize(block);
            if (block > n) std::abort();
            for (int64_t left = block; left > 0;) {
                const int64_t step = left < int64_t(sizeof chunk) ? left : int64_t(sizeof chunk);
                d.deserializeData(chunk, step);
                left -= step;
            }
        }
    } catch (const Verrin::Exception&) {
    }
    if (in.tellg() < 0 || in.tellg() > n) std::abort();
    return 0;
}
