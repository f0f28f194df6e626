// Fuzzes the type catalog's readers. Input starting with "<" is XML: a definitions document, then
// "@@", then a metadata document (XML carries the empty texts that groups without a parent
// need); any other input is UTF-8 simple text, a definitions stream and after it a metadata
// stream. Definitions are read against the started type database, metadata through a loader of
// the same catalog. Bad input must end in the library's exception, never a crash, leak or hang;
// whatever was read is written again in both encodings.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/io/xml_deserialization.h"
#include "sources/VerrinLib/io/xml_serialization.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/types/type_catalog.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition_loader.h"
#include "sources/VerrinLib/string/string.h"

namespace {

using Verrin::DataObjects::TypeCatalog;
using Verrin::DataObjects::TypeDefinitionLoader;
using Verrin::DataObjects::TypeDefinitionSaver;

void readText(TypeCatalog& catalog, const Verrin::SharedPtr<TypeCatalog>& shared, std::string_view bytes) {
    const Verrin::String text = Verrin::String::fromUtf8(bytes.data(), static_cast<int>(bytes.size()), '?');
    Verrin::SimpleTextDeserializer definitions(text);
    catalog.deserializeDefinitions(definitions, {});
    Verrin::SimpleTextDeserializer metadata(definitions.getRemainingData());
    metadata.addContext(Verrin::makeSharedPtr<TypeDefinitionLoader>(shared));
    catalog.deserializeMetadata(metadata, {});
}

void readXml(TypeCatalog& catalog, const Verrin::SharedPtr<TypeCatalog>& shared, std::string_view bytes) {
    const size_t cut = bytes.find("@@");
    const std::string_view definitions = bytes.substr(0, cut);
    const std::string_view metadata =
        cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 2);
    Verrin::Io::MemoryInputStream in(reinterpret_cast<const uint8_t*>(definitions.data()),
                                     static_cast<int64_t>(definitions.size()));
    Verrin::XmlDeserializer d(in);
    catalog.deserializeDefinitions(d, {});
    Verrin::Io::MemoryInputStream metaIn(reinterpret_cast<const uint8_t*>(metadata.data()),
                                         static_cast<int64_t>(metadata.size()));
    Verrin::XmlDeserializer m(metaIn);
    m.addContext(Verrin::makeSharedPtr<TypeDefinitionLoader>(shared));
    catalog.deserializeMetadata(m, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        Verrin::Lib::startup();
        return true;
    }();
    (void)started;
    if (size > (1 << 16)) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto catalog = Verrin::makeSharedPtr<TypeCatalog>();
    try {
        if (!bytes.empty() && bytes[0] == '<')
            readXml(*catalog, catalog, bytes);
        else
            readText(*catalog, catalog, bytes);
    } catch (const Verrin::Exception&) {
    }
    // Neither encoding writes every catalog (simple text no empty parent name, XML no control
    // character in a name read from simple text): a refusal is the library's exception.
    try {
        Verrin::SimpleTextSerializer writer;
        writer.addContext(Verrin::makeSharedPtr<TypeDefinitionSaver>(catalog));
        catalog->serializeDefinitions(writer, {});
        catalog->serializeMetadata(writer, {});
    } catch (const Verrin::Exception&) {
    }
    for (const bool metadata : {false, true}) {
        try {
            Verrin::Io::ArrayOutputStream out;
            Verrin::XmlSerializer writer(out, Verrin::String(u"types"));
            writer.addContext(Verrin::makeSharedPtr<TypeDefinitionSaver>(catalog));
            if (metadata)
                catalog->serializeMetadata(writer, {});
            else
                catalog->serializeDefinitions(writer, {});
        } catch (const Verrin::Exception&) {
        }
    }
    return 0;
}
