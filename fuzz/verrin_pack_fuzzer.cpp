// Fuzzes VerrinLib's pack file system over the bytes in memory: the index checks, the listings,
// the size and identity of every entry, and every entry read whole, in pieces and after seeks,
// which must all give the same bytes. Bad data must end in an exception of the library, never
// a crash, a hang or bytes that were not produced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/pack_file_vfs.h"

namespace {

std::string readRest(Verrin::Io::SeekableBinaryInputStream& in, int64_t piece) {
    std::string out;
    static char chunk[1 << 16];
    for (int64_t n; (n = in.read(chunk, piece)) > 0;) {
        if (n > piece) std::abort();
        out.append(chunk, static_cast<size_t>(n));
    }
    if (!in.eof()) std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 18) return 0;
    using namespace Verrin::Io;
    // What all entries together may inflate to: a small input can claim far more.
    int64_t budget = int64_t(256) << 20;
    const int64_t piece = size > 0 ? 1 + data[size - 1] % 97 : 1;
    try {
        Verrin::PackFileVfs pack(Verrin::ArrayView<const std::byte>(reinterpret_cast<const std::byte*>(data),
                                                                    static_cast<int64_t>(size)));
        const Verrin::String patterns[] = {Verrin::String(u"PNG"), Verrin::String(u"bin")};
        (void)pack.getFiles(Path(), {}, patterns);
        (void)pack.getVfsId();
        for (const Path& entry : pack.getFiles(Path(), GetFiles::Recursive, {})) {
            (void)pack.getFiles(entry.parentDirectory(), {}, {});
            if (!pack.fileExists(entry) || !pack.fileId(entry)) std::abort();
            const Verrin::Optional<int64_t> declared = pack.fileSize(entry);
            if (!declared || *declared < 0) std::abort();
            if (*declared > budget / 3) continue;
            budget -= 3 * *declared;
            try {
                auto in = pack.openForReading(entry);
                const std::string whole = readRest(*in, int64_t(1) << 16);
                in->seekg(0, SeekOrigin::Begin);
                if (readRest(*in, piece) != whole) std::abort();
                for (const int64_t at : {int64_t(whole.size()) / 2, int64_t(whole.size()), int64_t(1)}) {
                    if (at > int64_t(whole.size())) continue;
                    in->seekg(at, SeekOrigin::Begin);
                    if (in->tellg() != at || readRest(*in, piece) != whole.substr(static_cast<size_t>(at)))
                        std::abort();
                }
            } catch (const Verrin::Exception&) {
            }
        }
    } catch (const Verrin::Exception&) {
    }
    return 0;
}
