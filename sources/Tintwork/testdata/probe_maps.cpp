/*
 * Implements the scripted probe, the ramp and the type-erased list setter used by map tests. A
 * probe evaluation counts the call, notes the context, looks in the cache if told to, and only
 * then computes, multiplies by its input and stores the product. The input takes part through an
 * evaluator that preparation builds, so preparation has to come before such evaluations. The
 * counters are separate for calls and computations, which lets a test tell a cache hit from real
 * work.
 */
#include "sources/Tintwork/testdata/probe_maps.h"

#include <bit>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"

namespace tintwork::testing {

namespace {
Float4 toFloat4(const RgbAlpha& c) { return Float4{c.x, c.y, c.z, c.w}; }
Float4 toFloat4(const MonoAlpha& m) { return Float4{m.mono, m.alpha, 0, 0}; }
}  // namespace

EntityHolder<ProbeMap> ProbeMap::make() { return Entity::construct<ProbeMap>(nullptr); }

StringView ProbeMap::getClassName() const { return StringView(u"ProbeMap"); }

// Gives a probe with default settings; nothing set on this one is carried over, unlike the ramp,
// which passes on its k.
EntityHolder<Entity> ProbeMap::createInstance() const { return EntityHolder<Entity>(make()); }

Optional<IMap::OptimizedResult> ProbeMap::tryToOptimize() const {
    if (prepareInOptimize && !isPrepared()) callPrepareForRendering();
    return optimized;
}

void ProbeMap::prepareForRendering() const {
    // The incremented value is kept in a local so that threads preparing at once each compare
    // their own attempt number. With throwingPrepares = 2, attempts 1 and 2 throw and attempt 3
    // succeeds, leaving prepareAttempts at 3 and prepareCount at 1.
    const int attempt = ++prepareAttempts;
    // The empty asm statement with its memory clobber keeps the compiler from removing the loop.
    for (int i = 0; i < prepareSpinIterations; ++i) asm volatile("" ::: "memory");
    if (attempt <= throwingPrepares) throw Exception(u"probe preparation fails");
    // Evaluations read this evaluator, not input itself. A throwing attempt never gets here and
    // leaves the previous evaluator in place.
    inputEvaluator = ColorOrMap::Evaluator(input);
    ++prepareCount;
}

RgbAlpha ProbeMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    ++colorCount;
    lastContext = &context;
    // The key combines this map with the kind of result, so a colour and a mono value of the same
    // probe do not answer for each other.
    const uintptr_t key = MapCache::keyOf(this, MapCache::Color);
    if (usesCache && cache)
        if (const Float4* hit = cache->find(key)) return RgbAlpha{hit->x, hit->y, hit->z, hit->w};
    // Reached only without a cache hit: two cached evaluations at one point give colorCount 2 and
    // computeCount 1.
    ++computeCount;
    RgbAlpha result = colorFunction ? colorFunction(context) : color;
    if (inputEvaluator.map) {
        const RgbAlpha in = inputEvaluator.evalColor(context, cache);
        // The input scales the colour channels but not alpha. The default colour with a grey 0.5
        // input gives 0.125, 0.25, 0.375 and alpha 1.
        result = RgbAlpha{result.x * in.x, result.y * in.y, result.z * in.z, result.w};
    }
    // Stored after the multiplication, so a hit returns the full product without evaluating the
    // input again.
    if (usesCache && cache) cache->store(key, toFloat4(result));
    return result;
}

MonoAlpha ProbeMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    ++monoCount;
    lastContext = &context;
    const uintptr_t key = MapCache::keyOf(this, MapCache::Mono);
    if (usesCache && cache)
        if (const Float4* hit = cache->find(key)) return MonoAlpha{hit->x, hit->y};
    ++computeCount;
    MonoAlpha result = monoFunction ? monoFunction(context) : mono;
    if (inputEvaluator.map) result.mono *= inputEvaluator.evalMono(context, cache).mono;
    if (usesCache && cache) cache->store(key, toFloat4(result));
    return result;
}

Dir ProbeMap::evalBumpImpl(const IShadeContext& context, MapCache*) const {
    // Bumps bypass the cache and the input, and do not add to computeCount.
    ++bumpCount;
    lastContext = &context;
    return bump;
}

EntityHolder<RampMap> RampMap::make(float k) {
    EntityHolder<RampMap> map = Entity::construct<RampMap>(nullptr);
    map->k = k;
    return map;
}

StringView RampMap::getClassName() const { return StringView(u"RampMap"); }

EntityHolder<Entity> RampMap::createInstance() const { return EntityHolder<Entity>(make(k)); }

RgbAlpha RampMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    const float v = evalMonoImpl(context, cache).mono;
    return RgbAlpha{v, v, v, 1};
}

MonoAlpha RampMap::evalMonoImpl(const IShadeContext& context, MapCache*) const {
    return MonoAlpha{k * context.getUvw(0).x, 1};
}

Dir RampMap::evalBumpImpl(const IShadeContext&, MapCache*) const { return Dir{}; }

void setListItems(GenericDataObject& data, const char16_t* name, TypeIndex item, const void* items,
                  std::size_t stride, int64_t count) {
    DataObjects::ListValue list(DataObjects::TypeDatabase::lookupNativeTypeDefinition(item));
    // Items are found by byte offset, since only their run-time type is known here; stride must be
    // the distance between neighbours. A count of 0 gives an empty list.
    for (int64_t i = 0; i < count; ++i) list.insertItem(i, static_cast<const char*>(items) + i * stride);
    data.mutateProperty(String(name), [&](GenericProperty& p) {
        // Must precede the cast below, which is unchecked and valid only for a list property's
        // definition.
        if (p.getDefinition()->getKind() != DataObjects::PropertyKind::List)
            throw Exception(String(u"Not a list property: ") + StringView(name));
        static_cast<DataObjects::ListPropertyDefinition&>(*p.getDefinition())
            .assignListValueImpl(p.getStorage(), list);
    });
}

}  // namespace tintwork::testing
