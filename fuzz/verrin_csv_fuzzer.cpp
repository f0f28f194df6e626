// Fuzzes VerrinLib's CSV reading: the bytes as a text of detected encoding with line ends
// converted, read as lines and to the end, then as a table row by row; then the free line and
// span readers over the bytes in both byte orders. Bad data must end in the stream's exception,
// never a crash or a hang, and no row may hold more text than the bytes can.
#include <cstdint>
#include <cstdlib>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/csv.h"

namespace {

using namespace Verrin::Io;

void require(bool condition) {
    if (!condition) std::abort();
}

Verrin::AutoPtr<BinaryInputStream> bytesStream(const uint8_t* data, int64_t size) {
    return Verrin::AutoPtr<BinaryInputStream>(Verrin::makeAutoPtr<MemoryInputStream>(data, size).release());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const int64_t bytes = static_cast<int64_t>(size);
    try {
        TextInputStream lines(bytesStream(data, bytes), TextEncoding::Autodetect,
                              TextInputStream::Open::ConvertLineEnds);
        int64_t total = 0;
        for (int n = 0; n <= bytes; ++n) {
            const Verrin::Optional<Verrin::String> line = lines.readLine();
            if (!line) break;
            total += line.value().length();
        }
        total += lines.readAll().length();
        require(total <= bytes);
    } catch (const Verrin::Exception&) {
    }
    try {
        CsvReader reader(Verrin::makeAutoPtr<TextInputStream>(
            bytesStream(data, bytes), TextEncoding::Autodetect, TextInputStream::Open::ConvertLineEnds));
        int64_t total = 0;
        for (int64_t rows = 0; rows <= bytes + 1; ++rows) {
            const auto row = reader.readRow();
            if (!row) break;
            for (int32_t i = 0; i < row->size(); ++i) total += (*row)[i].length();
            require(total <= bytes);
        }
        require(!reader.readRow());
    } catch (const Verrin::Exception&) {
    }
    for (const auto order : {Verrin::Flags<ReadChar>(), Verrin::Flags<ReadChar>(ReadChar::BigEndian)}) {
        const auto flags = order | ReadChar::ConvertLineEnds;
        try {
            MemoryInputStream in(data, bytes);
            for (int n = 0; n <= bytes; ++n)
                if (!readLineUtf16(in, u'\n', flags) || !readSpanUtf16(in, flags)) break;
        } catch (const Verrin::Exception&) {
        }
        try {
            MemoryInputStream in(data, bytes);
            for (int n = 0; n <= bytes; ++n)
                if (!readLineUtf8(in, '\n', flags) || !readSpanUtf8(in, flags)) break;
        } catch (const Verrin::Exception&) {
        }
    }
    return 0;
}
