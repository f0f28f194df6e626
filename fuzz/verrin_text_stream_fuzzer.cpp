// Fuzzes VerrinLib's text input: the first byte picks the encoding and the open flags, the rest
// is the text. Lines, then tokens read as numbers, then the rest are read to the end. Bad data
// must end in the stream's exception, never a crash, a hang or a read outside the bytes, and no
// read may deliver more text than the bytes can hold.
#include <cstdint>
#include <cstdlib>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/text_stream.h"

namespace {

using namespace Verrin::Io;

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    static const TextEncoding kEncodings[] = {TextEncoding::Utf8, TextEncoding::Utf16LittleEndian,
                                              TextEncoding::Utf16BigEndian, TextEncoding::Autodetect,
                                              TextEncoding::ConsoleCodePage};
    const TextEncoding encoding = kEncodings[data[0] % 5];
    const auto flags = (data[0] & 0x10)
                           ? Verrin::Flags<TextInputStream::Open>(TextInputStream::Open::ConvertLineEnds)
                           : Verrin::Flags<TextInputStream::Open>();
    const int64_t bytes = static_cast<int64_t>(size - 1);
    for (int pass = 0; pass < 2; ++pass) {
        try {
            TextInputStream in(Verrin::AutoPtr<BinaryInputStream>(
                                   Verrin::makeAutoPtr<MemoryInputStream>(data + 1, bytes).release()),
                               encoding, flags);
            int64_t total = 0;
            if (pass == 0) {
                for (int lines = 0; lines <= bytes; ++lines) {
                    const Verrin::Optional<Verrin::String> line = in.readLine();
                    if (!line) break;
                    total += line.value().length();
                    require(total <= bytes);
                }
            } else if (encoding != TextEncoding::ConsoleCodePage && encoding != TextEncoding::Autodetect) {
                for (int tokens = 0; tokens <= bytes; ++tokens) {
                    int i = 0;
                    float f = 0;
                    if (tokens % 2)
                        in >> i;
                    else
                        in >> f;
                }
            }
            total += in.readAll().length();
            require(total <= bytes);
        } catch (const Verrin::Exception&) {
        }
    }
    return 0;
}
