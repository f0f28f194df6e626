#include "sources/VerrinLib/model/memory_data_source.h"

#include <climits>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/base64.h"

namespace Verrin {

namespace {

const char16_t* const kNoData = u"(null)";

void saveBuffer(ISerializer& s, const MemoryDataSource::Buffer& buffer) {
    const Array<uint8_t>* bytes = buffer.bytes.get();
    if (auto* saver = s.getDecorator<IBinaryDataSaver>()) {
        saver->serializeSize(bytes ? bytes->size() : -1);
        if (bytes) saver->serializeData(bytes->data(), bytes->size());
        return;
    }
    const String text = bytes ? encodeBase64(bytes->data(), bytes->size()) : String(kNoData);
    s.serialize(nullptr, text);
}

void loadBuffer(IDeserializer& d, MemoryDataSource::Buffer& buffer) {
    if (auto* loader = d.getDecorator<IBinaryDataLoader>()) {
        const int64_t count = loader->deserializeSize();
        if (count < 0) {
            buffer.bytes = nullptr;
            return;
        }
        // The count comes from the file: the array's count is 32 bits, and a larger one would
        // have the loader fill a smaller block than it writes.
        if (count > INT32_MAX) throw Exception(u"Binary data block is too large.");
        loader->sanitizeSize(count);
        auto bytes = makeSharedPtr<Array<uint8_t>>(static_cast<int32_t>(count));
        if (count > 0) loader->deserializeData(bytes->data(), count);
        buffer.bytes = std::move(bytes);
        return;
    }
    String text;
    d.deserialize(nullptr, text);
    if (text.view() == kNoData) {
        buffer.bytes = nullptr;
        return;
    }
    buffer.bytes = makeSharedPtr<Array<uint8_t>>(decodeBase64(text));
}

const DataObjects::TypeRegistration<MemoryDataSource::Buffer> s_buffer;

}  // namespace

void defineSerialization(SerializationVisitor visitor, MemoryDataSource::Buffer& buffer) {
    if (visitor.serializer)
        saveBuffer(*visitor.serializer, buffer);
    else
        loadBuffer(*visitor.deserializer, buffer);
}

}  // namespace Verrin
