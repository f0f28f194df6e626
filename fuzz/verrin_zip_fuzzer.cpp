// Fuzzes VerrinLib's zip file system over the bytes in memory: listings with and without
// recursion and with patterns, the size and identity of every entry, and every entry opened
// and read to its end, which must deliver exactly its size. Bad data must end in an exception
// of the library, never a crash, a hang or bytes that were not read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/zip_vfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 18) return 0;
    using namespace Verrin::Io;
    // What all entries together may inflate to: a small input can claim far more.
    int64_t budget = int64_t(256) << 20;
    try {
        Verrin::ZipVfs zip(Verrin::ArrayView<const std::byte>(reinterpret_cast<const std::byte*>(data),
                                                              static_cast<int64_t>(size)));
        const Verrin::String patterns[] = {Verrin::String(u"TXT"), Verrin::String(u"png")};
        (void)zip.getFiles(Path(), {}, {});
        (void)zip.getFiles(Path(), GetFiles::Recursive, patterns);
        (void)zip.getVfsId();
        for (const Path& entry : zip.getFiles(Path(), GetFiles::Recursive, {})) {
            (void)zip.getFiles(entry, {}, patterns);
            (void)zip.getFiles(entry, GetFiles::Recursive, {});
            const bool exists = zip.fileExists(entry);
            if (exists != static_cast<bool>(zip.fileId(entry))) std::abort();
            const Verrin::Optional<int64_t> declared = zip.fileSize(entry);
            if (!declared || *declared > budget) continue;
            budget -= *declared;
            try {
                auto in = zip.openForReading(entry);
                static char chunk[1 << 16];
                int64_t total = 0;
                for (int64_t n; (n = in->read(chunk, sizeof chunk)) > 0;) {
                    if (n > int64_t(sizeof chunk)) std::abort();
                    total += n;
                }
                if (total != *declared || !in->eof()) std::abort();
            } catch (const Verrin::Exception&) {
            }
        }
    } catch (const Verrin::Exception&) {
    }
    return 0;
}
