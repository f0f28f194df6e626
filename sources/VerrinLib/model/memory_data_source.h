// Bytes held in memory as a data source. The bytes live in a shared, constant array; a property
// of this type holds a share of it, so replacing the data never touches what a reader holds.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

struct SerializationVisitor;

class VERRIN_API MemoryDataSource {
public:
    // Null: no data. Equal only when both share one array: comparing bytes would cost a pass
    // over them on every property write.
    struct Buffer {
        SharedPtr<const Array<uint8_t>> bytes;

        bool operator==(const Buffer& o) const noexcept { return bytes.get() == o.bytes.get(); }
    };
};

// With a binary-data saver or loader the byte count (-1 for none) and the bytes; otherwise one
// string, the bytes in base 64 or "(null)" for none. A failed read keeps the buffer unchanged.
VERRIN_API void defineSerialization(SerializationVisitor visitor, MemoryDataSource::Buffer& buffer);

}  // namespace Verrin
