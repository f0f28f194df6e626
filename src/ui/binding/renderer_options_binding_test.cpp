// Both directions on the real renderer options: a page of every option built by the binding,
// edited with keys and the mouse and applied into the frame parameters; changed from outside
// (directly, by undo, by a loaded scene-changes document) and shown after the deferred update.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include "Data/records/frame_params.h"
#include "src/editing/core_props_change_action.h"
#include "src/properties/renderer_options.h"
#include "src/ui/binding/binding_fixture_test.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {
namespace {

using nebx::Property;
using nebx::Variant;

// The five parameter blocks that one apply() fills together. They do not follow the options by
// themselves, so a test applies again after its edit.
struct Blocks {
    void apply(const nebx::RendererOptions& o) { o.apply(frame, exposure, ao, debug, resampling); }
    nebx::FrameConstants frame{};
    nebx::ExposureBlock exposure{};
    nebx::AmbientOcclusionBlock ao{};
    nebx::DebugBlock debug{};
    nebx::ResamplingParams resampling{};
};

// Sends the event straight to the widget and returns when it has been handled. `held` is the
// button state after the event, which is why a release passes NoButton.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

class OptionsPage : public testing::BindingTest {
protected:
    OptionsPage() : options(descriptions) {
        PropertyLayoutContext context(grid);
        // The context is shared by the whole loop, since it carries the row counter on from one
        // link to the next.
        for (Property* p : *options.list) links.push_back(manager->addLink(context, p));
        flush();
        // The height grows with the number of rows, so that the editors are not squeezed.
        panel->resize(420, 200 + 30 * context.row);
        panel->show();
        // Lets the layout run; before that the sliders have no real width to drag along.
        QCoreApplication::processEvents();
    }
    // The options are a member of this class and would be destroyed before the base's panel, so
    // the editors bound to them are deleted first.
    ~OptionsPage() override { panel.reset(); }

    // Looks at the head binding alone, which is enough while a link here has a single property.
    // Gives null when no link is bound to it.
    PropertyUILink* linkOf(Property* p) {
        for (PropertyUILink* l : links)
            if (l->bindings && l->bindings->property == p) return l;
        return nullptr;
    }
    template <typename W>
    W* editorOf(Property* p) {
        // Null stands for a missing link as well as for an editor of another type, so callers
        // check the result before using it.
        PropertyUILink* l = linkOf(p);
        return l ? dynamic_cast<W*>(l->editor) : nullptr;
    }

    nebx::RendererOptions options;
    std::vector<PropertyUILink*> links;
    Blocks blocks;
};

TEST_F(OptionsPage, EveryOptionGetsARowOfItsKind) {
    ASSERT_EQ(int(links.size()), nebx::kRendererOptionCount);
    // Indexed directly by the link's kind, so kinds must stay below 16.
    int kinds[16] = {};
    for (PropertyUILink* l : links) ++kinds[l->kind];
    EXPECT_GT(kinds[kLinkCheckBox], 0);
    EXPECT_GT(kinds[kLinkDoubleSliderSpinner], 0);
    EXPECT_GT(kinds[kLinkIntSliderSpinner], 0);
    EXPECT_GT(kinds[kLinkComboBox], 0);
    EXPECT_GT(kinds[kLinkColorButton], 0);
    EXPECT_GT(kinds[kLinkValueLabel], 0);  // the read-only error texts
    // The options share one owner, so its binding count equals the number of options.
    EXPECT_EQ(manager->ownerBindingCount(&options.ownerPart), nebx::kRendererOptionCount);
    // Building the page and showing the first values is not an edit and leaves no step.
    EXPECT_EQ(host.stack.count(), 0);
}

TEST_F(OptionsPage, TypedCountReachesTheFrameParameters) {
    auto* spinner = editorOf<TamiroIntSliderSpinner>(options.num_gi_bounces);
    ASSERT_TRUE(spinner);
    spinner->spinBox->textField()->selectAll();
    QTest::keyClicks(spinner->spinBox, "3");
    QTest::keyClick(spinner->spinBox, Qt::Key_Return);
    EXPECT_EQ(options.num_gi_bounces->getInt(), 3);
    // The two halves of the editor follow each other at once, without waiting for the update
    // event.
    EXPECT_EQ(spinner->slider->value(), 3);
    blocks.apply(options);
    EXPECT_EQ(blocks.frame.numGiBounces, 3);
    EXPECT_EQ(host.stack.count(), 1);
}

TEST_F(OptionsPage, DraggedSliderReachesTheFrameParameters) {
    auto* spinner = editorOf<TamiroDoubleSliderSpinner>(options.max_sec_intensity);
    ASSERT_TRUE(spinner);
    TamiroDoubleSlider* slider = spinner->slider;
    // A page that was not laid out would make the moves below too short to mean anything.
    ASSERT_GT(slider->trackLength(), 20);
    const QPoint from = slider->handleCenter();
    mouse(slider, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Two moves, a quarter and then half of the track, so that the drag consists of several value
    // changes.
    mouse(slider, QEvent::MouseMove, from + QPoint(slider->trackLength() / 4, 0), Qt::LeftButton);
    mouse(slider, QEvent::MouseMove, from + QPoint(slider->trackLength() / 2, 0), Qt::LeftButton);
    mouse(slider, QEvent::MouseButtonRelease, from + QPoint(slider->trackLength() / 2, 0), Qt::NoButton);
    const float v = options.max_sec_intensity->getFloat();
    // The drag starts at 200. Where it ends depends on the track's width in pixels, so just a
    // lower bound is checked.
    EXPECT_GT(v, 250.0f);
    EXPECT_NEAR(spinner->spinBox->value(), double(v), 1e-3);
    blocks.apply(options);
    EXPECT_NEAR(blocks.frame.maxSecIntensity, v, 1e-4);
    EXPECT_EQ(host.stack.count(), 1);  // the drag is one step
    host.stack.undo();
    EXPECT_FLOAT_EQ(options.max_sec_intensity->getFloat(), 200.0f);
}

TEST_F(OptionsPage, ClickedCheckBoxReachesTheFrameParameters) {
    auto* box = editorOf<QCheckBox>(options.enable_gi);
    ASSERT_TRUE(box);
    // On the indicator: a row's box is wider than its short text.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
    EXPECT_FALSE(options.enable_gi->getBool());
    blocks.apply(options);
    EXPECT_EQ(blocks.frame.enableGi, 0);
}

TEST_F(OptionsPage, ChosenComboItemReachesTheFrameParameters) {
    auto* box = editorOf<QComboBox>(options.enable_refl_caustics);
    ASSERT_TRUE(box);
    box->setFocus();
    // One step down from the default ends at 2. Item index and option value agree here, as the
    // value 0 elsewhere in this suite shows index 0.
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(options.enable_refl_caustics->getInt(), 2);
    blocks.apply(options);
    EXPECT_EQ(blocks.frame.enableReflCaustics, 2);
}

TEST_F(OptionsPage, SetColourReachesTheFrameParameters) {
    auto* button = editorOf<TamiroColorButton>(options.env_color);
    ASSERT_TRUE(button);
    button->setColor(QColor::fromRgbF(0.25, 0.5, 0.75));
    // A tolerance is needed because QColor stores its channels as integers.
    EXPECT_NEAR(options.env_color->getFloats()[1], 0.5f, 1e-3);
    blocks.apply(options);
    EXPECT_NEAR(blocks.frame.envColor[2], 0.75f, 1e-3);
    // The option sets three components; apply() is expected to fill the fourth with 1.
    EXPECT_FLOAT_EQ(blocks.frame.envColor[3], 1.0f);
}

// Changes from outside the page show after the update event, adding no step and no mark.
TEST_F(OptionsPage, ChangesFromOutsideShowAfterTheUpdate) {
    auto* gi = editorOf<QCheckBox>(options.enable_gi);
    auto* bounces = editorOf<TamiroIntSliderSpinner>(options.num_gi_bounces);
    auto* caustics = editorOf<QComboBox>(options.enable_refl_caustics);
    // Set on the property itself, not through applyValue(), so the change passes by the undo
    // history.
    options.enable_gi->setValue(Variant(false));
    options.num_gi_bounces->setValue(Variant(int32_t(4)));
    EXPECT_EQ(gi->checkState(), Qt::Checked);  // deferred
    flush();
    EXPECT_EQ(gi->checkState(), Qt::Unchecked);
    EXPECT_EQ(bounces->spinBox->value(), 4);
    EXPECT_EQ(bounces->slider->value(), 4);

    rapidjson::Document doc;
    // Two options are named here; enable_gi is not in the document and keeps the value set above.
    doc.Parse(R"({"enable_refl_caustics": 0, "num_gi_bounces": 1})");
    options.list->loadFromJson(doc);
    flush();
    EXPECT_EQ(caustics->currentIndex(), 0);
    EXPECT_EQ(bounces->spinBox->value(), 1);
    EXPECT_EQ(host.stack.count(), 0);
    EXPECT_FALSE(options.enable_gi->isModified());
}

TEST_F(OptionsPage, AnUndoShowsTheOldValue) {
    auto* bounces = editorOf<TamiroIntSliderSpinner>(options.num_gi_bounces);
    manager->applyValue(linkOf(options.num_gi_bounces), Variant(int32_t(3)));
    ASSERT_EQ(host.stack.count(), 1);
    host.stack.undo();
    flush();
    // Back to 2, the value before the edit, and the modified mark is withdrawn with it.
    EXPECT_EQ(bounces->spinBox->value(), 2);
    EXPECT_FALSE(options.num_gi_bounces->isModified());
}

// A value beyond the editor's range is shown clamped and never written back.
TEST_F(OptionsPage, AValueBeyondTheRangeIsShownClampedOnly) {
    auto* bounces = editorOf<TamiroIntSliderSpinner>(options.num_gi_bounces);
    options.num_gi_bounces->setValue(Variant(int32_t(40)));
    // Clamping changes the number in the box from 40 to 4. If that counted as an edit, the
    // property would silently become 4 and a step would be recorded.
    flush();
    EXPECT_EQ(bounces->spinBox->value(), 4);
    EXPECT_EQ(options.num_gi_bounces->getInt(), 40);
    EXPECT_EQ(host.stack.count(), 0);
    // The same rule for a colour: components above 1 cannot be shown by the button but stay in the
    // property.
    options.env_color->setValue(Variant::color(3.0f, 2.0f, 0.5f));
    flush();
    EXPECT_FLOAT_EQ(options.env_color->getFloats()[0], 3.0f);
    EXPECT_EQ(host.stack.count(), 0);
}

// The dependency rules disable options: their rows hide.
TEST_F(OptionsPage, ADisabledOptionHidesItsRow) {
    PropertyUILink* intensity = linkOf(options.max_sec_intensity);
    ASSERT_TRUE(intensity);
    // The box of the option that governs max_sec_intensity.
    auto* gi = editorOf<QCheckBox>(options.clamp_sec_intensity);
    QTest::mouseClick(gi, Qt::LeftButton, Qt::NoModifier, QPoint(6, gi->height() / 2));
    EXPECT_FALSE(options.clamp_sec_intensity->getBool());
    // The rule acts together with the value change, while the row is hidden by the deferred
    // update.
    EXPECT_FALSE(options.max_sec_intensity->isEnabled());
    flush();
    EXPECT_FALSE(qobject_cast<QWidget*>(intensity->editor)->isVisible());
}

}  // namespace
}  // namespace kestrix
