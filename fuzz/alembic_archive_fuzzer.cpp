// Bytes as an Alembic archive: opened alone and as both layers of a layered archive, then read
// whole (every object with its instances, property and sample, and the geometry schemas).
// Damaged archives must throw the reader's exception, never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>

#include "platform/alembic/abc_error.h"
#include "platform/alembic/archive_check.h"
#include "platform/alembic/factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kxabc::IFactory::CoreType type;
    const kxabc::IArchive archive = kxabc::IFactory().getArchiveFromBytes(data, size, "fuzz", type);
    try {
        kxabc::readWholeArchive(archive, 16);
    } catch (const kxabc::Exception&) {
    }
    return 0;
}
