/*
 * Turns one hash of the shading point into a choice of slot, a blend with the other slots, a hue
 * and saturation shift and a random exponent. prepareForRendering copies the properties into
 * m_prepared, and the evaluations read only that copy, without a null check, so it has to run
 * before them. Colour and mono then go from hashOf through choose and mixed to gammaShifted, with
 * the hue step for colour alone, while bump stops after the choice. Since the draws depend on the
 * hash and fixed seeds alone, points with equal hashes get the same variation.
 */
#include "sources/Tintwork/maps/multi_map.h"

#include <algorithm>
#include <cmath>

#include "sources/Tintwork/color_conversion.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/float_to_int.h"
#include "sources/Tintwork/overridable_shade_context.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace {

const EntityRegistration<MultiMap> s_multiMapClass;

// Serves two purposes: amounts up to this size count as switched off, and neighbouring frequencies
// no further apart count as equal.
constexpr float kEpsilon = 1e-6f;

void declareClampedFloat(DataObjects::Property<float>& m, StringView name, float value, float high) {
    if (!registerFloatProperty(m, name)) return;
    setPropertyDefault(m, value);
    addClampValidator(*m.property, 0, high);
}

Float4 toFloat4(const RgbAlpha& c) { return Float4{c.x, c.y, c.z, c.w}; }

// What the slots are evaluated with: the caller's context and cache, or under a blur other
// than 1 the widened footprint with a fresh cache.
struct SubEvaluation {
    // context and cache may point at this object's own members, so it must stay in place while
    // they are in use. A blurred lookup can't share the caller's cache, which may already hold
    // results for the narrower footprint.
    SubEvaluation(const IShadeContext& caller, MapCache* callerCache, float blur)
        : blurred(caller, blur),
          context(blur != 1 ? static_cast<const IShadeContext*>(&blurred) : &caller),
          cache(blur != 1 ? &fresh : callerCache) {}
    const BlurringShadeContext blurred;
    MapCache fresh;
    const IShadeContext* context;
    MapCache* cache;
};

// The chosen value blended with a random share of the (weighted) average of every slot; the
// chosen slot is not evaluated twice.
template <class F>
Float4 mixed(const MultiMap::Prepared& p, uint64_t h, std::size_t chosen, F&& valueOf) {
    // At a mix amount of 0 the function returns here, and the other slots are never evaluated.
    const Float4 c = valueOf(chosen);
    if (!(p.mixHigh > kEpsilon)) return c;
    Float4 sum;
    for (std::size_t i = 0; i < p.slots.size(); ++i)
        sum = sum + (i == chosen ? c : valueOf(i)) * (p.weighted() ? p.frequencies[i] : 1.0f);
    // The divisor has to match the weights used in the sum: red at frequency 1 and green at 3
    // average to (0.25, 0.75, 0).
    const float total = p.weighted() ? p.runningSums.back() : float(p.slots.size());
    const float t = unitRandom(h, MultiMap::kMixSeed);
    const float w = (1 - t) * p.mixLow + t * p.mixHigh;
    return sum * (1 / total) * w + c * (1 - w);
}

// The random gamma: an exponent between 1 / (20 g + 1) and 10 g + 1.
Float4 gammaShifted(const MultiMap::Prepared& p, uint64_t h, const Float4& c) {
    // Draws in the lower half give exponents of 1 and above, the upper half 1 and below. With g =
    // 0.5, x = 1.25 gives k = 1 / 3.5 and so exponent 3.5, which darkens values between 0 and 1; x
    // = 1.75 gives k = 6 and exponent 1/6, which brightens them.
    const float g = p.gammaRandomization;
    if (!(g > kEpsilon)) return c;
    const float x = unitFromBits(jenkinsMix(uint32_t(h), MultiMap::kGammaSeed, uint32_t(h >> 32))) + 1;
    const float k = x >= 1.5f ? ((x - 1) * 40 - 20) * g + 1 : 1 / ((x - 1) * 20 * g + 1);
    return signedPowApprox(c, 1 / k);
}

}  // namespace

KESTRIX_ENTITY_CLASS(MultiMap, s_multiMapClass)

MultiMap::Data::Data() {
    registerListProperty(mapSlots, u"mapSlots");
    registerGroupProperty(randomization, u"randomization");
    declareClampedFloat(mixAmount, u"mixAmount", 0, 1);
    declareClampedFloat(hueRandomization, u"hueRandomization", 0, 1);
    declareClampedFloat(saturationRandomization, u"saturationRandomization", 0, 1);
    declareClampedFloat(gammaRandomization, u"gammaRandomization", 0, 1);
    declareClampedFloat(blurMultiplier, u"blurMultiplier", 1, 100);
}

MultiMap::MultiMap() = default;
MultiMap::~MultiMap() = default;

BlurringShadeContext::~BlurringShadeContext() = default;

// The list must not be empty, as h % n would divide by zero; the evaluations return before this
// for an empty list. Frequencies 1, 0, 3 have running sums 1, 1, 4: a draw below 1 picks slot 0,
// one from 1 up picks slot 2, and slot 1 is never hit. A draw rounded up to the total falls back
// to the last slot.
std::size_t MultiMap::Prepared::choose(uint64_t h) const noexcept {
    const std::size_t n = slots.size();
    if (!weighted()) return std::size_t(h % n);
    const float v = unitRandom(h, kSlotSeed) * runningSums.back();
    const auto found = std::upper_bound(runningSums.begin(), runningSums.end(), v);
    return found == runningSums.end() ? n - 1 : std::size_t(found - runningSums.begin());
}

void MultiMap::prepareForRendering() const {
    if (!m_prepared) m_prepared = std::make_unique<Prepared>();
    Prepared& p = *m_prepared;
    const GenericDataObject& data = *getData();
    const Stack<MapSlot> slots = readListProperty<MapSlot>(data, u"mapSlots");
    // The vectors are refilled in place, so preparation must not overlap with evaluation. Running
    // sums left from an earlier call would keep weighted() true after the frequencies became
    // equal.
    p.slots.clear();
    p.frequencies.clear();
    p.runningSums.clear();
    p.slots.reserve(std::size_t(slots.size()));
    std::vector<float> frequencies;
    for (const MapSlot& slot : slots) {
        p.slots.emplace_back(slot.map);
        frequencies.push_back(slot.frequency);
    }
    p.randomization = Randomization::getEvaluator(nestedDataObject(data, u"randomization"));
    // Without active hashing the choice stays uniform, so an exact identifier selects directly by
    // its remainder: 7 over three slots is slot 1, whatever the frequencies.
    if (!frequencies.empty() && Randomization::isHashingActive(p.randomization)) {
        std::vector<float> sums(frequencies.size());
        bool equal = true;
        float total = 0;
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            sums[i] = total += frequencies[i];
            if (i > 0 && !(std::fabs(frequencies[i] - frequencies[i - 1]) <= kEpsilon)) equal = false;
        }
        // A total of zero or NaN also leaves the choice uniform, which keeps choose and mixed from
        // scaling or dividing by it.
        if (!equal && total > 0) {
            p.frequencies = std::move(frequencies);
            p.runningSums = std::move(sums);
        }
    }
    p.hueRandomization = readProperty<float>(data, u"hueRandomization");
    p.saturationRandomization = readProperty<float>(data, u"saturationRandomization");
    p.gammaRandomization = readProperty<float>(data, u"gammaRandomization");
    p.blurMultiplier = readProperty<float>(data, u"blurMultiplier");
    const float m = readProperty<float>(data, u"mixAmount");
    // The range of the average's share: an amount of 0.25 gives 0 to 0.5, 0.5 gives 0 to 1, 0.75
    // gives 0.5 to 1, and 1 is always the plain average.
    p.mixLow = std::max(0.0f, 2 * m - 1);
    p.mixHigh = std::min(1.0f, 2 * m);
}

uint64_t MultiMap::hashOf(const IShadeContext& context) const {
    // The preview swatch shows the slots as bands along u; a u outside [0, 1) or NaN gives the
    // saturated conversion's answer rather than an undefined one.
    if (context.isMaterialPreview())
        return uint64_t(
            saturatingFloatToInt64(double(float(m_prepared->slots.size()) * context.getUvw(0).x)));
    const Optional<uint64_t> h = m_prepared->randomization.getHash(context);
    // Points without a hash all share hash 0, which is the first slot under the uniform choice.
    return h ? *h : 0;
}

RgbAlpha MultiMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    const Prepared& p = *m_prepared;
    if (p.slots.empty()) return RgbAlpha{0, 0, 0, 0};
    const uint64_t h = hashOf(context);
    SubEvaluation sub(context, cache, p.blurMultiplier);
    Float4 c = mixed(p, h, p.choose(h),
                     [&](std::size_t i) { return toFloat4(p.slots[i].evalColor(*sub.context, sub.cache)); });
    if (p.hueRandomization + p.saturationRandomization > kEpsilon) {
        // The draw is spread over -1 to 1, so an amount of 0.5 turns the hue by up to 90 degrees
        // either way.
        const float hueShift = (2 * unitRandom(h, kHueSeed) - 1) * 180 * p.hueRandomization;
        float saturationShift = (2 * unitRandom(h, kSaturationSeed) - 1) * p.saturationRandomization;
        const Hsv hsv = rgbToHsv(Rgb{c.x, c.y, c.z, 0});
        // A grey has no hue of its own, so raising its saturation would tint it with an arbitrary
        // one.
        if (hsv.z == 0 || hsv.y <= 1e-4f) saturationShift = 0;  // grey stays grey
        const Rgb rgb = hsvToRgb(hsv.x + hueShift, std::max(0.0f, hsv.y + saturationShift), hsv.z);
        // The slot's alpha is dropped here: as soon as either shift is active, the result is
        // opaque.
        c = Float4{rgb.x, rgb.y, rgb.z, 1};
    }
    c = gammaShifted(p, h, c);
    // Only alpha is limited to [0, 1]; colour channels may be negative or above 1.
    return RgbAlpha{c.x, c.y, c.z, std::clamp(c.w, 0.0f, 1.0f)};
}

// Uses the same hash and seeds as the colour, so both pick the same slot. The slot's own alpha is
// ignored.
MonoAlpha MultiMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const Prepared& p = *m_prepared;
    if (p.slots.empty()) return MonoAlpha{0, 1};
    const uint64_t h = hashOf(context);
    SubEvaluation sub(context, cache, p.blurMultiplier);
    const Float4 c = mixed(p, h, p.choose(h), [&](std::size_t i) {
        return Float4{p.slots[i].evalMono(*sub.context, sub.cache).mono, 0, 0, 0};
    });
    return MonoAlpha{gammaShifted(p, h, c).x, 1};
}

// Takes the chosen slot alone, with the caller's context and cache: mix, blur and gamma don't
// affect bump.
Dir MultiMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    const Prepared& p = *m_prepared;
    if (p.slots.empty()) return Dir{};
    return p.slots[p.choose(hashOf(context))].evalBump(context, cache);
}

}  // namespace Verrin
