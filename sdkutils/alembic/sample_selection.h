// Which stored Alembic samples a reader reads for a render time, and with what weight or time
// offset (selectSamples), and the conversion of a transform sample's matrix.
#pragma once

#include <cstdint>

#include "platform/alembic/abc_types.h"
#include "sdkutils/base/transform_math.h"

namespace kxabc {
class IArrayProperty;
class IGeomBaseSchema;
}  // namespace kxabc

// What a voxel copies from its file for its reads (the file's alembicMode and objectFlags).
struct SamplingSettings {
    // 1: reads without interpolation take the nearest sample.
    uint32_t alembicMode = 0;
    uint32_t flags = 15;
};

// first is always read; second, and alpha as its weight, only when interpolating. Otherwise
// alpha is the requested time minus the time of the sample first selects (0 when it lies on
// the requested time).
struct SampleSelection {
    double alpha = 0.0;
    kxabc::ISampleSelector first;
    kxabc::ISampleSelector second;
};

SampleSelection selectSamples(const SamplingSettings& settings, double time, int interpolate,
                              const kxabc::TimeSamplingPtr& sampling, uint64_t numSamples);
// With the property's sample count and time sampling.
SampleSelection selectPropertySamples(const SamplingSettings& settings, double time, int interpolate,
                                      const kxabc::IArrayProperty& property);
// With the count of the schema's positions and the schema's time sampling.
SampleSelection selectPositionSamples(const SamplingSettings& settings, double time, int interpolate,
                                      const kxabc::IGeomBaseSchema& schema);
// With the largest count among the schema's properties and the schema's time sampling.
SampleSelection selectSchemaSamples(const SamplingSettings& settings, double time, int interpolate,
                                    const kxabc::IGeomBaseSchema& schema);

// Row j of the matrix (row vectors, the fourth row the translation) becomes column j; the
// fourth row becomes the offset and the fourth column is not read.
TsUtils::Transform matrixToTransform(const double matrix[16]);
