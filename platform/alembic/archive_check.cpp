/*
 * Walks an archive depth first and reads it as a consumer would, so that bad data surfaces as an
 * exception. For each object it reads the properties hash, then the property tree, then the first
 * samples through the matching geometry schema, and goes on to the children. One counts structure
 * is passed by reference through the recursion, and a per-property limit bounds the samples read.
 */
#include "platform/alembic/archive_check.h"

#include <algorithm>
#include <vector>

#include "platform/alembic/geom_schemas.h"

namespace kxabc {

namespace {

// A compound counts as one property itself, and its members are then counted by the recursion.
void readCompound(const ICompoundProperty& compound, size_t limit, ArchiveCounts& counts) {
    for (size_t i = 0; i < compound.getNumProperties(); ++i) {
        const PropertyHeader& h = compound.getPropertyHeader(i);
        ++counts.properties;
        if (h.isCompound()) {
            readCompound(compound.getCompound(h.name), limit, counts);
            continue;
        }
        if (h.isScalar()) {
            const IScalarProperty p = compound.getScalar(h.name);
            const index_t n = std::min<index_t>(p.getNumSamples(), static_cast<index_t>(limit));
            // One buffer, sized for a single sample, serves all samples of the property. Strings
            // have no fixed size and are read by their own call.
            std::vector<uint8_t> bytes(h.dataType.numBytes());
            for (index_t s = 0; s < n; ++s, ++counts.samples) {
                if (h.dataType.pod == kStringPOD)
                    p.getStrings(s);
                else if (h.dataType.pod != kWstringPOD)
                    p.get(bytes.data(), s);
            }
            continue;
        }
        const IArrayProperty p = compound.getArray(h.name);
        const index_t n = std::min<index_t>(p.getNumSamples(), static_cast<index_t>(limit));
        for (index_t s = 0; s < n; ++s, ++counts.samples) {
            // The continue still runs the loop's increments, so wide string samples are counted
            // though they are not read.
            if (h.dataType.pod == kWstringPOD) continue;
            ArraySamplePtr sample;
            p.get(sample, s);
            Digest key;
            p.getKey(key, s);
        }
    }
}

void readSchemas(const IObject& object) {
    const ObjectHeader& h = object.getHeader();
    // Schemas are read at sample 0, except transforms, which read up to four samples.
    const ISampleSelector first(index_t(0));
    if (objectHasSchema(h, kPolyMeshSchema)) {
        IPolyMeshSchema s(object);
        IPolyMeshSchema::Sample sample;
        s.get(sample, first);
        s.getTopologyVariance();
        for (const std::string& name : s.getFaceSetNames()) s.getFaceSet(name).get(first);
        IN3fGeomParam::Sample normals;
        s.getNormalsParam().getIndexed(normals, first);
    } else if (objectHasSchema(h, kSubDSchema)) {
        ISubDSchema::Sample sample;
        ISubDSchema(object).get(sample, first);
    } else if (objectHasSchema(h, kCurvesSchema)) {
        ICurvesSchema::Sample sample;
        ICurvesSchema(object).get(sample, first);
    } else if (objectHasSchema(h, kPointsSchema)) {
        IPointsSchema::Sample sample;
        IPointsSchema(object).get(sample, first);
    } else if (objectHasSchema(h, kXformSchema)) {
        // Building the matrix as well runs the sample's operations, not just their decoding.
        const IXformSchema xform(object);
        XformSample sample;
        for (index_t i = 0; i < std::min<index_t>(xform.getNumSamples(), 4); ++i) {
            xform.get(sample, i);
            sample.getMatrix();
        }
    }
}

// An instance is walked like any other child, so the objects below it are counted once more under
// the instance's path.
void readObject(const IObject& object, size_t limit, ArchiveCounts& counts) {
    ++counts.objects;
    Digest d;
    object.getPropertiesHash(d);
    readCompound(object.getProperties(), limit, counts);
    readSchemas(object);
    for (size_t i = 0; i < object.getNumChildren(); ++i) readObject(object.getChild(i), limit, counts);
}

}  // namespace

ArchiveCounts readWholeArchive(const IArchive& archive, size_t samplesPerProperty) {
    ArchiveCounts counts;
    // An invalid handle gives zero counts, not an exception.
    if (!archive.valid()) return counts;
    for (uint32_t i = 0; i < archive.getNumTimeSamplings(); ++i) {
        const TimeSamplingPtr ts = archive.getTimeSampling(i);
        // The indices are thrown away; the calls are made for the errors they may raise.
        ts->getFloorIndex(0.5, 10);
        ts->getCeilIndex(0.5, 10);
    }
    readObject(archive.getTop(), samplesPerProperty, counts);
    return counts;
}

}  // namespace kxabc
