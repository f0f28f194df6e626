/*
 * Turns a render time into the stored samples to read. The wrappers differ in where the sample
 * count and time sampling come from, and each ends in selectSamples, which brackets the time
 * between a floor and a ceiling sample. Its checks depend on their order: nearest mode, then a
 * snap to a close floor, then times with a single candidate, then blending or the later sample.
 */
#include "sdkutils/alembic/sample_selection.h"

#include <cmath>

#include "platform/alembic/geom_schemas.h"

using kxabc::ISampleSelector;

SampleSelection selectSamples(const SamplingSettings& settings, double time, int interpolate,
                              const kxabc::TimeSamplingPtr& sampling, uint64_t numSamples) {
    const kxabc::index_t n =
        numSamples == 0 ? 1 : static_cast<kxabc::index_t>(std::min<uint64_t>(numSamples, INT64_MAX));
    SampleSelection s;
    if (!sampling) return s;
    const auto [iF, tF] = sampling->getFloorIndex(time, n);
    const auto [iC, tC] = sampling->getCeilIndex(time, n);
    s.first = ISampleSelector(iF);
    s.second = ISampleSelector(iF);

    // Comes before the 1e-4 snap, so a tiny offset still reaches alpha. The strict comparison
    // gives a tie to the floor.
    if (settings.alembicMode == 1 && !interpolate && (iF != iC || tF != tC)) {
        const double chosen = (time - tF) > (tC - time) ? tC : tF;
        s.first = ISampleSelector(chosen, ISampleSelector::kNearIndex);
        s.second = ISampleSelector(iC);
        s.alpha = time - chosen;
        return s;
    }
    if (std::fabs(time - tF) < 1e-4) return s;
    // Before the first sample, after the last, or with one sample. Interpolating holds that
    // sample; otherwise alpha keeps the distance, as 5.0 - 2.0 = 3.0.
    if (iF == iC) {
        s.alpha = interpolate ? 0.0 : time - tC;
        return s;
    }
    s.second = ISampleSelector(iC);
    const double u = (time - tF) / (tC - tF);
    // A fraction of the interval, where the floor check above compares seconds.
    if (std::fabs(1.0 - u) < 1e-4) {
        s.first = ISampleSelector(iC);
    } else if (interpolate) {
        s.alpha = u;
    } else {
        // Reads the later sample and steps back: 0.25 between samples at 0 and 1 gives alpha
        // -0.75.
        s.first = ISampleSelector(iC);
        s.alpha = time - tC;
    }
    return s;
}

SampleSelection selectPropertySamples(const SamplingSettings& settings, double time, int interpolate,
                                      const kxabc::IArrayProperty& property) {
    kxabc::TimeSamplingPtr ts = property.getTimeSampling();
    // With a null sampling selectSamples would return early and ignore the time.
    if (!ts) ts = std::make_shared<kxabc::TimeSampling>();
    return selectSamples(settings, time, interpolate, ts, static_cast<uint64_t>(property.getNumSamples()));
}

SampleSelection selectPositionSamples(const SamplingSettings& settings, double time, int interpolate,
                                      const kxabc::IGeomBaseSchema& schema) {
    return selectSamples(settings, time, interpolate, schema.getTimeSampling(),
                         static_cast<uint64_t>(schema.getPositionsProperty().getNumSamples()));
}

SampleSelection selectSchemaSamples(const SamplingSettings& settings, double time, int interpolate,
                                    const kxabc::IGeomBaseSchema& schema) {
    return selectSamples(settings, time, interpolate, schema.getTimeSampling(),
                         static_cast<uint64_t>(schema.getNumSamples()));
}

TsUtils::Transform matrixToTransform(const double matrix[16]) {
    TsUtils::Transform t;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) t.matrix.m[3 * j + i] = static_cast<float>(matrix[4 * j + i]);
    for (int i = 0; i < 3; ++i) t.offset[i] = matrix[12 + i];
    return t;
}
