/*
 * Converts a Blinn glossiness to a GGX one by looking it up in a fixed table. Preparation turns
 * the slot parameter into an evaluator, which mono queries then read, so it has to come first.
 * tryToOptimize prepares the map itself when needed and folds a slot without a map into a
 * constant.
 */
#include "sources/Tintwork/maps/internal/blinn_to_ggx_map.h"

#include <cstdint>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/float_to_int.h"
#include "sources/Tintwork/maps/internal/map_data.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin {

namespace {

// Runs from high glossiness to low: x = 1 reads entry 0, 1.00; x = 0.5 reads entry 50, 0.35; x = 0
// reads entry 99, 0.01, so the result does not reach 0.
constexpr float kTable[100] = {
    1.00f, 0.99f, 0.98f, 0.97f, 0.95f, 0.93f, 0.91f, 0.89f, 0.88f, 0.86f,  //
    0.85f, 0.83f, 0.82f, 0.80f, 0.79f, 0.78f, 0.76f, 0.75f, 0.74f, 0.72f,  //
    0.71f, 0.70f, 0.68f, 0.67f, 0.66f, 0.65f, 0.63f, 0.62f, 0.61f, 0.60f,  //
    0.59f, 0.57f, 0.56f, 0.55f, 0.54f, 0.53f, 0.51f, 0.50f, 0.49f, 0.48f,  //
    0.47f, 0.45f, 0.44f, 0.43f, 0.42f, 0.41f, 0.40f, 0.39f, 0.37f, 0.36f,  //
    0.35f, 0.34f, 0.33f, 0.32f, 0.31f, 0.30f, 0.28f, 0.27f, 0.26f, 0.25f,  //
    0.24f, 0.23f, 0.22f, 0.21f, 0.20f, 0.18f, 0.17f, 0.16f, 0.15f, 0.14f,  //
    0.13f, 0.12f, 0.11f, 0.10f, 0.09f, 0.08f, 0.06f, 0.05f, 0.04f, 0.03f,  //
    0.02f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f,  //
    0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f,
};

// The stop locations of the unsupported queries (lines of our choosing).
constexpr const char* kStopSource = "sources/Tintwork/maps/internal/BlinnToGgxMap";
constexpr int32_t kColorQueryLine = 71;
constexpr int32_t kBumpQueryLine = 83;

const EntityRegistration<BlinnToGgxMap> s_blinnToGgxClass;

}  // namespace

BlinnToGgxMap::Data::Data() { registerProperty(blinnGlossiness, u"blinnGlossiness", MaterialMapSlot()); }

BlinnToGgxMap::BlinnToGgxMap() = default;
BlinnToGgxMap::~BlinnToGgxMap() = default;

KESTRIX_ENTITY_CLASS(BlinnToGgxMap, s_blinnToGgxClass)

float BlinnToGgxMap::convertZelkBlinnToGgx(float x) {
    // Held first, so that the product stays an int and 100 minus it cannot overflow; the
    // multiplication stays in single precision (0.29f * 100 is 29 there, 28 in double).
    const float held = x < -1.0f ? -1.0f : x > 2.0f ? 2.0f : x;
    // Truncates, so 0.299 counts as 29 and reads entry 71. NaN passes both comparisons above and
    // ends at entry 99.
    int64_t i = 100 - int64_t(saturatingFloatToInt(held * 100.0f));
    // x = 0 gives 100, one past the end.
    if (i > 99) i = 99;
    // x = 2 gives -100, which would index before the table.
    if (i <= 0) i = 0;
    return kTable[i];
}

void BlinnToGgxMap::prepareForRendering() const {
    m_glossiness = MaterialMapSlot::Evaluator(*dataOf<Data>(*this).blinnGlossiness.get());
}

Optional<IMap::OptimizedResult> BlinnToGgxMap::tryToOptimize() const {
    // m_glossiness is filled only by preparation, so reading it earlier would miss the current
    // parameter.
    if (!isPrepared()) callPrepareForRendering();
    if (m_glossiness.map) return nullOptional;
    const float c = convertZelkBlinnToGgx(m_glossiness.baseMono());
    return OptimizedResult{RgbAlpha{c, c, c, 1}, MonoAlpha{monoOf(Rgb{c, c, c, 0}), 1}, {}};
}

RgbAlpha BlinnToGgxMap::evalColorImpl(const IShadeContext&, MapCache*) const {
    Detail::throwStopException(kStopSource, kColorQueryLine);
}

MonoAlpha BlinnToGgxMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    return MonoAlpha{convertZelkBlinnToGgx(m_glossiness.evalMono(context, cache)), 1.0f};
}

Dir BlinnToGgxMap::evalBumpImpl(const IShadeContext&, MapCache*) const {
    Detail::throwStopException(kStopSource, kBumpQueryLine);
}

}  // namespace Verrin
