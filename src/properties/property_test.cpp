/*
 * Checks properties, their lists and their owners against a small group of three descriptions
 * built by the fixture. Recording observers and a change handler append to one shared log, so a
 * test can compare the exact order of events across all of them. Most tests create a list from the
 * group, act on a property by its index and then check the log or the stored values. Indexes
 * follow the order in which the fixture adds the descriptions.
 */
#include "src/properties/property.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"

using nebx::Property;
using nebx::PropertyDescription;
using nebx::PropertyDescriptionsManager;
using nebx::PropertyList;
using nebx::PropertyObserver;
using nebx::PropertyOwner;
using nebx::Variant;

namespace {

// Writes every notification it gets into a shared event log.
class Recorder : public PropertyObserver {
public:
    // The log is held by reference, so several recorders interleave their entries in one vector,
    // which must outlive them. The tag tells them apart.
    Recorder(const char* tag, std::vector<std::string>& log) : m_tag(tag), m_log(log) {}
    void onPropertiesReleased(PropertyList&) override { add("released"); }
    void onPropertyAboutToChange(Property& p) override { add("about " + name(p)); }
    void onPropertyChanged(Property& p) override { add("changed " + name(p)); }
    void onPropertyFlagsChanged(Property& p, uint32_t changed) override {
        // The mask is printed in decimal: 1 is PropEnabled, 2 is PropModified and 3 means both
        // changed.
        add("flags " + name(p) + " " + std::to_string(changed));
    }
    void onPropertiesLoaded(PropertyOwner&, PropertyList&) override { add("loaded"); }

private:
    static std::string name(Property& p) { return p.description().name.c_str(); }
    void add(const std::string& text) { m_log.push_back(m_tag + ":" + text); }
    std::string m_tag;
    std::vector<std::string>& m_log;
};

// The handler receives only the property, so it finds the running test's log through this global.
// While it is null the handler does nothing.
std::vector<std::string>* g_handlerLog = nullptr;
void loggingHandler(Property& p) {
    if (g_handlerLog) g_handlerLog->push_back(std::string("handler ") + p.description().name.c_str());
}

// An owning object with two bound members, as the option tables have them.
struct LevelRatioOptions {
    Property* level = nullptr;
    Property* ratio = nullptr;
};

// Registers level at index 0, ratio at 1 and developer at 2 in group Test. Only level has a change
// handler, so handler entries in the log come from it alone.
class PropertyTest : public ::testing::Test {
protected:
    PropertyTest() {
        PropertyDescriptionsManager::NewPropertyContext ctx;
        ctx.group = manager.getGroupHandle("Test");
        ctx.flags = PropertyDescription::FlagAlwaysSave;
        // The offset tells createProperties which member of the options object receives the new
        // Property pointer. The default 2 lies inside the limits 1 to 4 set below.
        level = manager.addDescription(ctx, offsetof(LevelRatioOptions, level), "level", Variant(int32_t(2)),
                                       nullptr);
        level->minValue.setInt(1);
        level->maxValue.setInt(4);
        level->changeHandler = loggingHandler;
        ratio =
            manager.addDescription(ctx, offsetof(LevelRatioOptions, ratio), "ratio", Variant(0.5f), nullptr);
        ratio->minValue.setFloat(0.0f);
        ratio->maxValue.setFloat(1.0f);
        // Replaces the flags instead of adding to them, so developer is not always saved. Its
        // offset of -1 binds it to no member.
        ctx.flags = PropertyDescription::FlagTransient | PropertyDescription::FlagKeepOnReset;
        manager.addDescription(ctx, -1, "developer", Variant(int32_t(0)), nullptr);
        g_handlerLog = &log;
    }
    // Runs before the log member is destroyed, so the global does not keep pointing at a dead
    // vector.
    ~PropertyTest() override { g_handlerLog = nullptr; }

    PropertyDescriptionsManager manager;
    PropertyDescription* level;
    PropertyDescription* ratio;
    std::vector<std::string> log;
};

}  // namespace

TEST_F(PropertyTest, CreatePropertiesFillsTheListAndTheMembers) {
    PropertyOwner owner(manager.getGroupHandle("Test"));
    LevelRatioOptions options;
    ASSERT_TRUE(manager.createProperties(owner.group(), owner.properties(), &options));
    PropertyList& list = owner.properties();
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.manager(), &manager);
    EXPECT_EQ(options.level, list.at(0));
    EXPECT_EQ(options.ratio, list.at(1));
    EXPECT_EQ(list.findProperty("developer"), list.at(2));
    // Names are matched with their case.
    EXPECT_EQ(list.findProperty("Developer"), nullptr);
    EXPECT_EQ(list.findProperty(nullptr), nullptr);
    const Property& p = *options.level;
    EXPECT_EQ(p.owner(), &owner);
    // A new property is enabled but not modified, and both its value and its base value start at
    // the description's default.
    EXPECT_EQ(p.flags(), Property::PropEnabled);
    EXPECT_EQ(p.variant(), 0);
    EXPECT_EQ(p.value().asInt(), 2);
    EXPECT_EQ(p.baseValue().asInt(), 2);
}

TEST_F(PropertyTest, CreatePropertiesOfAnUnknownGroupChangesNothing) {
    PropertyOwner owner(manager.getGroupHandle("Test"));
    LevelRatioOptions options;
    // A null object is accepted: the list is filled but no member is bound, which is why
    // options.level must still be null at the end. The failing second call must leave the three
    // properties in place.
    ASSERT_TRUE(manager.createProperties(owner.group(), owner.properties(), nullptr));
    EXPECT_FALSE(manager.createProperties(manager.getGroupHandle("Nothing"), owner.properties(), &options));
    EXPECT_EQ(owner.properties().count(), 3);
    EXPECT_EQ(options.level, nullptr);
}

TEST_F(PropertyTest, SetValueNotifiesInOrderEvenForAnEqualValue) {
    // The observers outlive the owner, which tells them of its release.
    Recorder a("a", log), b("b", log);
    PropertyOwner owner(manager.getGroupHandle("Test"));
    manager.createProperties(owner.group(), owner.properties(), nullptr);
    owner.addObserver(&a);
    owner.addObserver(&b);
    owner.addObserver(&a);  // already present
    owner.addObserver(nullptr);
    EXPECT_EQ(owner.observerCount(), 2);
    Property* p = owner.properties().findProperty("level");
    // 2 is already the default, yet the full sequence runs: every observer hears of the coming
    // change, then every observer of the finished one, and the description's handler comes last.
    p->setValue(Variant(int32_t(2)));
    const std::vector<std::string> expected = {"a:about level", "b:about level", "a:changed level",
                                               "b:changed level", "handler level"};
    EXPECT_EQ(log, expected);
}

TEST_F(PropertyTest, SetFlagsReportsTheChangedBitsOnlyOnChange) {
    Recorder a("a", log);
    PropertyOwner owner(manager.getGroupHandle("Test"));
    manager.createProperties(owner.group(), owner.properties(), nullptr);
    owner.addObserver(&a);
    Property* p = owner.properties().at(0);
    p->setFlags(p->flags());
    EXPECT_TRUE(log.empty());
    // The flags go from 1 to 3, which reports 2, then to 2, which reports 1. The repeated
    // setEnabled changes nothing and is silent. The last call goes from 2 to 1, so both bits
    // differ and 3 is reported.
    p->setFlags(p->flags() | Property::PropModified);
    p->setEnabled(false);
    p->setEnabled(false);
    p->setFlags(Property::PropEnabled);
    const std::vector<std::string> expected = {"a:flags level 2", "a:flags level 1", "a:flags level 3"};
    EXPECT_EQ(log, expected);
}

TEST_F(PropertyTest, ObserversRemovedOrAddedDuringAPass) {
    // Changes the observer table from inside a callback: it removes itself and, if late is set,
    // appends another observer.
    struct SelfRemover : Recorder {
        using Recorder::Recorder;
        void onPropertyChanged(Property& p) override {
            Recorder::onPropertyChanged(p);
            p.owner()->removeObserver(this);
            if (late) p.owner()->addObserver(late);
        }
        PropertyObserver* late = nullptr;
    };
    SelfRemover remover("r", log);
    Recorder other("o", log), late("l", log);
    remover.late = &late;
    PropertyOwner owner(manager.getGroupHandle("Test"));
    manager.createProperties(owner.group(), owner.properties(), nullptr);
    owner.addObserver(&remover);
    owner.addObserver(&other);
    Property* p = owner.properties().at(1);
    // The first pass reaches only r and o. In the second, r nulls entry 0 and appends late at
    // entry 2; the count is read again at each step, so o at 1 and then l at 2 are still called.
    // That is why l has no "about" entry.
    p->setValue(Variant(0.25f));
    std::vector<std::string> expected = {"r:about ratio", "o:about ratio", "r:changed ratio",
                                         "o:changed ratio", "l:changed ratio"};
    EXPECT_EQ(log, expected);
    // The gap is only a null entry until the next pass compacts it.
    EXPECT_EQ(owner.observerCount(), 3);
    EXPECT_EQ(owner.observerAt(0), nullptr);
    log.clear();
    // This pass compacts [null, other, late] to [other, late] before calling anyone. The flags go
    // from 1 to 0, so the reported mask is 1.
    p->setFlags(0);
    expected = {"o:flags ratio 1", "l:flags ratio 1"};
    EXPECT_EQ(log, expected);
    ASSERT_EQ(owner.observerCount(), 2);
    EXPECT_EQ(owner.observerAt(0), &other);
    EXPECT_EQ(owner.observerAt(1), &late);
}

TEST_F(PropertyTest, PropertiesWithoutOwnerNotifyNobody) {
    PropertyList list;
    ASSERT_TRUE(manager.createProperties(manager.getGroupHandle("Test"), list, nullptr));
    // The change handler belongs to the description, not to an owner, so it runs even here. The
    // flag change below leaves no entry.
    list.at(0)->setValue(Variant(int32_t(3)));
    list.at(0)->setFlags(0);
    const std::vector<std::string> expected = {"handler level"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(list.at(0)->value().asInt(), 3);
}

TEST_F(PropertyTest, SetFromEditorClampsAndConverts) {
    PropertyList list;
    manager.createProperties(manager.getGroupHandle("Test"), list, nullptr);
    Property* lvl = list.at(0);
    Property* r = list.at(1);
    // Each case gives the value sent from the editor and the value expected to be stored. For
    // level 7 becomes 4 and -3 becomes 1; for ratio NaN ends at the minimum, 0.
    struct Case {
        Property* p;
        Variant in;
        Variant out;
    } cases[] = {
        {lvl, Variant(int32_t(7)), Variant(int32_t(4))},
        {lvl, Variant(int32_t(1)), Variant(int32_t(1))},
        {lvl, Variant(int32_t(-3)), Variant(int32_t(1))},
        {lvl, Variant(int32_t(3)), Variant(int32_t(3))},
        {r, Variant(1.5f), Variant(1.0f)},
        {r, Variant(-1.0f), Variant(0.0f)},
        {r, Variant(std::nanf("")), Variant(0.0f)},
        {r, Variant(0.75f), Variant(0.75f)},
        {lvl, Variant(0.5f), Variant(0.5f)},  // another type passes unchanged
    };
    for (const Case& c : cases) {
        c.p->setFromEditor(c.in);
        EXPECT_TRUE(c.p->value() == c.out) << c.p->description().name.c_str();
    }
    // With angle units the editor's 180 degrees are stored as radians, about 3.14159. The maximum
    // is raised from 1 first, since the old limit would cut the value off.
    ratio->setAngleUnits();
    ratio->maxValue.setFloat(360.0f);
    r->setFromEditor(Variant(180.0f));
    EXPECT_FLOAT_EQ(r->getFloat(), 3.1415927f);
}

TEST_F(PropertyTest, CustomSetterReplacesSetValue) {
    // Static, so that the lambda can write to it without a capture.
    static Variant seen;
    ratio->customSetter = [](Property& p, const Variant& v) {
        seen = v;
        // Calling setValue here does not lead back into the setter, since only setFromEditor goes
        // through it. The input 3 is clamped to 1, seen as 1 and stored as 0.5.
        p.setValue(Variant(v.asFloat() / 2));
    };
    PropertyList list;
    manager.createProperties(manager.getGroupHandle("Test"), list, nullptr);
    list.at(1)->setFromEditor(Variant(3.0f));
    EXPECT_EQ(seen.asFloat(), 1.0f);  // clamped before the setter
    EXPECT_EQ(list.at(1)->getFloat(), 0.5f);
    list.at(1)->setValue(Variant(0.8f));  // setValue is not redirected
    EXPECT_EQ(list.at(1)->getFloat(), 0.8f);
}

TEST_F(PropertyTest, ResetToDefaultsKeepsKeepOnResetProperties) {
    Recorder a("a", log);
    PropertyOwner owner(manager.getGroupHandle("Test"));
    manager.createProperties(owner.group(), owner.properties(), nullptr);
    PropertyList& list = owner.properties();
    for (Property* p : list) {
        // Gives all three properties an int and the modified mark; ratio gets a float again below.
        // The observer is added and the log cleared only afterwards, so that the log holds nothing
        // but the reset.
        p->setValue(Variant(int32_t(3)));
        p->setFlags(p->flags() | Property::PropModified);
    }
    list.at(1)->setValue(Variant(0.9f));
    owner.addObserver(&a);
    log.clear();
    list.resetToDefaults();
    EXPECT_EQ(list.at(0)->getInt(), 2);
    EXPECT_FALSE(list.at(0)->isModified());
    EXPECT_EQ(list.at(1)->getFloat(), 0.5f);
    EXPECT_EQ(list.at(2)->getInt(), 3);
    EXPECT_TRUE(list.at(2)->isModified());
    // For each property the value is reset before the modified bit, 2, is dropped. developer is
    // missing because FlagKeepOnReset skips it, and it keeps 3 and its mark.
    const std::vector<std::string> expected = {"a:about level",   "a:changed level", "handler level",
                                               "a:flags level 2", "a:about ratio",   "a:changed ratio",
                                               "a:flags ratio 2"};
    EXPECT_EQ(log, expected);
}

TEST_F(PropertyTest, CopyValuesFromNeedsTheSameDescriptions) {
    PropertyList a, b;
    manager.createProperties(manager.getGroupHandle("Test"), a, nullptr);
    manager.createProperties(manager.getGroupHandle("Test"), b, nullptr);
    EXPECT_TRUE(a.valuesEqual(b));
    b.at(0)->setValue(Variant(int32_t(4)));
    // Replaces all the flags, so the property is also disabled. Value, flags, variant and base
    // value now all differ from those in a, and each is checked after the copy.
    b.at(0)->setFlags(Property::PropModified);
    b.at(0)->setVariant(2);
    b.at(0)->setBaseValue(Variant(int32_t(3)));
    EXPECT_FALSE(a.valuesEqual(b));
    ASSERT_TRUE(a.copyValuesFrom(b));
    EXPECT_EQ(a.at(0)->getInt(), 4);
    EXPECT_EQ(a.at(0)->flags(), Property::PropModified);
    EXPECT_EQ(a.at(0)->variant(), 2);
    EXPECT_EQ(a.at(0)->baseValue().asInt(), 3);
    EXPECT_TRUE(a.valuesEqual(b));

    PropertyDescriptionsManager::NewPropertyContext ctx;
    ctx.group = manager.getGroupHandle("Other");
    // The same name in another group makes a separate description. This list also holds one
    // property against three, so the copy is refused and a keeps its 4.
    manager.addDescription(ctx, -1, "level", Variant(int32_t(9)), nullptr);
    PropertyList other;
    manager.createProperties(ctx.group, other, nullptr);
    other.at(0)->setValue(Variant(int32_t(1)));
    EXPECT_FALSE(a.copyValuesFrom(other));
    EXPECT_EQ(a.at(0)->getInt(), 4);
    EXPECT_FALSE(a.valuesEqual(other));
}

TEST_F(PropertyTest, CopyValuesFromSkipsReadOnlyProperties) {
    PropertyDescriptionsManager::NewPropertyContext ctx;
    ctx.group = manager.getGroupHandle("ReadOnly");
    ctx.flags = PropertyDescription::FlagReadOnly;
    manager.addDescription(ctx, -1, "state", Variant(false), nullptr);
    PropertyList a, b;
    manager.createProperties(ctx.group, a, nullptr);
    manager.createProperties(ctx.group, b, nullptr);
    // setValue itself accepts a read-only property, which lets the two lists differ. The copy then
    // succeeds as a whole but leaves the false in a.
    b.at(0)->setValue(Variant(true));
    ASSERT_TRUE(a.copyValuesFrom(b));
    EXPECT_FALSE(a.at(0)->getBool());
}

TEST_F(PropertyTest, ReleaseTellsTheObserversOnce) {
    Recorder a("a", log);
    {
        // The end of this scope destroys the owner, whose destructor releases the list. The list
        // forgets its owner at that point, so its own destructor adds no second entry.
        PropertyOwner owner(manager.getGroupHandle("Test"));
        manager.createProperties(owner.group(), owner.properties(), nullptr);
        owner.addObserver(&a);
    }
    const std::vector<std::string> expected = {"a:released"};
    EXPECT_EQ(log, expected);
}
