// TypeDatabase::lookupNativeTypeDefinition among 300 registered types against a plain
// std::unordered_map with the same TypeIndex keys and hash, and against a map keyed by
// std::type_index, neither locked; on one thread and on every processor. Every construction of
// a group instance looks up its group and each property, so neither the shared lock nor the
// reference counts may serialise the look-ups.
//
// Also: GenericDataObject::visitProperty of "layers[3].color" against the same read from a plain
// struct, and EntityDatabase::makeEntityByClassName of a registered class against a plain new
// of an object of the same size; the heap calls of one path look-up are printed.
// And a registered native group of ten properties against the same plain struct: constructing
// an instance, and a validated set of one float with and without an observer against a plain
// assignment.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"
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

// Groups laid out by hand: a layer of one int32 "color", a scene of a list "layers" of them.
Verrin::SharedPtr<Verrin::DataObjects::GroupTypeDefinition> benchGroup(
    const char16_t* name, const Verrin::SharedPtr<Verrin::DataObjects::PropertyDefinition>& property) {
    Verrin::DataObjects::GroupLayout layout;
    layout.addProperty(property);
    layout.endLayout();
    return Verrin::makeSharedPtr<Verrin::DataObjects::GroupTypeDefinition>(Verrin::String(name), 1,
                                                                           std::move(layout));
}

const Verrin::SharedPtr<Verrin::DataObjects::GroupTypeDefinition>& layerGroup() {
    static const auto s_group = benchGroup(
        u"BenchLayer",
        Verrin::makeSharedPtr<Verrin::DataObjects::SimplePropertyDefinition>(
            Verrin::String(u"color"),
            Verrin::DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<int32_t>())));
    return s_group;
}

// A scene of five layers, layer i with color i.
Verrin::GenericDataObject& benchScene() {
    static Verrin::GenericDataObject scene = [] {
        Verrin::GenericDataObject made = Verrin::GenericDataObject::construct(
            benchGroup(u"BenchScene", Verrin::makeSharedPtr<Verrin::DataObjects::ListPropertyDefinition>(
                                          Verrin::String(u"layers"), layerGroup())));
        made.mutateProperty(Verrin::String(u"layers"), [](Verrin::GenericProperty& p) {
            static_cast<Verrin::DataObjects::ListValue*>(p.getMutableValue())->resize(5, nullptr);
        });
        for (int32_t i = 0; i < 5; ++i)
            made.mutateProperty(Verrin::String(u"layers[") + Verrin::DataObjects::int64ToText(i) + "].color",
                                [&](Verrin::GenericProperty& p) { p.setValue(i); });
        return made;
    }();
    return scene;
}

const Verrin::String& benchPath() {
    static const Verrin::String path(u"layers[3].color");
    return path;
}

int32_t visitColor() {
    int32_t color = 0;
    benchScene().visitProperty(benchPath(),
                               [&](const Verrin::GenericProperty& p) { color = p.getValueAs<int32_t>(); });
    return color;
}

void dataObjectPathVisit(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(visitColor());
    state.SetItemsProcessed(state.iterations());
}

struct PlainLayer {
    Verrin::String name;
    int32_t color = 0;
};
struct PlainScene {
    Verrin::String name;
    std::vector<PlainLayer> layers;
    int32_t count = 0;
};

void directMemberAccess(benchmark::State& state) {
    PlainScene scene;
    scene.layers.resize(5);
    for (int32_t i = 0; i < 5; ++i) scene.layers[static_cast<std::size_t>(i)].color = i;
    PlainScene* volatile held = &scene;
    for (auto _ : state) benchmark::DoNotOptimize(held->layers[3].color);
    state.SetItemsProcessed(state.iterations());
}

class BenchEntity : public Verrin::Entity {
public:
    static inline Verrin::StringView className;
    static Verrin::EntityHolder<BenchEntity> make() {
        return construct<BenchEntity>(
            [] { return Verrin::makeAutoPtr<Verrin::GenericDataObject>(layerGroup()); });
    }
    Verrin::StringView getClassName() const override { return className; }
    Verrin::EntityHolder<Verrin::Entity> createInstance() const override { return make(); }
};

void entityByClassName(benchmark::State& state) {
    const Verrin::String name(BenchEntity::className);
    for (auto _ : state) benchmark::DoNotOptimize(Verrin::EntityDatabase::makeEntityByClassName(name).get());
    state.SetItemsProcessed(state.iterations());
}

struct PlainEntity {
    virtual ~PlainEntity() = default;
    int64_t serial = 0;
    PlainLayer* data = new PlainLayer();
};
struct PlainEntityDeleting : PlainEntity {
    ~PlainEntityDeleting() override { delete data; }
};

void plainNew(benchmark::State& state) {
    for (auto _ : state) {
        PlainEntity* entity = new PlainEntityDeleting();
        benchmark::DoNotOptimize(entity);
        delete entity;
    }
    state.SetItemsProcessed(state.iterations());
}

std::atomic<int> g_heapCalls{0};
void* countingHeap(std::size_t bytes) {
    ++g_heapCalls;
    return std::malloc(bytes);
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

    BenchEntity::className = Verrin::EntityClassRegistration<BenchEntity>::registerConcrete(
        [] { return Verrin::EntityHolder<Verrin::Entity>(BenchEntity::make()); });
    visitColor();
    const Verrin::Detail::HeapCall previous = Verrin::Detail::setHeapCallForTests(&countingHeap);
    const int32_t color = visitColor();
    Verrin::Detail::setHeapCallForTests(previous);
    std::printf("visitProperty(\"layers[3].color\") read %d with %d heap calls (target: none)\n", color,
                g_heapCalls.load());

    const int processors = std::max(1, Verrin::getLogicalProcessorCount());
    const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
        {"typeDatabaseLookup", typeDatabaseLookup},
        {"plainMapLookup", plainMapLookup},
        {"stdTypeIndexLookup", stdTypeIndexLookup}};
    benchmark::RegisterBenchmark("dataObjectPathVisit", dataObjectPathVisit);
    benchmark::RegisterBenchmark("directMemberAccess", directMemberAccess);
    benchmark::RegisterBenchmark("entityByClassName", entityByClassName);
    benchmark::RegisterBenchmark("plainNew", plainNew);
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
         {"dataObjectPathVisit", "directMemberAccess"},
         {"entityByClassName", "plainNew"},
         {"groupConstruct", "plainConstruct"},
         {"groupSetUnobserved", "plainSet"},
         {"groupSetObserved", "plainSet"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    t.definitions.clear();
    Verrin::Lib::shutdown();
    return 0;
}
