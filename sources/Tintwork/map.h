// The base of every texture map: prepared once (its parameters copied out of the data object),
// then evaluated concurrently and without changing state against a shade context, answering a
// colour, a mono value or a bump vector. MapCache memoises results for one shading point.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "sources/Tintwork/shade_context.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/thread/locks.h"

namespace Verrin {

class IMap;

// What a map's constants hold until its first preparation: the quiet NaN with payload 1.
inline constexpr float kUnpreparedFloat = std::bit_cast<float>(0x7fc00001u);

// Up to seven results for one shading point, on the caller's stack; nothing is evicted and a
// full cache stores nothing more. A null MapCache pointer caches nothing.
struct MapCache {
    static constexpr int32_t kCapacity = 7;
    enum Kind : uintptr_t { Color = 0, Mono = 1, Bump = 2 };

    uintptr_t keys[kCapacity];
    Float4 values[kCapacity];
    int32_t count = 0;

    static uintptr_t keyOf(const IMap* map, Kind kind) noexcept {
        return reinterpret_cast<uintptr_t>(map) + kind;
    }
    const Float4* find(uintptr_t key) const noexcept {
        for (int32_t i = 0; i < count; ++i)
            if (keys[i] == key) return &values[i];
        return nullptr;
    }
    void store(uintptr_t key, const Float4& value) noexcept {
        if (count >= kCapacity) return;
        keys[count] = key;
        values[count] = value;
        ++count;
    }

    // The map's earlier result of this kind, else compute()'s, kept while there is room; a null
    // cache computes every time. A mono result travels as (mono, alpha, NaN, NaN), a bump as
    // (x, y, z, 0).
    template <class Result, class Compute>
    static Result evaluateOnce(MapCache* cache, const IMap* map, Kind kind, Compute&& compute) {
        const uintptr_t key = keyOf(map, kind);
        if (cache)
            if (const Float4* hit = cache->find(key)) return fromValue<Result>(*hit);
        const Result result = compute();
        if (cache) cache->store(key, toValue(result));
        return result;
    }

    // The result of a kind from its four lanes, as the cache keeps them or a map that blends
    // its inputs' lanes sums them: a mono value and its alpha in x and y, a bump's x, y and z.
    template <class Result>
    static Result fromValue(const Float4& v) noexcept {
        if constexpr (std::is_same_v<Result, MonoAlpha>)
            return MonoAlpha{v.x, v.y};
        else if constexpr (std::is_same_v<Result, Dir>)
            return Dir{v.x, v.y, v.z, 0};
        else
            return Result{v.x, v.y, v.z, v.w};
    }

private:
    static Float4 toValue(const MonoAlpha& m) noexcept {
        return Float4{m.mono, m.alpha, __builtin_nanf(""), __builtin_nanf("")};
    }
    static Float4 toValue(const Dir& d) noexcept { return Float4{d.x, d.y, d.z, 0}; }
    template <class Result>
    static Float4 toValue(const Result& c) noexcept {
        return Float4{c.x, c.y, c.z, c.w};
    }
};

class TINTWORK_API IMap : public Entity {
public:
    struct OptimizedResult {
        RgbAlpha color;
        MonoAlpha mono;
        // A map to evaluate instead; empty: the constant above is the result.
        EntityHolder<IMap> map;
    };

    ~IMap() override;

    // A constant (or another map) that replaces this map when its output cannot vary. May be
    // called before preparation; an override that needs its prepared members prepares itself.
    virtual Optional<OptimizedResult> tryToOptimize() const;
    // The mapping channel the map reads, for a host that asks.
    virtual Optional<int> getUsedMapChannel() const;

    // Prepares once. Throws Exception when the preparation reaches this map again on the same
    // thread (a map graph that refers to itself), instead of deadlocking on the map's lock.
    void callPrepareForRendering() const;

    // The evaluation entry points: prepare on first use, then one virtual call.
    RgbAlpha evalColor(const IShadeContext& context, MapCache* cache) const {
        if (!prepared.load(std::memory_order_acquire)) callPrepareForRendering();
        return evalColorImpl(context, cache);
    }
    MonoAlpha evalMono(const IShadeContext& context, MapCache* cache) const {
        if (!prepared.load(std::memory_order_acquire)) callPrepareForRendering();
        return evalMonoImpl(context, cache);
    }
    Dir evalBump(const IShadeContext& context, MapCache* cache) const {
        if (!prepared.load(std::memory_order_acquire)) callPrepareForRendering();
        return evalBumpImpl(context, cache);
    }

    bool isPrepared() const noexcept { return prepared.load(std::memory_order_acquire); }

protected:
    IMap() = default;

private:
    virtual RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const = 0;
    virtual MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const = 0;
    // Zero for a map without a bump output.
    virtual Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const = 0;
    // Copies the parameters into the map's prepared members; runs under the map's lock.
    virtual void prepareForRendering() const = 0;

    // Set, with release, only after prepareForRendering has returned; never cleared.
    mutable std::atomic<bool> prepared{false};
    mutable Mutex m_prepareMutex;
};

// The evaluations and the preparation every concrete map implements, for its private part.
#define KESTRIX_MAP_EVALUATIONS                                                           \
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override; \
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override; \
    Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const override;       \
    void prepareForRendering() const override

// Throws Exception ("Cyclic map reference ...") when the graph of entities reachable from the
// root through their data's references holds a cycle. Hosts call it on map graphs they load
// from scenes and files, before evaluating them. Linear in the graph's size.
TINTWORK_API void checkMapGraphForCycles(const EntityHolder<Entity>& root);

}  // namespace Verrin
