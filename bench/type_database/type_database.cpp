// TypeDatabase::lookupNativeTypeDefinition among 300 registered types against a plain
// std::unordered_map with the same TypeIndex keys and hash, and against a map keyed by
// std::type_index, neither locked; on one thread and on every processor. Every construction of
// a group instance looks up its group and each property, so neither the shared lock nor the
// reference counts may serialise the look-ups.
// Then a registered native group of ten properties against the same plain struct: constructing
// an instance, and a validated set of one float with and without an observer against a plain
// assignment.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace {

using Verrin::TypeIndex;
using Verrin::DataObjects::TypeDefinition;

constexpr int kTypes = 300;

template <int N>
struct Tag {};

struct Types {
    std::vector<TypeIndex> indexes;
    std::vector<std::type_index> stdIndexes;
    std::vector<Verrin::SharedPtr<TypeDefinition>> definitions;
};

template <int... N>
void addTags(Types& types, std::integer_sequence<int, N...>) {
    (types.indexes.push_back(TypeIndex::of<Tag<N>>()), ...);
    (types.stdIndexes.push_back(std::type_index(typeid(Tag<N>))), ...);
}

struct TypeIndexHash {
    std::size_t operator()(TypeIndex type) const noexcept { return static_cast<std::size_t>(type.getHash()); }
};

Types& types() {
    static Types t = [] {
        Types made;
        addTags(made, std::make_integer_sequence<int, kTypes>());
        for (int i = 0; i < kTypes; ++i) {
            auto operators =
                Verrin::makeAutoPtr<Verrin::DataObjects::Detail::TrivialTypeOperators<int32_t>>();
            made.definitions.push_back(Verrin::makeSharedPtr<Verrin::DataObjects::TrivialTypeDefinition>(
                Verrin::String::fromAscii(("bench." + std::to_string(i)).c_str()), 4, 4,
                Verrin::AutoPtr<Verrin::DataObjects::TrivialTypeDefinition::ITypeOperators>(
                    operators.release()),
                nullptr));
        }
        return made;
    }();
    return t;
}

// Each thread walks the types from its own starting point.
template <class Lookup>
void lookupLoop(benchmark::State& state, Lookup lookup) {
    const Types& t = types();
    std::size_t i = static_cast<std::size_t>(state.thread_index() * 37) % kTypes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(i));
        if (++i == kTypes) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    (void)t;
}

void typeDatabaseLookup(benchmark::State& state) {
    const Types& t = types();
    lookupLoop(state, [&](std::size_t i) {
        return Verrin::DataObjects::TypeDatabase::lookupNativeTypeDefinition(t.indexes[i]).get();
    });
}

void plainMapLookup(benchmark::State& state) {
    static const auto map = [] {
        std::unordered_map<TypeIndex, TypeDefinition*, TypeIndexHash> m;
        for (int i = 0; i < kTypes; ++i) m.emplace(types().indexes[i], types().definitions[i].get());
        return m;
    }();
    const Types& t = types();
    lookupLoop(state, [&](std::size_t i) { return map.find(t.indexes[i])->second; });
}

void stdTypeIndexLookup(benchmark::State& state) {
    static const auto map = [] {
        std::unordered_map<std::type_index, TypeDefinition*> m;
        for (int i = 0; i < kTypes; ++i) m.emplace(types().stdIndexes[i], types().definitions[i].get());
        return m;
    }();
    const Types& t = types();
    lookupLoop(state, [&](std::size_t i) { return map.find(t.stdIndexes[i])->second; });
}

using Verrin::DataObjects::DataObject;
using Verrin::DataObjects::Property;

struct TenProperties {
    DataObject<TenProperties> group;
    Property<float> p0{u"p0", 0.5f};
    Property<float> p1{u"p1"};
    Property<float> p2{u"p2"};
    Property<int32_t> p3{u"p3", 7};
    Property<int32_t> p4{u"p4"};
    Property<float> p5{u"p5"};
    Property<float> p6{u"p6"};
    Property<double> p7{u"p7"};
    Property<bool> p8{u"p8", true};
    Property<int64_t> p9{u"p9"};
};
const Verrin::DataObjects::GroupRegistration<TenProperties> s_tenProperties;

struct PlainTen {
    float p0 = 0.5f, p1 = 0, p2 = 0;
    int32_t p3 = 7, p4 = 0;
    float p5 = 0, p6 = 0;
    double p7 = 0;
    bool p8 = true;
    int64_t p9 = 0;
};

void groupConstruct(benchmark::State& state) {
    for (auto _ : state) {
        TenProperties group;
        benchmark::DoNotOptimize(&group);
    }
}

void plainConstruct(benchmark::State& state) {
    for (auto _ : state) {
        PlainTen plain;
        benchmark::DoNotOptimize(&plain);
        benchmark::ClobberMemory();
    }
}

// Alternates two values so that every set changes the value.
void groupSet(benchmark::State& state, bool observed) {
    TenProperties group;
    int64_t heard = 0;
    Verrin::CallbackLifetime observer;
    if (observed)
        observer = group.group.installObserver(Verrin::DataObjects::Observable::ObjectObserver(
            [&](const Verrin::DataObjects::Observable&, const Verrin::DataObjects::Observable&) {
                ++heard;
            }));
    float value = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(group.p0.set(value));
        value = 3.0f - value;
    }
    benchmark::DoNotOptimize(heard);
}

void groupSetUnobserved(benchmark::State& state) { groupSet(state, false); }
void groupSetObserved(benchmark::State& state) { groupSet(state, true); }

void plainSet(benchmark::State& state) {
    PlainTen plain;
    float value = 1.0f;
    for (auto _ : state) {
        plain.p0 = value;
        benchmark::DoNotOptimize(&plain);
        benchmark::ClobberMemory();
        value = 3.0f - value;
    }
}

}  // namespace

int main(int argc, char** argv) {
    kestrix::bench::initializeWithQuick(argc, argv);
    Verrin::Lib::startup();
    Types& t = types();
    for (int i = 0; i < kTypes; ++i)
        if (!Verrin::DataObjects::TypeDatabase::registerNativeType(t.definitions[i], t.indexes[i])) return 1;

    const int processors = std::max(1, Verrin::getLogicalProcessorCount());
    const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
        {"typeDatabaseLookup", typeDatabaseLookup},
        {"plainMapLookup", plainMapLookup},
        {"stdTypeIndexLookup", stdTypeIndexLookup}};
    for (const auto& [name, function] : runs) {
        benchmark::internal::Benchmark* b =
            benchmark::RegisterBenchmark(name, function)->Threads(1)->UseRealTime();
        if (processors > 1) b->Threads(processors);
    }
    const std::pair<const char*, void (*)(benchmark::State&)> groupRuns[] = {
        {"groupConstruct", groupConstruct},
        {"plainConstruct", plainConstruct},
        {"groupSetUnobserved", groupSetUnobserved},
        {"groupSetObserved", groupSetObserved},
        {"plainSet", plainSet}};
    for (const auto& [name, function] : groupRuns) benchmark::RegisterBenchmark(name, function);
    // Items per second of the threaded runs are totals over all threads: time per iteration
    // below one-thread's means the total rate grew.
    kestrix::bench::RatioReporter reporter(
        "ratios (time per look-up; within 2x of the plain map on one thread, and the all-threads "
        "time per look-up not above one thread's):",
        {{"typeDatabaseLookup", "plainMapLookup"},
         {"typeDatabaseLookup", "stdTypeIndexLookup"},
         {"groupConstruct", "plainConstruct"},
         {"groupSetUnobserved", "plainSet"},
         {"groupSetObserved", "plainSet"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    t.definitions.clear();
    Verrin::Lib::shutdown();
    return 0;
}
