// Maps for tests: a probe with constant or scripted results that counts its preparations and
// evaluations and records the context it saw, a ramp whose mono value is k * u, and a base for
// maps whose results no test reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace tintwork::testing {

using namespace Verrin;

class ProbeMap : public IMap {
public:
    static EntityHolder<ProbeMap> make();

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    Optional<OptimizedResult> tryToOptimize() const override;

    // Results, unless the callables are set.
    RgbAlpha color{0.25f, 0.5f, 0.75f, 1};
    MonoAlpha mono{0.5f, 1};
    Dir bump{};
    std::function<RgbAlpha(const IShadeContext&)> colorFunction;
    std::function<MonoAlpha(const IShadeContext&)> monoFunction;
    // Memoise results in the MapCache it is given.
    bool usesCache = false;
    // What tryToOptimize answers; prepareInOptimize makes it prepare first, as maps that need
    // their prepared members do.
    Optional<OptimizedResult> optimized;
    bool prepareInOptimize = false;
    // The first throwingPrepares preparations throw.
    int throwingPrepares = 0;
    // An input whose evaluator the preparation builds; evaluations of this map evaluate it too.
    ColorOrMap input;
    // Widens the window in which other threads arrive at an unprepared map.
    int prepareSpinIterations = 0;

    mutable std::atomic<int> prepareCount{0}, prepareAttempts{0}, colorCount{0}, monoCount{0}, bumpCount{0},
        computeCount{0};
    mutable std::atomic<const IShadeContext*> lastContext{nullptr};
    mutable ColorOrMap::Evaluator inputEvaluator;

private:
    KESTRIX_MAP_EVALUATIONS;
};

// mono = k * u of the context's UVW (channel 0), alpha 1; colour the grey of it; no bump.
class RampMap : public IMap {
public:
    static EntityHolder<RampMap> make(float k = 1);

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    float k = 1;

private:
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override;
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override;
    Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const override;
    void prepareForRendering() const override {}
};

// Stores count items of the native type item, stride bytes apart, as the list property name of
// data, the way a host does: through the list's validators and the object's observers.
void setListItems(GenericDataObject& data, const char16_t* name, TypeIndex item, const void* items,
                  std::size_t stride, int64_t count);
template <class T>
void setListItems(GenericDataObject& data, const char16_t* name, const std::vector<T>& items) {
    setListItems(data, name, TypeIndex::of<T>(), items.data(), sizeof(T), int64_t(items.size()));
}
template <class T>
void setListProperty(GenericDataObject& data, const char16_t* name, std::initializer_list<T> items) {
    setListItems(data, name, TypeIndex::of<T>(), items.begin(), sizeof(T), int64_t(items.size()));
}

// Evaluates to nothing and prepares nothing; a class over it names itself and makes its instances.
class StubMap : public IMap {
private:
    RgbAlpha evalColorImpl(const IShadeContext&, MapCache*) const override { return {}; }
    MonoAlpha evalMonoImpl(const IShadeContext&, MapCache*) const override { return {}; }
    Dir evalBumpImpl(const IShadeContext&, MapCache*) const override { return {}; }
    void prepareForRendering() const override {}
};

}  // namespace tintwork::testing
