// Fuzzes VerrinLib's decompressing stream: the bytes are a zlib stream followed by anything,
// read through a forwarding stream to the end of the compressed data (at most 64 MiB of output),
// and the outer stream must then continue within its bytes. Bad data must end in the stream's
// exception, never a crash, a hang or a read outside the bytes.
#include <cstdint>
#include <cstdlib>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/deflate_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    // A valid pointer also for the empty input: a null one is an uninitialised stream.
    static const uint8_t kNothing = 0;
    Verrin::Io::MemoryInputStream outer(size ? data : &kNothing, static_cast<int64_t>(size));
    try {
        Verrin::Io::DeflateInputStream in(Verrin::AutoPtr<Verrin::Io::BinaryInputStream>(
            new Verrin::Io::ForwardingBinaryInputStream(outer)));
        static char chunk[1 << 16];
        int64_t total = 0;
        while (!in.eof() && total < (int64_t(64) << 20)) {
            const int64_t n = in.read(chunk, sizeof chunk);
            if (n < 0 || n > int64_t(sizeof chunk)) std::abort();
            total += n;
        }
    } catch (const Verrin::Exception&) {
        return 0;
    }
    const int64_t position = outer.tellg();
    if (position < 0 || position > static_cast<int64_t>(size)) std::abort();
    char rest[16];
    const int64_t n = outer.read(rest, sizeof rest);
    if (n != std::min<int64_t>(sizeof rest, static_cast<int64_t>(size) - position)) std::abort();
    return 0;
}
