// Reads a whole archive: every object (instances resolved), every property and every sample,
// and the schemas of the geometry objects. It throws what reading throws; a damaged archive
// is found here rather than half-way through a render.
#pragma once

#include <cstddef>

#include "platform/alembic/abc_objects.h"

namespace kxabc {

struct ArchiveCounts {
    size_t objects = 0;
    size_t properties = 0;
    size_t samples = 0;
};

// Samples beyond samplesPerProperty of one property are not read.
ArchiveCounts readWholeArchive(const IArchive& archive, size_t samplesPerProperty = 64);

}  // namespace kxabc
