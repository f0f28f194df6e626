#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/os/tick_count.h"
#include "src/editing/core_props_change_action.h"
#include "src/editing/scene_state_text_test.h"
#include "src/editing/undo_test_support_test.h"
#include "src/scene_states/scene_states_fixture_test.h"

// Counts the allocations the test thread makes while a counter is set: the copies an edit
// makes of the store's entries, which a change over many objects would pay once per object.
// The editing tests' only replacement of the global allocation functions.
namespace {
thread_local int64_t* t_allocations = nullptr;
}  // namespace

void* operator new(std::size_t size) {
    if (t_allocations) ++*t_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace nebx::testing {
namespace {

struct AllocationCount {
    AllocationCount() { t_allocations = &count; }
    ~AllocationCount() { t_allocations = nullptr; }
    int64_t count = 0;
};

class SubStateRecorderTest : public SceneStatesTest {
protected:
    SubStateRecorderTest() { host.store = &store; }
    ~SubStateRecorderTest() override {
        setSubStateRecorder(nullptr);
        kxos::setTickSource(nullptr);
    }

    // The change an editor widget makes: the value is set, then the action is run as pushed.
    CorePropsChangeAction* changeIntensity(float to) {
        Property& p = *lamp.prop(kLightIntensity);
        auto* action = new CorePropsChangeAction(&store);
        action->addChange(&p, false, p.value(), Variant(to));
        action->redo();
        return action;
    }

    SubStateStore store{&host};
    LightEx& lamp = light();
};

TEST_F(SubStateRecorderTest, AnInstalledRecorderWritesEditsIntoTheStore) {
    Property& p = *lamp.prop(kLightIntensity);
    const Variant before = p.value();
    store.captureSubState("Look", SubStateCategory::Lights);
    setSubStateRecorder(&recordIntoSubStateStore);
    ASSERT_EQ(subStateRecorder(), &recordIntoSubStateStore);

    std::unique_ptr<CorePropsChangeAction> action(changeIntensity(6));
    EXPECT_TRUE(store.isModified(SubStateCategory::Lights));
    EXPECT_EQ(store.currentLights.at(&p), Variant(6.0f));
    // The sub-state captured before the edit keeps the value it saw.
    EXPECT_EQ(store.lightSubStates["Look"].at(&p), before);

    // The undo leaves the store as the edit found it: nothing seeded, nothing current, the
    // lights not marked modified; the redo records the edit again.
    action->undo();
    EXPECT_EQ(p.value(), before);
    EXPECT_EQ(store.currentLights.count(&p), 0u);
    EXPECT_TRUE(store.lightSubStates["Look"].empty());
    EXPECT_FALSE(store.isModified(SubStateCategory::Lights));
    action->redo();
    EXPECT_EQ(store.currentLights.at(&p), Variant(6.0f));
    EXPECT_EQ(store.lightSubStates["Look"].at(&p), before);
    EXPECT_TRUE(store.isModified(SubStateCategory::Lights));
}

// The editor widgets set the value first, add the record, then have the action record it;
// a drag's later steps merge into the first entry, whose undo still finds the store as the
// drag left it.
TEST_F(SubStateRecorderTest, AWidgetDragMergedIntoOneEntryUndoesToTheStoreBeforeIt) {
    Property& p = *lamp.prop(kLightIntensity);
    const Variant before = p.value();
    store.captureSubState("Look", SubStateCategory::Lights);
    setSubStateRecorder(&recordIntoSubStateStore);
    const std::string untouched = describe(store.lightSubStates["Look"]) + describe(store.currentLights);
    kxos::setTickSource(&testTick);
    g_testTick = 5000;
    const auto widgetStep = [&](float to) {
        g_testTick += 100;
        const Variant old = p.value();
        p.setValue(Variant(to));
        auto* action = new CorePropsChangeAction(&store);
        action->addChange(&p, p.isModified(), old, p.value());
        action->recordAdded();
        return action;
    };
    std::unique_ptr<CorePropsChangeAction> drag(widgetStep(3));
    for (float to : {4.0f, 5.0f}) {
        std::unique_ptr<CorePropsChangeAction> step(widgetStep(to));
        ASSERT_EQ(drag->merge(step.get()), 0);
    }
    EXPECT_EQ(store.lightSubStates["Look"].at(&p), before);
    EXPECT_EQ(store.currentLights.at(&p), Variant(5.0f));

    drag->undo();
    EXPECT_EQ(p.value(), before);
    EXPECT_EQ(describe(store.lightSubStates["Look"]) + describe(store.currentLights), untouched);
    EXPECT_FALSE(store.isModified(SubStateCategory::Lights));
    drag->redo();
    EXPECT_EQ(store.currentLights.at(&p), Variant(5.0f));
    EXPECT_EQ(store.lightSubStates["Look"].at(&p), before);
}

TEST_F(SubStateRecorderTest, UndoKeepsWhatTheStoreHeldBeforeTheEdit) {
    setSubStateRecorder(&recordIntoSubStateStore);
    Property& p = *lamp.prop(kLightIntensity);
    std::unique_ptr<CorePropsChangeAction> first(changeIntensity(4));
    store.captureSubState("Look", SubStateCategory::Lights);
    store.flags(SubStateCategory::Lights) = kSubStateNone;  // the none flag is not the action's
    std::unique_ptr<CorePropsChangeAction> second(changeIntensity(7));
    EXPECT_EQ(store.flags(SubStateCategory::Lights), kSubStateNone | kSubStateModified);

    second->undo();
    EXPECT_EQ(p.value(), Variant(4.0f));
    EXPECT_EQ(store.currentLights.at(&p), Variant(4.0f));
    EXPECT_EQ(store.lightSubStates["Look"].at(&p), Variant(4.0f));
    EXPECT_EQ(store.flags(SubStateCategory::Lights), kSubStateNone);
    // "Look" was captured after the first edit: the store has moved on from what that edit
    // left, so its undo is recorded like a change and leaves the lights modified. A category
    // the edit did not touch keeps its flags.
    store.flags(SubStateCategory::Post) = kSubStateModified;
    first->undo();
    EXPECT_EQ(store.currentLights.at(&p), p.value());
    EXPECT_EQ(store.lightSubStates["Look"].at(&p), Variant(4.0f));
    EXPECT_EQ(store.flags(SubStateCategory::Lights), kSubStateNone | kSubStateModified);
    EXPECT_EQ(store.flags(SubStateCategory::Post), kSubStateModified);
}

// What happened to the store between an edit and its undo, outside the undo history (a save's
// capture, an apply during a transition, a value recorded without an entry): putting back what
// the edit found would call the category unmodified while the scene no longer shows its
// sub-state, or drop a value the sub-states now need. The undo is recorded instead.
TEST_F(SubStateRecorderTest, AnUndoAfterTheStoreMovedOnIsRecordedLikeAChange) {
    Property& p = *lamp.prop(kLightIntensity);
    Property& bias = *lamp.prop(kLightShadowBias);
    const Variant before = p.value();
    const auto warmText = [&] {
        const auto it = store.lightSubStates.find("Warm");
        return it == store.lightSubStates.end() ? std::string("none") : describe(it->second);
    };
    struct Case {
        const char* what;
        std::function<void()> between;
        Variant lookHolds;  // the intensity the sub-state "Look" holds after the undo
    };
    const Case cases[] = {
        {"a capture into a new sub-state", [&] { store.captureSubState("Warm", SubStateCategory::Lights); },
         before},
        {"a capture over the sub-state", [&] { store.captureSubState("Look", SubStateCategory::Lights); },
         Variant(6.0f)},
        {"the sub-state applied", [&] { store.applySubState("Look", SubStateCategory::Lights); }, before},
        {"another value recorded", [&] { change(store, bias, Variant(bias.value().floats()[0] + 0.25f)); },
         before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.clearCategory(SubStateCategory::Lights);
        p.setValue(before);
        store.captureSubState("Look", SubStateCategory::Lights);
        setSubStateRecorder(&recordIntoSubStateStore);
        std::unique_ptr<CorePropsChangeAction> action(changeIntensity(6));
        c.between();
        const std::string warm = warmText();
        action->undo();
        EXPECT_EQ(p.value(), before);
        EXPECT_EQ(store.currentLights.at(&p), before);
        EXPECT_EQ(store.lightSubStates["Look"].at(&p), c.lookHolds);
        EXPECT_EQ(warmText(), warm);
        EXPECT_TRUE(store.isModified(SubStateCategory::Lights));
        store.lightSubStates.erase("Warm");
        setSubStateRecorder(nullptr);
    }
}

TEST_F(SubStateRecorderTest, NothingIsRecordedWhileSuspendedOrWithoutAStore) {
    setSubStateRecorder(nullptr);
    std::unique_ptr<CorePropsChangeAction> action(changeIntensity(6));
    EXPECT_TRUE(store.currentLights.empty());
    EXPECT_FALSE(store.isModified(SubStateCategory::Lights));

    setSubStateRecorder(&recordIntoSubStateStore);
    Property& p = *lamp.prop(kLightIntensity);
    CorePropsChangeAction storeless(nullptr);
    storeless.addChange(&p, false, p.value(), Variant(8.0f));
    storeless.redo();
    EXPECT_EQ(p.value(), Variant(8.0f));
    EXPECT_TRUE(store.currentLights.empty());
}

// Everything the store holds of the property categories, flags included.
std::string storeText(SubStateStore& s) {
    std::string out;
    for (const auto* named :
         {&s.lightSubStates, &s.environmentSubStates, &s.postSubStates, &s.materialRenderOptionSubStates})
        for (const auto& [name, values] : *named) out += text(name) + ":" + describe(values) + "\n";
    for (const auto* current :
         {&s.currentLights, &s.currentEnvironment, &s.currentPost, &s.currentMaterialRenderOptions})
        out += "now " + describe(*current) + "\n";
    for (int32_t c = 0; c < kSubStateCategoryCount; ++c)
        out += std::to_string(s.flags(SubStateCategory(c))) + " ";
    return out;
}

// A scene of many lights whose sub-states hold values the lights' edits recorded at different
// times: the older sub-states lack some values, and some were recorded since the last capture.
class BulkSubStateChange : public SubStateRecorderTest {
public:
    // For the table's makers.
    using SubStateRecorderTest::renderer;
    using SubStateRecorderTest::store;

    static constexpr int kLights = 40;
    static constexpr int kSubStates = 8;

    BulkSubStateChange() {
        for (int i = 0; i < kLights; ++i) many.push_back(&light());
        for (int k = 0; k < kSubStates; ++k) {
            for (int i = k; i < kLights; i += kSubStates / 2) {
                Property& p = *many[size_t(i)]->prop(kLightIntensity);
                change(store, p, Variant(p.value().floats()[0] + 1.0f + float(k)));
            }
            store.captureSubState(QString("Look %1").arg(k), SubStateCategory::Lights);
        }
        Property& clay = *renderer.mtl_override_color;
        Variant red;
        red.setColor(1, 0, 0);
        change(store, clay, red);
        store.captureSubState("Clay", SubStateCategory::Materials);
        // Recorded after the last capture: the lights are modified.
        change(store, *many[1]->prop(kLightIntensity), Variant(11.0f));
        setSubStateRecorder(&recordIntoSubStateStore);
    }

    // The change an editor's binding makes: the value set, then the record added and recorded.
    static void bindingChange(CorePropsChangeAction& action, Property& p, const Variant& to) {
        const Variant old = p.value();
        const bool was = p.isModified();
        p.setValue(to);
        action.addChange(&p, was, old, p.value());
        p.setFlags(p.flags() | Property::PropModified);
        action.recordAdded();
    }

    std::vector<LightEx*> many;
};

struct BulkCase {
    const char* what;
    bool knownValues;  // the changed values are recorded already (no sub-state lacks them)
    // Makes the edits of one user action over the lights, pushed in order.
    std::function<std::vector<std::unique_ptr<CorePropsChangeAction>>(BulkSubStateChange&)> make;
};

std::vector<std::unique_ptr<CorePropsChangeAction>> oneEach(BulkSubStateChange& t, int property,
                                                            const Variant& to) {
    // Enable or disable all lights: each light's check box makes its own edit.
    std::vector<std::unique_ptr<CorePropsChangeAction>> out;
    for (LightEx* l : t.many) {
        auto action = std::make_unique<CorePropsChangeAction>(&t.store);
        BulkSubStateChange::bindingChange(*action, *l->prop(property), to);
        out.push_back(std::move(action));
    }
    return out;
}

const BulkCase kBulkCases[] = {
    {"disable all lights", false,
     [](BulkSubStateChange& t) { return oneEach(t, kLightEnabled, Variant(false)); }},
    {"hide the selected lights", false,
     [](BulkSubStateChange& t) {
         // The outliner's eye box over a selection: one edit of every light, made by its redo.
         std::vector<std::unique_ptr<CorePropsChangeAction>> out;
         out.push_back(std::make_unique<CorePropsChangeAction>(&t.store));
         for (LightEx* l : t.many) {
             Property& p = *l->prop(kLightEnabled);
             out.back()->addChange(&p, p.isModified(), p.value(), Variant(false));
         }
         out.back()->redo();
         return out;
     }},
    {"a light group's intensity and the clay colour", true,
     [](BulkSubStateChange& t) {
         std::vector<std::unique_ptr<CorePropsChangeAction>> out;
         out.push_back(std::make_unique<CorePropsChangeAction>(&t.store));
         for (LightEx* l : t.many)
             BulkSubStateChange::bindingChange(*out.back(), *l->prop(kLightIntensity), Variant(3.5f));
         Variant blue;
         blue.setColor(0, 0, 1);
         BulkSubStateChange::bindingChange(*out.back(), *t.renderer.mtl_override_color, blue);
         return out;
     }},
};

// Undo takes every edit back from every sub-state and the current values, flags included, and
// redo records them again, across sub-states that held the values and ones that lacked them.
TEST_F(BulkSubStateChange, UndoAndRedoOfAChangeOverManyLightsGiveBackEveryStoredValue) {
    for (const BulkCase& c : kBulkCases) {
        SCOPED_TRACE(c.what);
        const std::string before = storeText(store);
        std::vector<std::unique_ptr<CorePropsChangeAction>> edits = c.make(*this);
        const std::string after = storeText(store);
        ASSERT_NE(after, before);
        for (size_t i = edits.size(); i-- > 0;) edits[i]->undo();
        EXPECT_EQ(storeText(store), before);
        for (auto& e : edits) e->redo();
        EXPECT_EQ(storeText(store), after);
        for (size_t i = edits.size(); i-- > 0;) edits[i]->undo();
        EXPECT_EQ(storeText(store), before);
    }
}

// After a switch to a sub-state and back the store has moved on: the undo records the old
// values like a change and leaves every sub-state's stored values as they were.
TEST_F(BulkSubStateChange, AnUndoAfterASwitchOfSubStatesKeepsTheStoredValues) {
    for (const BulkCase& c : kBulkCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<CorePropsChangeAction>> edits = c.make(*this);
        store.captureSubState("Mine", SubStateCategory::Lights);
        store.applySubState("Look 0", SubStateCategory::Lights);
        store.applySubState("Mine", SubStateCategory::Lights);
        const auto stored = store.lightSubStates;
        for (size_t i = edits.size(); i-- > 0;) edits[i]->undo();
        EXPECT_EQ(describeNamed(store.lightSubStates, [](const PropertyValueMap& m) { return describe(m); }),
                  describeNamed(stored, [](const PropertyValueMap& m) { return describe(m); }));
        for (LightEx* l : many)
            for (int property : {kLightEnabled, kLightIntensity}) {
                Property& p = *l->prop(property);
                const auto now = store.currentLights.find(&p);
                if (now != store.currentLights.end()) {
                    EXPECT_EQ(now->second, p.value());
                }
            }
        EXPECT_TRUE(store.isModified(SubStateCategory::Lights));
        store.eraseSubState("Mine", SubStateCategory::Lights);
    }
}

// An edit notes only the store's entries its recording writes, not the whole store: what it
// copies does not grow with the values the sub-states hold of other lights.
TEST_F(BulkSubStateChange, AnEditOverManyLightsCopiesOnlyTheEntriesItWrites) {
    for (const BulkCase& c : kBulkCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<CorePropsChangeAction>> edits;
        int64_t made = 0, undone = 0;
        {
            AllocationCount count;
            edits = c.make(*this);
            made = count.count;
        }
        {
            AllocationCount count;
            for (size_t i = edits.size(); i-- > 0;) edits[i]->undo();
            undone = count.count;
        }
        // Per light: the action and its record, the note, and (for a value no sub-state held)
        // the value seeded into each sub-state; a copy of the lights category alone is some
        // kLights * kSubStates entries.
        const int64_t perLight = 16 + (c.knownValues ? 0 : kSubStates + 2);
        EXPECT_LE(made, kLights * perLight);
        EXPECT_LE(undone, kLights * 4);
        edits.clear();
    }
}

}  // namespace
}  // namespace nebx::testing
