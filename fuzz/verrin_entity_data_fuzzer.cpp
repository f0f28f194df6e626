// Fuzzes VerrinLib's entity-data streams with a few entity classes of its own registered: the
// bytes as a binary entity list read by an EntityReferenceLoader, then as XML holding one entity
// reference read through an InlineEntityReferenceLoader. Bad data ends in an exception, never a
// crash or a hang, and every entity made for a load dies with its loader (the sanitizers report
// no leak): the references among them are cleared before the loader goes, so that a hostile
// cycle cannot keep them alive.
//
// With VERRIN_ENTITY_SEEDS naming a folder, the first call writes the seeds there instead: a
// list with a diamond, a cycle and a weak-only entity, and the same graph inline in XML.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/verrin_fuzz_entities.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/io/xml_deserialization.h"
#include "sources/VerrinLib/io/xml_serialization.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/entities/entity_serialization.h"
#include "sources/VerrinLib/model/entities/entity_visitor.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/utility/task_progress.h"

namespace kestrix::fuzz {

template <class Loader, class F>
void withLoader(F&& read) {
    Made made;
    {
        const auto loader = Verrin::makeSharedPtr<Loader>(made.creator());
        try {
            read(loader);
        } catch (const Verrin::Exception&) {
        }
        made.cut();
    }
    for (const auto& weak : made.entities) require(!weak.lock());
}

template <class Serializer, class... Args>
void writeSeed(const std::string& path, const Verrin::SharedPtr<Verrin::ISerializationContext>& saver,
               const Verrin::Function<void(Verrin::ISerializer&)>& write, Args&&... args) {
    Verrin::Io::ArrayOutputStream out;
    {
        Serializer s(out, std::forward<Args>(args)...);
        s.addContext(saver);
        write(s);
    }
    const auto bytes = out.data();
    FILE* file = std::fopen(path.c_str(), "wb");
    require(file && std::fwrite(bytes.data(), 1, bytes.size(), file) == static_cast<size_t>(bytes.size()));
    std::fclose(file);
}

void writeSeeds(const std::string& folder) {
    const SeedGraph g;
    const EntityHolder<Entity>& r = g.r;
    const auto saver = Verrin::makeSharedPtr<Verrin::EntityReferenceSaver>();
    writeSeed<Verrin::BinarySerializer>(folder + "/seed_graph.bin", saver, [&](Verrin::ISerializer& s) {
        Verrin::Detail::serializeEntityReference(s, r, Verrin::anyEntityReferenceInfo(0));
    });
    writeSeed<Verrin::BinarySerializer>(folder + "/seed_graph", saver, [&](Verrin::ISerializer& s) {
        saver->serializeReferencedEntities(s, Verrin::TaskProgress());
    });
    std::remove((folder + "/seed_graph.bin").c_str());
    writeSeed<Verrin::XmlSerializer>(
        folder + "/seed_inline.xml", Verrin::makeSharedPtr<Verrin::InlineEntityReferenceSaver>(),
        [&](Verrin::ISerializer& s) {
            Verrin::Detail::serializeEntityReference(s, r, Verrin::anyEntityReferenceInfo(0));
        },
        String(u"r"));
}

}  // namespace kestrix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrix::fuzz;
    if (size > 1 << 16) return 0;
    registerClasses();
    if (const char* folder = std::getenv("VERRIN_ENTITY_SEEDS")) {
        writeSeeds(folder);
        std::exit(0);
    }
    static const uint8_t kNothing = 0;
    if (size == 0) data = &kNothing;
    const auto n = static_cast<int64_t>(size);
    withLoader<Verrin::EntityReferenceLoader>([&](const auto& loader) {
        Verrin::Io::MemoryInputStream in(data, n);
        Verrin::BinaryDeserializer d(in, n);
        d.addContext(loader);
        loader->deserializeReferencedEntities(d, Verrin::TaskProgress());
    });
    withLoader<Verrin::InlineEntityReferenceLoader>([&](const auto& loader) {
        Verrin::Io::MemoryInputStream in(data, n);
        Verrin::XmlDeserializer d(in);
        d.addContext(loader);
        Verrin::Detail::deserializeEntityReference(d, Verrin::anyEntityReferenceInfo(0));
    });
    return 0;
}
