// Fuzzes VerrinLib's binary container reader: the bytes are a seekable memory stream holding a
// container; it reads the header, preview and XMP block, lists the streams with their
// descriptions and records and reads every stream to its end. Bad data must end in an
// exception of the library, never a crash, a hang or a stream delivering more than it claims.
#include <cstdint>
#include <cstdlib>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/binary_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    static const uint8_t kNothing = 0;
    using Verrin::BinaryContainer;
    try {
        BinaryContainer container(Verrin::AutoPtr<Verrin::Io::SeekableBinaryInputStream>(
            new Verrin::Io::MemoryInputStream(size ? data : &kNothing, static_cast<int64_t>(size))));
        if (container.getPreviewImage().size() + container.getXmpMetadata().size() >
            static_cast<int64_t>(size))
            std::abort();
        auto list = container.getDataStreamList();
        for (int32_t i = 0; i < list->size(); ++i) {
            auto stream = list->at(i);
            (void)stream->getDescription();
            (void)stream->getName();
            (void)stream->getContentType();
            (void)stream->getContentVersion();
            for (int32_t r = 0; r < stream->header().recordCount(); ++r)
                (void)stream->header().recordAt(r).getId();
            try {
                auto in = stream->openForReading();
                static char chunk[1 << 16];
                int64_t total = 0;
                while (!in->eof() && total < (int64_t(64) << 20)) {
                    const int64_t n = in->read(chunk, sizeof chunk);
                    if (n < 0 || n > int64_t(sizeof chunk)) std::abort();
                    if (n == 0) break;
                    total += n;
                }
                if (total > stream->getSize() && stream->getSize() >= 0) std::abort();
            } catch (const Verrin::Exception&) {
            }
        }
        container.finalize();
    } catch (const Verrin::Exception&) {
    }
    return 0;
}
