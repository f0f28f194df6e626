// Fuzzes the type catalog's readers: the bytes, as UTF-8 simple text, are a definitions stream
// read against the started type database, and what follows it a metadata stream read through a
// loader of the same catalog. Bad input must end in the library's exception, never a crash or
// a hang; whatever was read is written again.
#include <cstdint>
#include <cstring>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/types/type_catalog.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition_loader.h"
#include "sources/VerrinLib/string/string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        Verrin::Lib::startup();
        return true;
    }();
    (void)started;
    if (size > (1 << 16)) return 0;
    using Verrin::DataObjects::TypeCatalog;
    const Verrin::String text =
        Verrin::String::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size), '?');
    const auto catalog = Verrin::makeSharedPtr<TypeCatalog>();
    try {
        Verrin::SimpleTextDeserializer definitions(text);
        catalog->deserializeDefinitions(definitions, {});
        Verrin::SimpleTextDeserializer metadata(definitions.getRemainingData());
        metadata.addContext(Verrin::makeSharedPtr<Verrin::DataObjects::TypeDefinitionLoader>(catalog));
        catalog->deserializeMetadata(metadata, {});
    } catch (const Verrin::Exception&) {
    }
    Verrin::SimpleTextSerializer writer;
    writer.addContext(Verrin::makeSharedPtr<Verrin::DataObjects::TypeDefinitionSaver>(catalog));
    catalog->serializeDefinitions(writer, {});
    catalog->serializeMetadata(writer, {});
    return 0;
}
