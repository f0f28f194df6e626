// The scatter editor on a real scatter object made through the scene: the tabs of each scattering
// mode (also after undo), the rows the object's change handlers show and hide, the shown units, the
// object lists on its four graph slots, the rows of exactly the key table's keys, missing keys,
// changes made through the scene's history, and the object deleted while it is shown.
#include "src/ui/editors/scatter_editor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <set>
#include <string>

#include "src/editing/core_props_change_action.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/scene/scatter_object.h"
#include "src/scene/scatter_property_descriptions.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/editors/testdata/scatter_editor_fixture.h"
#include "src/ui/widgets/separators.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"

namespace kestrix {
namespace {

using nebx::Variant;

// The helpers read the editor and owner set by the latest showEditor, so a test calls newEditor or
// showEditor before it uses them.
class ScatterEditorTest : public ::testing::Test {
protected:
    // The editor of the scene's scatter object.
    TamiroMorvekScatterWidget& newEditor() { return showEditor(scene.scatter()); }
    // The editor of another owner of scatter properties, whose lists are the scatter object's.
    TamiroMorvekScatterWidget& showEditor(nebx::PropertyOwner* shown) {
        // The old editor is destroyed first. Assignment alone would build the new one while the
        // old one was still registered, and both would share the host for a moment.
        editor.reset();
        owner = shown;
        editor = std::make_unique<TamiroMorvekScatterWidget>(nullptr, host, owner, scene.scatterId, *scene);
        flush();
        return *editor;
    }
    // Row updates are posted to the links manager as events. This delivers just those, at once and
    // without an event loop. The editor's tabs and separators switch directly in onPropertyChanged
    // and do not wait for it.
    void flush() { QCoreApplication::sendPostedEvents(&host.links, PropertyUILinksManager::kUpdateEvent); }
    // The tool tips of the visible tabs (their texts are empty).
    QStringList visibleTabs() const {
        // Collected in tab order. The three mode pages follow the common page and one of them is
        // shown at a time, so entry 1 names the page of the current mode.
        QStringList tips;
        for (int i = 0; i < editor->tabWidget()->count(); ++i)
            if (editor->tabWidget()->isTabVisible(i)) tips << editor->tabWidget()->tabToolTip(i);
        return tips;
    }
    // A row is shown when its editor is not hidden (the editor is never shown on screen here).
    bool rowShown(const char* key) const {
        // False covers a hidden editor as well as a key without a row; linkOf tells the two apart.
        // isVisible would not do here, as it also needs the window to be shown.
        PropertyUILink* link = editor->linkOf(key);
        auto* w = link ? qobject_cast<QWidget*>(link->editor) : nullptr;
        return w && !w->isHidden();
    }
    template <class T>
    T* editorOf(const char* key) const {
        // Null means either no row for the key or an editor of another type, so a test that
        // asserts the result checks the kind of editor too.
        PropertyUILink* link = editor->linkOf(key);
        return link ? dynamic_cast<T*>(link->editor) : nullptr;
    }
    nebx::Property* prop(const char* key) const { return owner->properties().findProperty(key); }
    void set(const char* key, const Variant& v) {
        // Writes to the property itself and not through the row's editor. The key must exist,
        // since the result of prop is used without a test.
        prop(key)->setValue(v);
        flush();
    }

    testing::SceneWithObjects scene{3};
    testing::ScatterEditorTestHost host;
    nebx::PropertyOwner* owner = nullptr;
    // Declared last and so destroyed first, while the scene and the host it refers to still exist.
    std::unique_ptr<TamiroMorvekScatterWidget> editor;
};

TEST_F(ScatterEditorTest, EachScatteringModeShowsItsTabs) {
    const QStringList common = {"Common settings", "Translate", "Rotation", "Scale", "Areas"};
    struct Case {
        int32_t mode;
        const char* page;
        int index;  // the combo box's current index: -1 shows the placeholder
    };
    for (const Case& c :
         {Case{66, "Surface scattering", 0}, Case{67, "Volume scattering", 1}, Case{68, "Spline", -1}}) {
        // The object keeps its mode between rounds. The second editor is therefore built with 66
        // and then switched to 67, so the construction and the change are both exercised.
        newEditor();
        set("common.scatteringSelection", Variant(c.mode));
        QStringList expected = common;
        // The mode's page comes right after the common page: for 67 the list reads "Common
        // settings", "Volume scattering", "Translate" and so on.
        expected.insert(1, c.page);
        EXPECT_EQ(visibleTabs(), expected) << c.mode;
        auto* box = editorOf<QComboBox>("common.scatteringSelection");
        ASSERT_TRUE(box);
        EXPECT_EQ(box->currentIndex(), c.index) << c.mode;
        // The box offers no entry for mode 68, so it has no current item and shows its placeholder
        // instead.
        if (c.index < 0) {
            EXPECT_EQ(box->placeholderText(), mixedValueText);
        }
    }
    // The spline tab is the one with a text; the surface tab has an icon and leaves its text
    // empty.
    EXPECT_EQ(editor->tabWidget()->tabText(editor->splineTab()), QString("Spline scattering"));
    EXPECT_TRUE(editor->tabWidget()->tabText(editor->surfaceTab()).isEmpty());
}

TEST_F(ScatterEditorTest, AModeChosenInTheBoxIsOneStepAndTheTabsFollowItsUndo) {
    newEditor();
    auto* box = editorOf<QComboBox>("common.scatteringSelection");
    ASSERT_TRUE(box);
    // Two entries for three modes: the spline mode can be held by the object but not chosen here.
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QString("2D"));
    EXPECT_EQ(box->itemText(1), QString("3D"));
    // Emptied so that the mark tested below can only come from the change made in the box.
    scene->scatterToRegenerate().clear();
    box->setCurrentIndex(1);
    EXPECT_EQ(prop("common.scatteringSelection")->getInt(), 67);
    EXPECT_TRUE(scene.scatterMarkedForRegeneration());
    // Tested without a flush, because the tabs are switched while the property reports its change.
    EXPECT_TRUE(editor->tabWidget()->isTabVisible(editor->volumeTab()));
    EXPECT_FALSE(editor->tabWidget()->isTabVisible(editor->surfaceTab()));
    // One choice in the box has to make exactly one undo step, or the single undo below would not
    // bring the old mode back.
    ASSERT_EQ(host.stack.count(), 1);
    host.stack.undo();
    // The tabs have switched by now; the flush is for the box, whose index follows through a
    // posted row update.
    flush();
    EXPECT_TRUE(editor->tabWidget()->isTabVisible(editor->surfaceTab()));
    EXPECT_FALSE(editor->tabWidget()->isTabVisible(editor->volumeTab()));
    EXPECT_EQ(box->currentIndex(), 0);
    host.stack.redo();
    EXPECT_TRUE(editor->tabWidget()->isTabVisible(editor->volumeTab()));
}

TEST_F(ScatterEditorTest, ANewObjectShowsItsDefaults) {
    newEditor();
    auto* limit = editorOf<TamiroIntSliderSpinner>("common.instanceCountLimit");
    auto* seed = editorOf<TamiroIntSliderSpinner>("common.seed");
    // The pointers are used right below, so a missing row or another editor type has to stop the
    // test here.
    ASSERT_TRUE(limit && seed);
    EXPECT_EQ(limit->spinBox->value(), 1000000);
    EXPECT_EQ(seed->spinBox->value(), 1);
    EXPECT_EQ(editorOf<QComboBox>("common.scatteringSelection")->currentText(), QString("2D"));
    // Entry 0 is the common page, so entry 1 is the page of the default mode.
    EXPECT_EQ(visibleTabs()[1], QString("Surface scattering"));
    // Rotation: 360 in the z row of "Max", 0 elsewhere.
    for (const char* key :
         {"transforms.rotation.from.x", "transforms.rotation.from.y", "transforms.rotation.from.z",
          "transforms.rotation.to.x", "transforms.rotation.to.y"})
        EXPECT_NEAR(editorOf<TamiroDoubleSliderSpinner>(key)->spinBox->value(), 0, 1e-3) << key;
    auto* maxZ = editorOf<TamiroDoubleSliderSpinner>("transforms.rotation.to.z");
    EXPECT_NEAR(maxZ->spinBox->value(), 360, 1e-3);
    EXPECT_EQ(maxZ->spinBox->suffix(), QString(" \u00b0"));
    // Scale: 1, uniform, so only the x pair and the x step axis.
    EXPECT_NEAR(editorOf<TamiroDoubleSliderSpinner>("transforms.scale.from.x")->spinBox->value(), 1, 1e-6);
    EXPECT_TRUE(editorOf<QCheckBox>("transforms.scale.uniform")->isChecked());
    for (const char* key :
         {"transforms.scale.from.x", "transforms.scale.to.x", "transforms.scale.stepAxes.x"})
        EXPECT_TRUE(rowShown(key)) << key;
    for (const char* key : {"transforms.scale.from.y", "transforms.scale.to.z", "transforms.scale.stepAxes.y",
                            "transforms.scale.stepAxes.z"})
        EXPECT_FALSE(rowShown(key)) << key;
    // Translation rows slide between -500 and 500.
    for (const char* key : {"transforms.translation.from.x", "transforms.translation.to.z"}) {
        auto* row = editorOf<TamiroDoubleSliderSpinner>(key);
        ASSERT_TRUE(row) << key;
        // These are the ends of the slider. The spin box may accept more, as the strictness row
        // shows in a later test.
        EXPECT_DOUBLE_EQ(row->slider->minimum(), -500);
        EXPECT_DOUBLE_EQ(row->slider->maximum(), 500);
    }
}

TEST_F(ScatterEditorTest, UniformScaleHidesTheSeparatorsAndTheYAndZRows) {
    newEditor();
    ASSERT_TRUE(editor->scaleSeparatorY() && editor->scaleSeparatorZ());
    // Nothing has changed since construction, so this tests the call of updateScaleSeparators at
    // the end of the constructor.
    EXPECT_TRUE(editor->scaleSeparatorY()->isHidden());
    EXPECT_TRUE(editor->scaleSeparatorZ()->isHidden());
    // A click goes through the row's binding and so makes an undo step, which the undo below takes
    // back.
    editorOf<QCheckBox>("transforms.scale.uniform")->click();
    flush();
    EXPECT_FALSE(prop("transforms.scale.uniform")->getBool());
    // The editor itself switches the separators, while the y and z rows follow the object's own
    // change handlers. Both have to agree, or lines would remain without rows.
    EXPECT_FALSE(editor->scaleSeparatorY()->isHidden());
    EXPECT_FALSE(editor->scaleSeparatorZ()->isHidden());
    for (const char* key :
         {"transforms.scale.from.y", "transforms.scale.to.y", "transforms.scale.from.z",
          "transforms.scale.to.z", "transforms.scale.stepAxes.y", "transforms.scale.stepAxes.z"})
        EXPECT_TRUE(rowShown(key)) << key;
    host.stack.undo();
    flush();
    EXPECT_TRUE(editor->scaleSeparatorY()->isHidden());
    EXPECT_FALSE(rowShown("transforms.scale.to.z"));
}

TEST_F(ScatterEditorTest, TheDistributionModeSwitchesItsRows) {
    newEditor();
    const char* const random[] = {"surfaceScattering.randomScattering.instanceCount",
                                  "surfaceScattering.randomScattering.useDensity"};
    const char* const uv[] = {
        "surfaceScattering.uvScattering.pattern",  "surfaceScattering.uvScattering.planarMapping",
        "surfaceScattering.uvScattering.uvLock",   "surfaceScattering.uvScattering.spacing.u",
        "surfaceScattering.uvScattering.jitter.u", "surfaceScattering.uvScattering.offset.u"};
    // These rows need two things: the second distribution mode and a click on uvLock, which starts
    // in the state that hides them.
    const char* const v[] = {"surfaceScattering.uvScattering.spacing.v",
                             "surfaceScattering.uvScattering.jitter.v",
                             "surfaceScattering.uvScattering.offset.v"};
    // Depends on two settings, the distribution mode and useDensity, and is therefore tested apart
    // from the other random rows.
    const char* const area = "surfaceScattering.randomScattering.edgeSize";
    for (const char* key : random) EXPECT_TRUE(rowShown(key)) << key;
    for (const char* key : uv) EXPECT_FALSE(rowShown(key)) << key;
    EXPECT_FALSE(rowShown(area));
    editorOf<QCheckBox>("surfaceScattering.randomScattering.useDensity")->click();
    flush();
    EXPECT_TRUE(rowShown(area));

    editorOf<QComboBox>("surfaceScattering.mode")->setCurrentIndex(1);  // "Uv"
    flush();
    for (const char* key : random) EXPECT_FALSE(rowShown(key)) << key;
    // useDensity is still switched on from the click above, so here the mode alone hides the row.
    EXPECT_FALSE(rowShown(area));
    for (const char* key : uv) EXPECT_TRUE(rowShown(key)) << key;
    for (const char* key : v) EXPECT_FALSE(rowShown(key)) << key;
    editorOf<QCheckBox>("surfaceScattering.uvScattering.uvLock")->click();
    flush();
    for (const char* key : v) EXPECT_TRUE(rowShown(key)) << key;
    // Its label, with the mark of a modified value.
    EXPECT_TRUE(editorOf<QCheckBox>("surfaceScattering.uvScattering.uvLock")
                    ->text()
                    .startsWith(QString("Uniform spacing, jitter, offset")))
        << editorOf<QCheckBox>("surfaceScattering.uvScattering.uvLock")->text().toStdString();
}

TEST_F(ScatterEditorTest, PercentAndAngleRowsShowShownUnitsAndStoreFractions) {
    newEditor();
    const char* strictnessKey = "common.collisionDetection.strictness";
    EXPECT_FALSE(rowShown(strictnessKey));  // while collisions are not avoided
    editorOf<QCheckBox>("common.collisionDetection.avoidCollisions")->click();
    flush();
    ASSERT_TRUE(rowShown(strictnessKey));
    auto* strictness = editorOf<TamiroDoubleSliderSpinner>(strictnessKey);
    ASSERT_TRUE(strictness);
    // The row shows percent and the property holds the fraction, so 100 stands for a stored 1.0.
    EXPECT_NEAR(strictness->spinBox->value(), 100, 1e-6);
    EXPECT_DOUBLE_EQ(strictness->slider->minimum(), 1);
    EXPECT_DOUBLE_EQ(strictness->slider->maximum(), 200);
    // Selects the old text, so the typed digits replace it instead of being added to it.
    strictness->spinBox->selectAll();
    // 250 lies above the slider's maximum of 200, yet the spin box takes it. Return commits the
    // text, and 250 / 100 is stored as 2.5.
    QTest::keyClicks(strictness->spinBox, QStringLiteral("250"));
    QTest::keyClick(strictness->spinBox, Qt::Key_Return);
    EXPECT_NEAR(prop(strictnessKey)->getFloat(), 2.5f, 1e-6f);

    set("surfaceScattering.mode", Variant(int32_t(27)));
    EXPECT_NEAR(
        editorOf<TamiroDoubleSliderSpinner>("surfaceScattering.uvScattering.spacing.u")->spinBox->value(), 10,
        1e-6);
    EXPECT_NEAR(
        editorOf<TamiroDoubleSliderSpinner>("surfaceScattering.uvScattering.offset.u")->spinBox->value(), 50,
        1e-6);
    auto* minSlope =
        editorOf<TamiroDoubleSliderSpinner>("surfaceScattering.slopeLimitation.upToNormalAngleFrom");
    auto* maxSlope =
        editorOf<TamiroDoubleSliderSpinner>("surfaceScattering.slopeLimitation.upToNormalAngleTo");
    // Both rows are used through their pointers from here on, so a missing one ends the test.
    ASSERT_TRUE(minSlope && maxSlope);
    EXPECT_NEAR(minSlope->spinBox->value(), 0, 1e-3);
    EXPECT_NEAR(maxSlope->spinBox->value(), 180, 1e-3);
    EXPECT_EQ(minSlope->spinBox->suffix(), QString(" \u00b0"));
    EXPECT_EQ(maxSlope->spinBox->suffix(), QString(" \u00b0"));
}

TEST_F(ScatterEditorTest, TheFourListsEditTheObjectsSlots) {
    newEditor();
    const char* const slotNames[] = {"targets", "models", "area_inc", "area_exc"};
    const char* const titles[] = {"Distribute-on target objects", "Instanced model objects", "Include",
                                  "Exclude"};
    for (int i = 0; i < 4; ++i) {
        TamiroObjectListWidget* list = editor->objectList(i);
        ASSERT_TRUE(list) << i;
        EXPECT_EQ(list->slotName(), QByteArray(slotNames[i]));
        // The lists work on the scatter object's index, which is the node that owns the four
        // slots.
        EXPECT_EQ(list->slotOwner(), scene.scatterId);
        EXPECT_EQ(list->titleLabel()->text(), QString(titles[i]));
    }
    // Starts a pick, so that destroying the editor at the end has one to finish.
    editor->objectList(1)->pickButton()->click();
    editor->objectList(1)->addObject(2, false);
    // The list refreshes through a posted event of its own, which flush does not deliver because
    // it addresses the links manager only.
    QCoreApplication::sendPostedEvents(editor->objectList(1), TamiroObjectListWidget::kRefreshEvent);
    EXPECT_EQ(editor->objectList(1)->list()->count(), 1);
    // The slots are separate: an object added to "models" must not turn up in "targets".
    EXPECT_EQ(editor->objectList(0)->list()->count(), 0);
    // The graph is asked as well, since the count above only tells what the list displays. The
    // connection runs from object 2 to the scatter object's "models" slot.
    EXPECT_TRUE(scene->graph().isConnected(
        nebx::Graph::SlotSpec{{nebx::Graph::kMovable, 2}, nullptr},
        nebx::Graph::SlotSpec{{nebx::Graph::kMovable, scene.scatterId}, "models"}));
    // The editor going ends picking.
    editor.reset();
    EXPECT_EQ(host.pickTarget, nullptr);
}

TEST_F(ScatterEditorTest, KeysTheObjectLacksLeaveTheirRowsOut) {
    // A local, so it is destroyed before the fixture's editor. The editor outlives the object it
    // shows and relies on onPropertiesReleased having cleared its pointer by then.
    testing::PartialScatterOwner partial(scene.descriptions.manager());
    showEditor(&partial);
    for (const std::string& key : testing::partialScatterOmissions())
        EXPECT_FALSE(editor->linkOf(key.c_str())) << key;
    // A key the owner does have still gets its row, so the omissions above are not the result of
    // an editor without rows.
    EXPECT_TRUE(editor->linkOf("common.instanceCountLimit"));
    // Without the uniform key the separators stay as built.
    EXPECT_FALSE(editor->scaleSeparatorY()->isHidden());
    // An empty spline page is still the page of mode 68.
    set("common.scatteringSelection", Variant(int32_t(68)));
    // The page was added without rows and its index kept, so the mode can still show it.
    EXPECT_TRUE(editor->tabWidget()->isTabVisible(editor->splineTab()));
}

TEST_F(ScatterEditorTest, TheObjectGoingWhileShownTakesTheEditorOffItsObservers) {
    newEditor();
    nebx::MorvekScatterEx* scatter = scene.scatter();
    ASSERT_TRUE(editor->isObserving());
    bool observed = false;
    // The observer list holds PropertyObserver pointers, so the editor is compared through that
    // base, whose address need not be the widget's own.
    for (int32_t i = 0; i < scatter->observerCount(); ++i)
        observed |= scatter->observerAt(i) == static_cast<nebx::PropertyObserver*>(editor.get());
    ASSERT_TRUE(observed);
    // Shows that there are bindings to lose; otherwise the zero expected after the deletion would
    // prove nothing.
    ASSERT_GT(host.links.liveBindingCount(), 0);
    // A change whose row update is still pending when the object goes.
    prop("common.seed")->setValue(Variant(int32_t(7)));
    TsUtils::Table<int32_t> deleted;
    scene->deleteObjects(scene.scatterId, true, deleted);
    ASSERT_EQ(scene.scatter(), nullptr);
    EXPECT_FALSE(editor->isObserving());
    // Tested before the flush: the bindings have to be gone by the time the pending update is
    // delivered.
    EXPECT_EQ(host.links.liveBindingCount(), 0);
    // Delivers the update of the seed row after its property has gone; it must not reach the freed
    // object.
    flush();
    editor->updateScatterTabs();  // reads nothing of the object
    editor->updateScaleSeparators();
    // The lists still answer for the slots of the id; linking a box into it reaches nothing freed.
    scene->graph().connect(nebx::Graph::SlotSpec{{nebx::Graph::kMovable, 1}, nullptr},
                           nebx::Graph::SlotSpec{{nebx::Graph::kMovable, scene.scatterId}, "targets"},
                           uint8_t(0));
    QCoreApplication::sendPostedEvents(editor->objectList(0), TamiroObjectListWidget::kRefreshEvent);
    // m_scatter is null by now, so the destructor skips removeObserver.
    editor.reset();
    EXPECT_EQ(host.pickTarget, nullptr);
}

// A change made through the scene's history, not through the editor's rows: the editor follows
// it and its undo, and the object is marked for regeneration each time.
TEST_F(ScatterEditorTest, AChangeMadeThroughTheHistoryShowsAndItsUndoToo) {
    newEditor();
    nebx::Property* mode = prop("common.scatteringSelection");
    nebx::Property* uniform = prop("transforms.scale.uniform");
    ASSERT_TRUE(mode && uniform);
    auto* change = new nebx::CorePropsChangeAction(nullptr);
    // Each entry holds the modified flag, the old value and the new one. Two entries in one action
    // let a single undo put back both the mode and the uniform flag.
    change->addChange(mode, mode->isModified(), mode->value(), Variant(int32_t(kScatterVolume)));
    change->addChange(uniform, uniform->isModified(), uniform->value(), Variant(false));
    change->updateText();
    scene->scatterToRegenerate().clear();
    // Applies the values to the object directly; the editor learns of them only as an observer.
    change->redo();
    host.pushUndoAction(change);
    flush();
    EXPECT_TRUE(scene.scatterMarkedForRegeneration());
    EXPECT_EQ(visibleTabs()[1], QString("Volume scattering"));
    EXPECT_EQ(editorOf<QComboBox>("common.scatteringSelection")->currentIndex(), 1);
    EXPECT_FALSE(editorOf<QCheckBox>("transforms.scale.uniform")->isChecked());
    EXPECT_FALSE(editor->scaleSeparatorY()->isHidden());
    EXPECT_TRUE(rowShown("transforms.scale.to.z"));

    // Emptied again, so that the second mark can only come from the undo and not from the change
    // before it.
    scene->scatterToRegenerate().clear();
    host.stack.undo();
    // The box and the check box are updated by posted events, so they are read only after this.
    flush();
    EXPECT_TRUE(scene.scatterMarkedForRegeneration());
    EXPECT_EQ(mode->getInt(), kScatterSurface);
    EXPECT_EQ(visibleTabs()[1], QString("Surface scattering"));
    EXPECT_EQ(editorOf<QComboBox>("common.scatteringSelection")->currentIndex(), 0);
    EXPECT_TRUE(editorOf<QCheckBox>("transforms.scale.uniform")->isChecked());
    EXPECT_TRUE(editor->scaleSeparatorY()->isHidden());
    EXPECT_FALSE(rowShown("transforms.scale.to.z"));
}

// The rows are those of the key table, whatever else the object holds ("enabled", the display
// and map settings).
TEST_F(ScatterEditorTest, TheRowsAreTheKeyTablesKeysAndNoOthers) {
    newEditor();
    std::set<std::string> table;
    for (const testing::ScatterKey& k : testing::scatterKeys()) table.insert(k.key);
    // A set drops duplicates, so the size also shows that the table names 65 different keys.
    ASSERT_EQ(table.size(), 65u);
    ASSERT_EQ(scene.scatter()->properties().count(), nebx::kScatterPropertyCount);
    int32_t listed = 0;
    // Tests both directions for the object's properties: a key in the table must have a row, and a
    // key outside it must have none.
    for (nebx::Property* p : scene.scatter()->properties()) {
        const std::string key = p->description().name.c_str();
        const bool inTable = table.count(key) > 0;
        // The bool adds 1 for a key of the table and 0 for another.
        listed += inTable;
        EXPECT_EQ(editor->linkOf(key.c_str()) != nullptr, inTable) << key;
    }
    // The loop sees only keys the object holds, so a table key missing from the object would pass
    // unnoticed. Reaching 65 shows that the object has them all.
    EXPECT_EQ(listed, 65);
}

TEST_F(ScatterEditorTest, TheMetaObjectAnswersForBothBases) {
    newEditor();
    // qt_metacast returns an untyped pointer, so the comparison holds only if the address was
    // already adjusted to the base asked for.
    EXPECT_EQ(editor->qt_metacast("nebx::PropertyObserver"),
              static_cast<nebx::PropertyObserver*>(editor.get()));
    EXPECT_EQ(editor->qt_metacast("TamiroTabbedInterface"),
              static_cast<TamiroTabbedInterface*>(editor.get()));
    // Goes through the Q_INTERFACES entry of the class, and the call on the result shows that the
    // interface reaches the same tab widget.
    EXPECT_EQ(qobject_cast<TamiroTabbedInterface*>(editor.get())->tabWidget(), editor->tabWidget());
}

TEST_F(ScatterEditorTest, TheSplinePageHoldsTheSplineKeysInTheListsOrder) {
    newEditor();
    for (const char* key : {"splineScattering.spacing", "splineScattering.jitter", "splineScattering.offset",
                            "splineScattering.followAmount"})
        EXPECT_TRUE(editor->linkOf(key)) << key;
    // A link only shows that the row exists. Looking the editor up among the page's descendants
    // shows that it was placed on the spline page.
    QWidget* page = editor->tabWidget()->widget(editor->splineTab());
    EXPECT_TRUE(
        page->isAncestorOf(qobject_cast<QWidget*>(editor->linkOf("splineScattering.jitter")->editor)));
}

}  // namespace
}  // namespace kestrix
