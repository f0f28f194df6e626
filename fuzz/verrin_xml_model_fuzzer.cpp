// Fuzzes the readers of VerrinLib's XML model container over a memory stream: the bytes as a
// manifest of an absolute path, whose every entry must name its file by an absolute path; then the same bytes as a stream file checked against a fixed manifest entry and walked
// to its end. Bad data ends in the library's exception, never a crash, and a file of another
// writing is refused with the mismatch text for the stream as it was asked for.
#include <cstdint>
#include <cstdlib>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/io/xml_deserialization.h"
#include "sources/VerrinLib/model/io/model_xml_container.h"
#include "sources/VerrinLib/string/string.h"

namespace {

using Verrin::String;
using Verrin::XmlDeserializer;
using Verrin::XmlElementReader;
using Verrin::Io::Path;
using Policy = XmlElementReader::ElementHandlingPolicy;

void require(bool condition) {
    if (!condition) std::abort();
}

// Nesting the walk follows; deeper content is skipped unread.
constexpr int kDepthLimit = 48;

void readManifest(const uint8_t* data, size_t size) {
    Verrin::Io::MemoryInputStream input(data, static_cast<int64_t>(size));
    try {
        const Verrin::Detail::XmlModelManifest manifest =
            Verrin::Detail::readXmlModelManifest(input, Path(String(u"/fuzz/model.xml")));
        require(manifest.streamsFolder.genericStr() == u"/fuzz/streams");
        for (const Verrin::Detail::XmlModelStreamEntry& entry : manifest.streams)
            require(entry.file.isAbsolute());
    } catch (const Verrin::Exception&) {
    }
}

struct Walk {
    XmlElementReader reader;
    int depth = 0;
    int elements = 0;
    Walk() {
        reader.setUnhandledElementCallback(
            [this](XmlDeserializer& d, const String&) {
                ++elements;
                if (depth >= kDepthLimit) return;
                ++depth;
                try {
                    reader.process(d);
                } catch (...) {
                    --depth;
                    throw;
                }
                --depth;
            },
            Policy::SkipUnread);
        reader.setCharacterDataCallback([](const String& text) { require(!text.empty()); });
    }
};

void readStream(const uint8_t* data, size_t size) {
    static const Verrin::Detail::XmlModelStreamEntry entry{
        Path(String(u".entity-data")), String(u"3f0c2b9e-51d4-4c8a-9e27-6b1d0a7f4c55"),
        Verrin::Io::ContentType(String(u"application/vnd.morvek.entity-data")),
        Path(String(u"/fuzz/streams/.entity-data.xml"))};
    static const String mismatch(u"Mismatched contents of stream \".ENTITY-DATA\".");
    Verrin::Io::MemoryInputStream input(data, static_cast<int64_t>(size));
    Walk walk;
    bool entered = false;
    try {
        Verrin::Detail::readXmlModelStream(input, entry, Path(String(u".ENTITY-DATA")),
                                           [&](XmlDeserializer& d) {
                                               entered = true;
                                               walk.reader.process(d);
                                           });
    } catch (const Verrin::Exception& e) {
        const String message = e.whatString();
        if (message.view().sub(0, 29) == u"Mismatched contents of stream")
            require(message.view() == mismatch.view());
        return;
    }
    require(entered);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 17) return 0;
    static const uint8_t kNothing = 0;
    if (size == 0) data = &kNothing;
    readManifest(data, size);
    readStream(data, size);
    return 0;
}
