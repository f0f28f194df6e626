// The widget library's panel on screen: each control as the style and palette paint it.
#include <QAction>
#include <QTest>
#include <QVBoxLayout>

#include "src/ui/widgets/color_widgets.h"
#include "src/ui/widgets/rollout.h"
#include "src/ui/widgets/separators.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

using uitest::grabFromScreen;
using uitest::matchesReference;
using uitest::pixelNear;

// The same value in all three channels, from black at 0 to white at 1, so the slider's strip has a
// simple, fixed look for its reference picture.
class GreyRamp : public ColorFunction {
public:
    QColor colorAt(float t) const override { return QColor::fromRgbF(t, t, t); }
};

// Every control sits at a fixed place, because the tests read fixed pixels and regions. Moving or
// resizing one here means changing the coordinates in the tests, and the reference pictures where
// the size or surroundings change.
struct Panel {
    Panel() {
        swatch = new TamiroColorButton(&panel);
        swatch->move(10, 10);
        // Linear 0.5 becomes 1.055 * 0.5^(1/2.4) - 0.055 = 0.735 in sRGB, about 188 of 255, which
        // is the 0xbc expected at the swatch's centre.
        swatch->setColor(QColor::fromRgbF(0.5, 0.5, 0.5));
        line = new TamiroHSeparator;
        line->setParent(&panel);
        line->setGeometry(10, 40, 200, 5);
        remove = new TamiroDeleteToolButton(&panel);
        remove->setConfirmationInterval(1500);  // long enough to grab the armed button on a busy machine
        remove->setGeometry(10, 60, 30, 30);
        auto* rolloutBox = new QWidget(&panel);
        rolloutBox->setGeometry(10, 100, 200, 110);
        auto* column = new QVBoxLayout(rolloutBox);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The call fills in the group, which is null until then, so the lines that use the group
        // have to follow it.
        rollout = createRollout(group, "Shadows", true, QIcon());
        auto* content = new QWidget;
        content->setFixedSize(100, 30);
        group->layout()->addWidget(content);
        column->addWidget(rollout);
        column->addWidget(group);
        // Takes up the spare height, so the rollout stays at the top and the group opens directly
        // beneath it.
        column->addStretch();
        slider = new TamiroColorSlider(true, Qt::Horizontal, QSharedPointer<GreyRamp>::create(), &panel);
        slider->move(230, 10);
        slider->setValue(0.214);
        map = new TamiroColorMap(&panel);
        map->setGeometry(230, 40, 82, 82);
        map->setColor(QColor::fromHsvF(0.55, 0.6, 0.5));
    }

    // Owns all the controls: the pointers below lead to its direct or indirect children, which are
    // deleted with it.
    QWidget panel;
    TamiroColorButton* swatch;
    TamiroHSeparator* line;
    TamiroDeleteToolButton* remove;
    TamiroRolloutButton* rollout;
    QWidget* group = nullptr;
    TamiroColorSlider* slider;
    TamiroColorMap* map;
};

TEST(WidgetPanelOnX, EachControlLooksAsStyled) {
    Panel p;
    ASSERT_TRUE(uitest::showInWindow(&p.panel, QSize(420, 240)));
    const QImage shot = grabFromScreen(&p.panel);
    const QColor background(0x27, 0x27, 0x27);
    // A round swatch of linear grey 0.5 in sRGB.
    EXPECT_TRUE(pixelNear(shot, QPoint(20, 20), QColor(0xbc, 0xbc, 0xbc), 2));
    // The swatch covers 10 to 29 in both directions. Two opposite corners showing the background
    // prove that it is round, not square.
    EXPECT_TRUE(pixelNear(shot, QPoint(10, 10), background));
    EXPECT_TRUE(pixelNear(shot, QPoint(29, 29), background));
    EXPECT_TRUE(matchesReference(shot, QRect(10, 10, 20, 20), "swatch_grey"));
    // A 1 px BrightText line.
    for (int x : {10, 110, 209}) {
        // The line starts at 10 and is 200 wide, so 10, 110 and 209 are its first, a middle and
        // its last column. Background one row further down shows that it is a single pixel thick.
        EXPECT_TRUE(pixelNear(shot, QPoint(x, 40), QColor(0x52, 0x52, 0x52), 2));
        EXPECT_TRUE(pixelNear(shot, QPoint(x, 41), background, 2));
    }
    EXPECT_TRUE(matchesReference(shot, QRect(0, 36, 220, 12), "separator"));
    // The colour strip and the saturation-value square.
    EXPECT_TRUE(matchesReference(shot, QRect(230, 10, 160, 20), "color_slider"));
    EXPECT_TRUE(matchesReference(shot, QRect(230, 40, 82, 82), "color_map"));
}

TEST(WidgetPanelOnX, APendingDeleteButtonIsRedUntilTheIntervalRunsOut) {
    Panel p;
    ASSERT_TRUE(uitest::showInWindow(&p.panel, QSize(420, 240)));
    const QImage normal = grabFromScreen(p.remove);
    // The wide tolerance makes this negative check stricter: the normal button may not even come
    // near the red. The positive check below allows only 4.
    EXPECT_FALSE(pixelNear(normal, QPoint(3, 15), QColor(0xe7, 0x45, 0x49), 20));
    // Stands for the first click, which only arms the button.
    p.remove->defaultAction()->trigger();
    uitest::settle();
    const QImage pending = grabFromScreen(p.remove);
    EXPECT_TRUE(pixelNear(pending, QPoint(3, 15), QColor(0xe7, 0x45, 0x49), 4));
    EXPECT_TRUE(matchesReference(pending, pending.rect(), "delete_pending"));
    QTRY_VERIFY_WITH_TIMEOUT(!p.remove->isPending(), 5000);
    uitest::settle();
    // Compared exactly, without a tolerance: no trace of the armed look may remain after the
    // interval.
    EXPECT_EQ(grabFromScreen(p.remove), normal);
}

TEST(WidgetPanelOnX, ACheckedRolloutShowsItsGroup) {
    Panel p;
    ASSERT_TRUE(uitest::showInWindow(&p.panel, QSize(420, 240)));
    EXPECT_FALSE(p.group->isVisible());
    // A point 15 pixels below the rollout button, worked out while the group is still closed. The
    // same point is checked before and after opening.
    const QPoint inGroup = p.rollout->mapTo(&p.panel, QPoint(150, p.rollout->height() + 15));
    const QColor groupColour(0x3b, 0x3b, 0x3b);
    // Shows that the later match comes from opening the group: the panel's background 0x27 is 20
    // away from 0x3b, far outside the tolerance of 2.
    EXPECT_FALSE(pixelNear(grabFromScreen(&p.panel), inGroup, groupColour, 2));
    p.rollout->setChecked(true);
    uitest::settle();
    EXPECT_TRUE(p.group->isVisible());
    const QImage shot = grabFromScreen(&p.panel);
    EXPECT_TRUE(pixelNear(shot, inGroup, groupColour, 2));
    // The rollout's arrow points down now: the icon region, free of text.
    const QRect group = QRect(p.group->mapTo(&p.panel, QPoint(0, 0)), p.group->size());
    // The region follows the group's real size, so a changed layout fails on the size before any
    // pixel is compared.
    EXPECT_TRUE(matchesReference(shot, group, "rollout_group"));
}

}  // namespace
}  // namespace kestrix
