// Fuzzes VerrinLib's binary container reader: the bytes are a seekable memory stream holding a
// container; it reads the header, preview and XMP block, lists the streams with their
// descriptions and records and reads every stream to its end. Then the same bytes are opened
// as a binary model container with the default features and the fuzz entity classes: the
// descriptor, the type definitions and the entity data are read at the opening, then every
// stream by name as one entity reference. Bad data must end in an exception of the library,
// never a crash, a hang, a stream delivering more than it claims or an entity kept alive.
//
// With VERRIN_MODEL_SEEDS naming a folder, the first call writes a model seed there instead: a
// caller stream with the seed graph (a diamond closing into a cycle), plain and deflated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/verrin_fuzz_entities.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/binary_container.h"
#include "sources/VerrinLib/model/io/model_binary_container.h"
#include "sources/VerrinLib/model/io/model_container_features.h"

namespace kestrix::fuzz {

using Verrin::Detail::IModelReaderBackend;
using Verrin::Detail::IModelWriterBackend;
using Verrin::Detail::ModelContainerFeatureContextData;
using Verrin::Detail::ModelContainerFeatureList;

// Offers the fuzz entities' creator to the entity-reference features, so that every entity a
// load makes is remembered.
class MadeEntities final : public Verrin::Detail::IModelContainerFeature {
public:
    explicit MadeEntities(Made& made) : m_made(made) {}

private:
    Verrin::StringView getName() const override { return u"FuzzMadeEntities"; }
    bool isRequired() const override { return false; }
    bool initializeReading(IModelReaderBackend&, const ModelContainerFeatureList&,
                           ModelContainerFeatureContextData&) override {
        return true;
    }
    bool initializeWriting(IModelWriterBackend&, const ModelContainerFeatureList&,
                           ModelContainerFeatureContextData&) override {
        return true;
    }
    bool hasDecoration(Verrin::TypeIndex) const override { return false; }
    EntityCreator getEntityCreator() const override {
        Verrin::EntityReferenceLoader::Creator make = m_made.creator();
        return [make](Verrin::StringView className) {
            return Verrin::Optional<EntityHolder<Entity>>(make(className));
        };
    }
    Made& m_made;
};

struct NamedStream {
    Verrin::Io::Path path;
    Verrin::Optional<Verrin::Io::ContentType> type;
};

void readModel(const uint8_t* data, size_t size, const std::vector<NamedStream>& streams) {
    Made made;
    try {
        Verrin::ModelBinaryContainer model(Verrin::AutoPtr<Verrin::Io::SeekableBinaryInputStream>(
            new Verrin::Io::MemoryInputStream(data, static_cast<int64_t>(size))));
        model.addFeature(Verrin::makeSharedPtr<MadeEntities>(made));
        Verrin::ModelReader reader = model.openForReading(Verrin::TaskProgress());
        (void)reader.getContentType();
        (void)reader.getVersion();
        for (const NamedStream& s : streams) {
            try {
                const Verrin::Io::ContentType type =
                    s.type.hasValue() ? *s.type : Verrin::Io::ContentType(String(u"application/x"));
                reader.deserializeFromStream(s.path, type, [](Verrin::IDeserializer& d) {
                    (void)Verrin::Detail::deserializeEntityReference(d, Verrin::anyEntityReferenceInfo(0));
                });
            } catch (const Verrin::Exception&) {
            }
        }
        reader.finalize();
    } catch (const Verrin::Exception&) {
    }
    made.cut();
    for (const auto& weak : made.entities) require(!weak.lock());
}

void writeModelSeed(const std::string& path, bool deflate) {
    const SeedGraph g;
    Verrin::Io::ArrayOutputStream out;
    {
        Verrin::ModelBinaryContainer model(Verrin::AutoPtr<Verrin::Io::SeekableBinaryOutputStream>(
            new Verrin::Io::ForwardingSeekableBinaryOutputStream(out)));
        if (deflate) model.setCompression(Verrin::BinaryContainer::Compression::Deflate);
        Verrin::ModelWriter writer = model.openForWriting(Verrin::Io::ContentType(String(u"application/x")),
                                                          1, Verrin::TaskProgress());
        writer.serializeToStream(
            Verrin::Io::Path(String(u"graph")), Verrin::Io::ContentType(String(u"application/x")),
            [&](Verrin::ISerializer& s) {
                Verrin::Detail::serializeEntityReference(s, g.r, Verrin::anyEntityReferenceInfo(0));
            });
        writer.finalize();
    }
    const auto bytes = out.data();
    FILE* file = std::fopen(path.c_str(), "wb");
    require(file && std::fwrite(bytes.data(), 1, bytes.size(), file) == static_cast<size_t>(bytes.size()));
    std::fclose(file);
}

}  // namespace kestrix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    using namespace kestrix::fuzz;
    registerClasses();
    if (const char* folder = std::getenv("VERRIN_MODEL_SEEDS")) {
        writeModelSeed(std::string(folder) + "/seed_model", false);
        writeModelSeed(std::string(folder) + "/seed_model_deflated", true);
        std::exit(0);
    }
    static const uint8_t kNothing = 0;
    using Verrin::BinaryContainer;
    std::vector<NamedStream> streams;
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
            if (const auto name = stream->getName(); name.hasValue())
                streams.push_back({*name, stream->getContentType()});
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
    readModel(size ? data : &kNothing, size, streams);
    return 0;
}
