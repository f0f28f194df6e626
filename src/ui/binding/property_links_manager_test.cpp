/*
 * Runs the links manager against real properties and Qt widgets and checks the binding in both
 * directions. Edits enter as keystrokes in a box or through applyValue(), and are read back from
 * the properties and from the host's undo stack. A change made straight on a property just marks
 * its links as pending, so a test calls flush() before it looks at a widget. The later cases end
 * lifetimes in an unusual order (a released list, a deleted editor, a manager that goes first) and
 * count the links, bindings and observers that remain.
 */
#include "src/ui/binding/property_links_manager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "src/editing/core_props_change_action.h"
#include "src/properties/renderer_options.h"
#include "src/ui/binding/binding_fixture_test.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"

namespace kestrix {
namespace {

using nebx::Property;
using nebx::PropertyDescription;
using nebx::PropertyOwner;
using nebx::Variant;
using testing::BindingTest;
using testing::fakeNow;

class LinksManager : public BindingTest {
protected:
    // A plain spin-box row (no slider-spinners) bound to the owners' intensities.
    PropertyUILink* intensityBox(std::initializer_list<PropertyOwner*> of, int flags = 0) {
        // The first owner creates the link and the others are connected to that same link, so one
        // box edits them together. The list must hold at least one owner, as its first element is
        // dereferenced at once.
        PropertyLayoutContext context(grid);
        // Replaces the context's default flags, with which a float property gets a slider-spinner
        // that box() could not cast.
        context.flags = flags;
        auto it = of.begin();
        PropertyUILink* link = manager->addLink(context, prop(**it, "intensity"));
        for (++it; it != of.end(); ++it) manager->connectEditor(link, prop(**it, "intensity"));
        // Creating a link leaves it pending; after this the box shows the property and a test
        // starts with nothing outstanding.
        flush();
        return link;
    }
    static TamiroDoubleSpinBox* box(PropertyUILink* link) {
        // Gives null for another kind of editor, and the callers dereference the result, so it
        // suits links made with flags 0.
        return dynamic_cast<TamiroDoubleSpinBox*>(link->editor);
    }
    // Types a value into the box as a user does: select all, the digits, Return.
    static void type(TamiroDoubleSpinBox* b, const char* text) {
        // Without the selection the typed digits would be inserted into the shown text instead of
        // replacing it.
        b->textField()->selectAll();
        QTest::keyClicks(b, text);
        QTest::keyClick(b, Qt::Key_Return);
    }
};

TEST_F(LinksManager, SeveralChangesInOneHandlerPostOneEventAndUpdateEachLinkOnce) {
    PropertyOwner& a = newOwner();
    PropertyLayoutContext context(grid);
    PropertyUILink* links[3] = {manager->addLink(context, prop(a, "intensity")),
                                manager->addLink(context, prop(a, "samples")),
                                manager->addLink(context, prop(a, "enabled"))};
    flush();
    // The counters already include the first update of the new links, so the expectations below
    // are differences from here.
    const int64_t events = manager->updateEventCount();
    const int64_t updates = manager->linkUpdateCount();

    // Four changes on three properties: the intensity changes twice, once in its value and once in
    // its enabled state.
    prop(a, "intensity")->setValue(Variant(4.0f));
    prop(a, "intensity")->setEnabled(false);
    prop(a, "samples")->setValue(Variant(int32_t(12)));
    prop(a, "enabled")->setValue(Variant(false));
    for (PropertyUILink* l : links) EXPECT_NE(l->pendingUpdates, 0);
    // The reasons are collected as bits in one mask, so the intensity's link is still a single
    // pending link and the count is 3, not 4.
    EXPECT_EQ(links[0]->pendingUpdates, kUpdateValue | kUpdateEnabled);
    EXPECT_EQ(manager->pendingLinkCount(), 3);
    flush();
    EXPECT_EQ(manager->updateEventCount(), events + 1);
    // One event serves the three links, and the link with two reasons is updated once: +1 event
    // and +3 updates for four changes.
    EXPECT_EQ(manager->linkUpdateCount(), updates + 3);
    for (PropertyUILink* l : links) EXPECT_EQ(l->pendingUpdates, 0);
    EXPECT_FLOAT_EQ(float(dynamic_cast<TamiroDoubleSliderSpinner*>(links[0]->editor)->spinBox->value()),
                    4.0f);
    // A disabled property hides its editor. isHidden() reports an explicit hide, whereas
    // isVisible() is also false under a parent that was not shown.
    EXPECT_TRUE(qobject_cast<QWidget*>(links[0]->editor)->isHidden());
    EXPECT_EQ(dynamic_cast<TamiroIntSliderSpinner*>(links[1]->editor)->spinBox->value(), 12);
    EXPECT_EQ(qobject_cast<QCheckBox*>(links[2]->editor)->checkState(), Qt::Unchecked);
}

TEST_F(LinksManager, OneEditOfThreeLightsIsOneActionWithThreeRecords) {
    PropertyOwner& a = newOwner();
    PropertyOwner& b = newOwner();
    PropertyOwner& c = newOwner();
    // One of the three starts out modified, so that the undo can be seen to restore each
    // property's own mark instead of clearing them together.
    prop(b, "intensity")->setFlags(prop(b, "intensity")->flags() | Property::PropModified);
    PropertyUILink* link = intensityBox({&a, &b, &c});

    type(box(link), "3");
    for (PropertyOwner* o : {&a, &b, &c}) {
        EXPECT_FLOAT_EQ(prop(*o, "intensity")->getFloat(), 3.0f);
        EXPECT_TRUE(prop(*o, "intensity")->isModified());
    }
    // One Return writes three properties, yet the user gets a single undo step.
    ASSERT_EQ(host.stack.count(), 1);
    auto* action = dynamic_cast<nebx::CorePropsChangeAction*>(host.stack.action(0));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->changeCount(), 3);
    // The name shows one property and counts the rest: three records give "and 2 more".
    EXPECT_STREQ(action->name(), "Change 'Intensity' and 2 more");
    // The asterisk for a modified property reaches the label through the deferred update, not with
    // the write.
    flush();
    EXPECT_EQ(qobject_cast<QLabel*>(link->label)->text(), QString("Intensity *"));

    host.stack.undo();
    for (PropertyOwner* o : {&a, &b, &c}) EXPECT_FLOAT_EQ(prop(*o, "intensity")->getFloat(), 1.0f);
    // The values return to 1, and the marks to what they were before the edit: off for a and c,
    // still on for b.
    EXPECT_FALSE(prop(a, "intensity")->isModified());
    EXPECT_TRUE(prop(b, "intensity")->isModified());
    EXPECT_FALSE(prop(c, "intensity")->isModified());
    EXPECT_EQ(host.stack.count(), 1);  // the undo itself records nothing
    // The undo writes to the properties; the box follows with the next update.
    flush();
    EXPECT_DOUBLE_EQ(box(link)->value(), 1.0);
}

TEST_F(LinksManager, EditsOfOnePropertyMergeWithinASecondOnly) {
    PropertyOwner& a = newOwner();
    PropertyUILink* link = intensityBox({&a});
    manager->applyValue(link, Variant(2.0f));
    // Times counted from the first edit: the second comes at 900 ms and merges. The third comes at
    // 1901 ms, which is 1001 ms after the second, and opens a new action.
    fakeNow() += 900;
    manager->applyValue(link, Variant(3.0f));
    ASSERT_EQ(host.stack.count(), 1);
    fakeNow() += 1001;
    manager->applyValue(link, Variant(4.0f));
    ASSERT_EQ(host.stack.count(), 2);
    host.stack.undo();
    // The first undo leads back to 3, the last value of the merged action. The second leads to 1,
    // because merging kept the old value of the first edit, so 2 is not a stop on the way.
    EXPECT_FLOAT_EQ(prop(a, "intensity")->getFloat(), 3.0f);
    host.stack.undo();
    EXPECT_FLOAT_EQ(prop(a, "intensity")->getFloat(), 1.0f);
}

// One row of the table below: a property, the means by which its edit may be kept out of the
// history, and the expected outcome.
struct ExclusionCase {
    const char* name;
    const char* property;
    // Puts the owner's whole property list into the manager's set of excluded lists, rather than
    // flagging a single link.
    bool excludeList;
    int linkFlags;
    // Also decides the expected modified mark, except for transient properties.
    bool recorded;
};

// The fixture chain already ends in a gtest Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Exclusions : public LinksManager, public ::testing::WithParamInterface<ExclusionCase> {};

TEST_P(Exclusions, DecideRecordModifiedMarkAndPush) {
    const ExclusionCase& c = GetParam();
    PropertyOwner& a = newOwner();
    Property* p = prop(a, c.property);
    if (c.excludeList) manager->undoExcludedLists.insert(&a.properties());
    // A template link with a bare QObject as its editor lets the same steps run for each property
    // in the table, whatever widget it would normally get.
    PropertyUILink t;
    t.kind = kLinkNoEditor;
    // The panel is the parent and deletes the object.
    t.editor = new QObject(panel.get());
    t.flags = c.linkFlags;
    PropertyUILink* link = manager->addLinkFromTemplate(t, p);
    manager->applyValue(link, Variant(5.0f));
    EXPECT_FLOAT_EQ(p->getFloat(), 5.0f);  // always written
    EXPECT_EQ(host.stack.count(), c.recorded ? 1 : 0);
    EXPECT_EQ(host.offered, c.recorded ? 1 : 0);
    // A transient property can be undone but is not marked as modified, so this condition is
    // narrower than c.recorded.
    const bool marks = c.recorded && !(p->description().flags & PropertyDescription::FlagTransient);
    EXPECT_EQ(p->isModified(), marks);
    flush();
}

// An exclusion affects the record and the mark, not the write: even the read-only row expects the
// value 5 afterwards. The name becomes part of the test's name, so it must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, Exclusions,
                         ::testing::Values(ExclusionCase{"Plain", "intensity", false, 0, true},
                                           ExclusionCase{"NeverMarked", "preview_scale", false, 0, true},
                                           ExclusionCase{"ReadOnly", "shown", false, 0, false},
                                           ExclusionCase{"ExcludedList", "intensity", true, 0, false},
                                           ExclusionCase{"NoUndoLink", "intensity", false, kLinkNoUndo,
                                                         false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinksManager, AQualityOptionEditSwitchesThePresetToCustomOnce) {
    nebx::RendererOptions options(descriptions);
    host.preset = 1;
    PropertyLayoutContext context(grid);
    PropertyUILink* gi = manager->addLink(context, options.enable_gi);
    PropertyUILink* other = manager->addLink(context, options.max_sec_intensity);
    flush();
    // This option is not one of the quality options, so the preset display stays untouched.
    manager->applyValue(other, Variant(50.0f));
    EXPECT_EQ(host.presetShows, 0);
    // A quality option no longer matches preset 1, so the host moves to 4, which the slider labels
    // "Custom".
    manager->applyValue(gi, Variant(false));
    EXPECT_EQ(host.preset, 4);
    EXPECT_EQ(host.presetShows, 1);
    EXPECT_EQ(host.slider.nameLabel()->text(), QString("Custom"));
    EXPECT_EQ(host.slider.slider()->value(), 4);
    // The preset is already custom, so nothing is shown again, even though the option is back at
    // its first value.
    manager->applyValue(gi, Variant(true));
    EXPECT_EQ(host.presetShows, 1);
    // The options are local to this body and go before the fixture's members, so the editors bound
    // to them have to go first.
    panel.reset();
}

TEST_F(LinksManager, ObservesAnOwnerOnceWhileItsPropertiesAreBound) {
    PropertyOwner& a = newOwner();
    PropertyLayoutContext context(grid);
    manager->addLink(context, prop(a, "intensity"));
    manager->addLink(context, prop(a, "samples"));
    // Bindings are counted per property, observation per owner: two bindings here, but one entry
    // among the owner's observers.
    EXPECT_EQ(manager->ownerBindingCount(&a), 2);
    // The count is read after compacting, here and below, so that observers which have gone are
    // not part of it.
    a.compactObservers();
    ASSERT_EQ(a.observerCount(), 1);
    EXPECT_EQ(a.observerAt(0), manager.get());

    // Releasing the list drops both bindings, and the last one to go ends the observation of the
    // owner.
    a.properties().release();
    EXPECT_EQ(manager->ownerBindingCount(&a), 0);
    EXPECT_EQ(manager->liveBindingCount(), 0);
    a.compactObservers();
    EXPECT_EQ(a.observerCount(), 0);
    flush();  // links without bindings hide their widgets and nothing else happens
}

TEST_F(LinksManager, DeletingALinksWidgetsReleasesIt) {
    PropertyOwner& a = newOwner();
    PropertyUILink* link = intensityBox({&a});
    EXPECT_EQ(manager->liveLinkCount(), 1);
    // The label alone does not carry the link; deleting the editor is what releases it.
    delete link->label;
    EXPECT_EQ(manager->liveLinkCount(), 1);
    delete link->editor;
    EXPECT_EQ(manager->liveLinkCount(), 0);
    EXPECT_EQ(manager->liveBindingCount(), 0);
    EXPECT_EQ(manager->ownerBindingCount(&a), 0);
    // With no binding left the change has no link to mark, so nothing becomes pending.
    prop(a, "intensity")->setValue(Variant(9.0f));
    EXPECT_EQ(manager->pendingLinkCount(), 0);
}

TEST_F(LinksManager, GroupsAttachAndDetachWholeLists) {
    PropertyOwner& a = newOwner();
    PropertyOwner& b = newOwner();
    PropertyUILinkGroup* group = manager->createLinkGroup();
    PropertyLayoutContext context(grid);
    // Links created with this context join the group, which is what lets attachList() find them.
    context.group = group;
    PropertyUILink* intensity = manager->addLink(context, prop(a, "intensity"));
    PropertyUILink* samples = manager->addLink(context, prop(a, "samples"));

    manager->attachList(&b.properties(), group);
    // Two links times two lists gives 4 bindings. Attaching the same list again below adds none.
    EXPECT_EQ(manager->liveBindingCount(), 4);
    manager->attachList(&b.properties(), group);
    EXPECT_EQ(manager->liveBindingCount(), 4);
    EXPECT_EQ(manager->ownerBindingCount(&b), 2);
    // Takes away b's two bindings and leaves a's.
    manager->detachList(&b.properties(), group);
    EXPECT_EQ(manager->liveBindingCount(), 2);
    EXPECT_EQ(manager->ownerBindingCount(&b), 0);
    manager->attachList(&b.properties(), group);
    EXPECT_EQ(manager->propertyBindingCount(prop(b, "intensity")), 1);
    EXPECT_EQ(manager->propertyBindingCount(prop(b, "samples")), 1);
    // The newest binding stands at the head of a link's chain, so after attaching again it is b's.
    // It also shows that a list's properties are matched to the link of the same kind, intensity
    // to intensity.
    EXPECT_EQ(intensity->bindings->property, prop(b, "intensity"));
    EXPECT_EQ(samples->bindings->property, prop(b, "samples"));
    PropertyUILinkGroup* kept = manager->createLinkGroup();
    EXPECT_EQ(manager->liveGroupCount(), 2);
    // The links outlive their group and are left with a null group pointer.
    manager->destroyLinkGroup(group);
    EXPECT_EQ(intensity->group, nullptr);
    EXPECT_EQ(manager->liveGroupCount(), 1);
    // A group the manager no longer holds is not freed twice; the one never destroyed goes
    // with the manager.
    manager->destroyLinkGroup(group);
    EXPECT_EQ(manager->liveGroupCount(), 1);
    EXPECT_NE(kept, nullptr);
}

TEST_F(LinksManager, AnUpdateEventForReleasedLinksDoesNothing) {
    PropertyOwner& a = newOwner();
    PropertyLayoutContext context(grid);
    PropertyUILink* link = manager->addLink(context, prop(a, "enabled"));
    // A new link is pending at once, so an update event is already on its way when the editor is
    // deleted below.
    EXPECT_EQ(manager->pendingLinkCount(), 1);
    delete link->editor;
    EXPECT_EQ(manager->pendingLinkCount(), 0);
    // Passed in directly: the manager accepts its own event type even with nothing pending, and
    // declines a foreign type and a null event.
    QEvent update(QEvent::Type(PropertyUILinksManager::kUpdateEvent));
    EXPECT_TRUE(manager->event(&update));
    QEvent other(QEvent::Type(QEvent::User + 7));
    EXPECT_FALSE(manager->event(&other));
    EXPECT_FALSE(manager->event(nullptr));
    // Delivers the event posted while the link still existed.
    flush();
}

// Another observer that changes the radius while the intensity's notices are still being
// delivered: each record keeps its own old value.
class CouplingObserver : public nebx::PropertyObserver {
public:
    void onPropertyChanged(Property& p) override {
        // The partner belongs to the same owner, so its change comes back to this method; the name
        // check ends the recursion there. A null partner switches the coupling off.
        if (std::string(p.description().name.c_str()) == "intensity" && partner)
            partner->setValue(Variant(int32_t(33)));
    }
    Property* partner = nullptr;
};

TEST_F(LinksManager, NestedChangesKeepTheirOwnOldValues) {
    PropertyOwner& a = newOwner();
    CouplingObserver coupling;
    coupling.partner = prop(a, "samples");
    a.addObserver(&coupling);  // before the manager, so it is told first
    PropertyUILink* link = intensityBox({&a});
    manager->applyValue(link, Variant(6.0f));
    EXPECT_EQ(prop(a, "samples")->getInt(), 33);
    ASSERT_EQ(host.stack.count(), 1);
    // One applied value gives two records: the intensity with old value 1, and the samples,
    // changed inside the notice, with old value 8.
    EXPECT_EQ(dynamic_cast<nebx::CorePropsChangeAction*>(host.stack.action(0))->changeCount(), 2);
    // Otherwise the undo's own write to the intensity would trigger the coupling again.
    coupling.partner = nullptr;
    host.stack.undo();
    EXPECT_FLOAT_EQ(prop(a, "intensity")->getFloat(), 1.0f);
    EXPECT_EQ(prop(a, "samples")->getInt(), 8);
    // The observer is local while the owner lives on in the fixture, so it must be unregistered
    // before it goes.
    a.removeObserver(&coupling);
}

// A list released while its change is being written leaves no record of its properties.
class ReleasingObserver : public nebx::PropertyObserver {
public:
    void onPropertyChanged(Property& p) override {
        if (other) {
            nebx::PropertyList* list = &other->properties();
            // Cleared before the release, so that further notices find null and the list is
            // released once.
            other = nullptr;
            list->release();
        }
        (void)p;
    }
    PropertyOwner* other = nullptr;
};

TEST_F(LinksManager, ARecordOfAReleasedListIsDropped) {
    PropertyOwner& a = newOwner();
    PropertyOwner& b = newOwner();
    ReleasingObserver releaser;
    PropertyUILink* link = intensityBox({&a, &b});
    // Registered after the manager, so the manager hears of a's change before b's list is
    // released.
    a.addObserver(&releaser);
    releaser.other = &b;
    // b's intensity is written first (newest binding first); a's write then releases b's list.
    manager->applyValue(link, Variant(7.0f));
    ASSERT_EQ(host.stack.count(), 1);
    auto* action = dynamic_cast<nebx::CorePropsChangeAction*>(host.stack.action(0));
    // b's record was taken first, but its list is gone by the end of the edit, so the action may
    // refer to a's property alone.
    for (int i = 0; i < action->changeCount(); ++i) EXPECT_EQ(action->change(i).property->owner(), &a);
    releaser.other = nullptr;
    host.stack.undo();
    EXPECT_FLOAT_EQ(prop(a, "intensity")->getFloat(), 1.0f);
    a.removeObserver(&releaser);
}

// Hiding a focused box whose typed text is not committed yet commits it during the update
// pass: the links that change then are updated by a further event, not lost.
TEST_F(LinksManager, WritesDuringAnUpdatePassAreNotLost) {
    PropertyOwner& a = newOwner();
    PropertyLayoutContext context(grid);
    context.flags = 0;
    PropertyUILink* edited = manager->addLink(context, prop(a, "intensity"));
    PropertyUILink t;
    t.kind = kLinkValueLabel;
    t.editor = new QLabel(panel.get());
    // A second view of the same property; it is the one that would miss the value committed in the
    // middle of the pass.
    PropertyUILink* shown = manager->addLinkFromTemplate(t, prop(a, "intensity"));
    panel->show();
    // The box can take the focus only in a shown and active window.
    QApplication::setActiveWindow(panel.get());
    flush();
    TamiroDoubleSpinBox* b = box(edited);
    // With tracking on, the digit would change the value at once and leave nothing to commit when
    // the box is hidden.
    b->setKeyboardTracking(false);
    b->setFocus();
    ASSERT_TRUE(b->hasFocus());
    b->textField()->selectAll();
    QTest::keyClicks(b, "7");
    EXPECT_FLOAT_EQ(prop(a, "intensity")->getFloat(), 1.0f);

    // The chain under test: the flush hides the disabled box, the box loses its focus and commits
    // 7, and that write marks links while the pass is still running.
    prop(a, "intensity")->setEnabled(false);
    flush();
    EXPECT_FLOAT_EQ(prop(a, "intensity")->getFloat(), 7.0f);
    EXPECT_GE(manager->pendingLinkCount(), 1);  // a further event is posted for them
    flush();
    EXPECT_EQ(qobject_cast<QLabel*>(shown->editor)->text(), QString("7.00 W"));
}

// Widgets may outlive the manager: their edits then reach nobody.
TEST_F(LinksManager, AWidgetOutlivingTheManagerIsHarmless) {
    PropertyOwner& a = newOwner();
    PropertyUILink* link = intensityBox({&a});
    TamiroDoubleSpinBox* b = box(link);
    // Asked by name, the manager answers with its observer base. The expected pointer is cast
    // first because that base may lie at another address than the whole object.
    EXPECT_EQ(manager->qt_metacast("nebx::PropertyObserver"),
              static_cast<nebx::PropertyObserver*>(manager.get()));
    // The box belongs to the panel and stays. The manager takes its observation of the owner
    // along, so the edit below neither writes the property nor records a step.
    manager.reset();
    a.compactObservers();
    EXPECT_EQ(a.observerCount(), 0);
    b->setValue(5.0);
    EXPECT_FLOAT_EQ(prop(a, "intensity")->getFloat(), 1.0f);
    EXPECT_EQ(host.stack.count(), 0);
}

}  // namespace
}  // namespace kestrix
