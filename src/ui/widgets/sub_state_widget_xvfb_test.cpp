// The sub-state editor in a real window with the application's look: the chooser and its three
// buttons in one row under the rollout, update and delete greyed while a built-in name is current.
#include <QComboBox>
#include <QImage>
#include <algorithm>
#include <QToolButton>

#include "src/ui/widgets/rollout.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/sub_state_widget.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

// The contrast of the icon against the button inside its frame: a white icon on the dark button,
// a dimmed one on the greyed button.
int iconContrast(const QImage& shot, const QRect& button) {
    const QRect r = button.adjusted(3, 3, -3, -3);
    int lo = 255, hi = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            lo = std::min(lo, qGray(shot.pixel(x, y)));
            hi = std::max(hi, qGray(shot.pixel(x, y)));
        }
    return hi - lo;
}

TEST(SubStateWidgetOnX, TheChooserAndItsButtonsShareARow) {
    int updateIcon[3] = {};
    TamiroSubStateWidget widget(QStringLiteral("lights"));
    widget.chooser()->addItems({"ORIGINAL SCENE", "SAVED SCENE", "Evening"});
    ASSERT_TRUE(uitest::showInWindow(&widget, QSize(300, 80)));
    for (int index : {2, 1}) {
        widget.chooser()->setCurrentIndex(index);
        uitest::settle();
        const QImage shot = uitest::grabFromScreen(&widget);
        if (qEnvironmentVariableIsSet("KESTRIX_SUB_STATE_GRAB"))
            shot.save(qEnvironmentVariable("KESTRIX_SUB_STATE_GRAB") + QString::number(index) + ".png");
        const QRect chooser(widget.chooser()->mapTo(&widget, QPoint()), widget.chooser()->size());
        EXPECT_GT(chooser.width(), 150) << index;  // the chooser takes the row's room
        for (QToolButton* button : {widget.createButton(), widget.updateButton(),
                                    static_cast<QToolButton*>(widget.deleteButton())}) {
            const QRect r(button->mapTo(&widget, QPoint()), button->size());
            EXPECT_TRUE(widget.rect().contains(r)) << index;
            EXPECT_GE(r.left(), chooser.right()) << index;
            EXPECT_TRUE(r.intersects(QRect(0, chooser.top(), widget.width(), chooser.height()))) << index;
        }
        const QRect rollout(widget.rolloutButton()->mapTo(&widget, QPoint()), widget.rolloutButton()->size());
        EXPECT_LE(rollout.bottom(), chooser.top()) << index;
        EXPECT_EQ(widget.updateButton()->isEnabled(), index == 2);
        updateIcon[index] =
            iconContrast(shot, QRect(widget.updateButton()->mapTo(&widget, QPoint()), widget.updateButton()->size()));
    }
    // Greyed while the built-in state is current.
    EXPECT_GT(updateIcon[2], 120) << updateIcon[1];
    EXPECT_LT(updateIcon[1] * 2, updateIcon[2]) << updateIcon[1];
}

}  // namespace
}  // namespace kestrix
