/*
 * Stores a colour-mapping pipeline as a compressed model container with a single entity reference,
 * either as bytes in a stream or as base64 text, and reads it back. The string functions wrap the
 * stream functions: text is checked, decoded into memory and read from there. Writing and reading
 * share the version, the content types and the inner path, so these must change together. What was
 * read is checked for its root type and for loops and then rid of obsolete operators, whose names
 * are returned in a message.
 */
#include "sources/Tintwork/ColorMapping/color_mapping_pipeline.h"
#include "sources/Tintwork/colorMappingOperators/obsolete_color_mapping_operators.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/model/io/model_binary_container.h"
#include "sources/VerrinLib/utility/base64.h"
#include "sources/VerrinLib/utility/task_progress.h"

namespace Verrin {

namespace {

constexpr int32_t kVersion = 20220120;

// A static within a function is made at first use, so it does not depend on the order in which the
// globals of different source files are initialised.
const Io::ContentType& modelType() {
    static const Io::ContentType s_type(String(u"application/vnd.morvek.brevik.color-mapping"));
    return s_type;
}
const Io::ContentType& streamType() {
    static const Io::ContentType s_type(String(u"application/vnd.morvek.entity-reference"));
    return s_type;
}
const Io::Path& streamPath() {
    static const Io::Path s_path(String(u"pipeline"));
    return s_path;
}
const EntityReferenceTypeInfo& pipelineReference() {
    static const EntityReferenceTypeInfo s_info{TypeIndex::of<EntityHolder<IColorMappingOperator>>(),
                                                TypeIndex::of<EntityHolder<const IColorMappingOperator>>(),
                                                EntityClassInfo::of<IColorMappingOperator>(), 0};
    return s_info;
}

// The padding sign "=" is not included, as the caller strips it from the end first; one in the
// middle of a text is therefore refused.
bool isBase64Character(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/';
}

// Strict: a length of whole groups, at most three "=" at the end, nothing outside the alphabet.
Array<uint8_t> decodePipelineText(const String& text) {
    const StringView view = text.view();
    const int32_t n = view.length();
    int32_t end = n;
    while (end > 0 && view[end - 1] == u'=') --end;
    // Here end is the length without padding. "QUJDRA==" has n = 8 and end = 6, which is at least
    // 5, and passes; "QUJD====" has end = 4 and is refused.
    bool valid = n % 4 == 0 && end >= n - 3;
    for (int32_t i = 0; valid && i < end; ++i) valid = isBase64Character(view[i]);
    if (!valid) throw Exception(corruptedPipelineMessage());
    try {
        return decodeBase64(view);
    } catch (const Exception&) {
        // Replaces the decoder's own error, so that bad text gives the same message whichever
        // check finds it.
        throw Exception(corruptedPipelineMessage());
    }
}

}  // namespace

void serializePipelineToStream(ConstColorMappingPipeline pipeline, Io::SeekableBinaryOutputStream& stream) {
    // The container takes ownership of the stream it is given, but this one belongs to the caller.
    // The forwarding stream is what the container owns and destroys.
    ModelBinaryContainer container(AutoPtr<Io::SeekableBinaryOutputStream>(
        makeAutoPtr<Io::ForwardingSeekableBinaryOutputStream>(stream).release()));
    container.setCompression(BinaryContainer::Compression::Deflate);
    ModelWriter writer = container.openForWriting(modelType(), kVersion, TaskProgress());
    writer.serializeToStream(streamPath(), streamType(), [&](ISerializer& s) {
        Detail::serializeEntityReference(s, EntityHolder<const Entity>(pipeline), pipelineReference());
    });
    writer.finalize();
}

String serializePipelineToString(ConstColorMappingPipeline pipeline) {
    Io::ArrayOutputStream out;
    serializePipelineToStream(pipeline, out);
    return encodeBase64(out.data().data(), out.data().size());
}

ColorMappingPipeline deserializePipelineFromStream(Io::SeekableBinaryInputStream& stream, String& message) {
    ModelBinaryContainer container(AutoPtr<Io::SeekableBinaryInputStream>(
        makeAutoPtr<Io::ForwardingSeekableBinaryInputStream>(stream).release()));
    ModelReader reader = container.openForReading(modelType(), kVersion, kVersion, TaskProgress());
    EntityHolder<Entity> root;
    reader.deserializeFromStream(streamPath(), streamType(), [&](IDeserializer& d) {
        root = Detail::deserializeEntityReference(d, pipelineReference());
    });
    reader.finalize();
    // A null root passes and gives an empty pipeline; a root of another class is refused.
    auto* last = dynamic_cast<IColorMappingOperator*>(root.get());
    if (root && !last) throw Exception(corruptedPipelineMessage());
    // Shares ownership with the root while pointing at its operator interface.
    ColorMappingPipeline pipeline(SharedPtr<IColorMappingOperator>(root, last));
    // Every walk refuses a loop; this one makes a stored loop fail here, before any use.
    collectOperatorChain(pipeline);
    const FlatSet<String> removed = removeObsoleteOperatorsFromPipeline(pipeline);
    // Walked again because the removal may have changed the links.
    collectOperatorChain(pipeline);
    // The message is assigned only if something was removed; otherwise the caller's string keeps
    // its value.
    if (!removed.empty()) {
        String text(u"The loaded tone mapping settings contained the following legacy operators:\n");
        for (const String& name : removed) text = std::move(text) + name.view() + u"\n";
        message = std::move(text) + u"They were removed and the tone mapping settings are now correct.";
    }
    return pipeline;
}

ColorMappingPipeline deserializePipelineFromString(const String& text, String& message) {
    // Empty text is not an error: it stands for the default pipeline, and the message is left
    // alone.
    if (text.empty()) return createDefaultPipeline();
    const Array<uint8_t> bytes = decodePipelineText(text);
    static const uint8_t s_none = 0;
    // An array without bytes may have a null address, so a static byte supplies a valid one, with
    // a size of 0. The input reads from the array's memory, so the array has to outlive it.
    Io::MemoryInputStream input(bytes.size() > 0 ? bytes.data() : &s_none, bytes.size());
    return deserializePipelineFromStream(input, message);
}

}  // namespace Verrin
