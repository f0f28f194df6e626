// Rollouts and separator lines.
#include "src/ui/widgets/rollout.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QVBoxLayout>

#include "src/ui/widgets/separators.h"

namespace kestrix {
namespace {

// Rasterises the icon so that icons can be compared by their pixels, as QIcon has no equality
// operator.
QImage render(const QString& path) { return QIcon(path).pixmap(16, 16).toImage(); }

// The arrows are one icon with two states: Off, the unchecked button, is the right arrow and On
// the down arrow.
TEST(CreateRollout, WithoutAnIconShowsTheBlueArrowsAndCheckingOpensTheGroup) {
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    QWidget* group = nullptr;
    TamiroRolloutButton* button = createRollout(group, "Shadows", true, QIcon());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(button->text(), QString("Shadows"));
    EXPECT_EQ(button->objectName(), QString("rolloutButton"));
    EXPECT_EQ(group->objectName(), QString("rolloutGroup"));
    // The button class has no Q_OBJECT, so its meta-object is QToolButton's. Adding the macro
    // would change the class name that style sheets match and fail here.
    EXPECT_EQ(button->metaObject(), &QToolButton::staticMetaObject);
    EXPECT_TRUE(button->isCheckable());
    EXPECT_TRUE(button->autoRaise());
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(button->icon().pixmap(16, 16, QIcon::Normal, QIcon::Off).toImage(),
              render(":/res/icons/right_arrow_blue.svg"));
    EXPECT_EQ(button->icon().pixmap(16, 16, QIcon::Normal, QIcon::On).toImage(),
              render(":/res/icons/down_arrow_blue.svg"));
    auto* grid = qobject_cast<QGridLayout*>(group->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->spacing(), 5);
    EXPECT_EQ(grid->contentsMargins(), QMargins(10, 0, 10, 10));
    // Button and group come back without a parent; adding them to the layout hands them to the
    // panel, which deletes them.
    layout->addWidget(button);
    layout->addWidget(group);
    // isVisible() is true only if the ancestors are shown as well, so the panel comes first. The
    // group stays hidden because createRollout hid it explicitly.
    panel.show();
    EXPECT_FALSE(group->isVisible());
    button->setChecked(true);
    EXPECT_TRUE(group->isVisible());
    button->setChecked(false);
    EXPECT_FALSE(group->isVisible());
}

// A second call with a non-null group keeps the widget and its layout but applies spacing, margins
// and hiding afresh.
TEST(CreateRollout, ReusesAnExistingGroup) {
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    QWidget* group = nullptr;
    TamiroRolloutButton* first = createRollout(group, "One", true, QIcon());
    QWidget* const kept = group;
    layout->addWidget(first);
    layout->addWidget(group);
    panel.show();
    // Opens the group, so that the second call has something to hide.
    first->setChecked(true);
    // Moves the spacing off its usual 5, which makes the reset by the second call observable.
    group->layout()->setSpacing(1);
    TamiroRolloutButton* second = createRollout(group, "Two", true, QIcon(":/res/icons/lights.svg"));
    layout->addWidget(second);
    EXPECT_EQ(group, kept);
    EXPECT_EQ(group->layout()->spacing(), 5);
    EXPECT_FALSE(group->isVisible());  // hidden again
    EXPECT_EQ(second->icon().pixmap(16).toImage(), render(":/res/icons/lights.svg"));
    // The second button starts unchecked, so this emits toggled(true). The first is still checked,
    // as hiding the group does not touch its button.
    second->setChecked(true);
    EXPECT_TRUE(group->isVisible());

    // With connectToggle false the button changes its own state and the group stays hidden;
    // showing it is left to the caller.
    QWidget* unconnectedGroup = nullptr;
    TamiroRolloutButton* plain = createRollout(unconnectedGroup, "Plain", false, QIcon());
    layout->addWidget(plain);
    layout->addWidget(unconnectedGroup);
    plain->setChecked(true);
    EXPECT_FALSE(unconnectedGroup->isVisible());
}

TEST(Separators, OnePixelLinesInBrightText) {
    QWidget panel;
    auto* grid = new QGridLayout(&panel);
    TamiroHSeparator* h = addHSeparatorRow(grid, 3);
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(grid->indexOf(h), &row, &column, &rowSpan, &columnSpan);
    // Row 3, column 0, one row high and two columns wide.
    EXPECT_EQ(QVector<int>({row, column, rowSpan, columnSpan}), QVector<int>({3, 0, 1, 2}));
    EXPECT_EQ(h->metaObject(), &QFrame::staticMetaObject);
    EXPECT_EQ(h->minimumSize(), QSize(0, 1));
    EXPECT_EQ(h->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // Six pixels high, so the one-pixel line at y = 0 can be told from the background below it.
    // The samples at x = 0, 20 and 39 are the first, a middle and the last pixel, which shows that
    // the line reaches both ends.
    TamiroHSeparator line;
    line.resize(40, 6);
    const QImage hImage = line.grab().toImage();
    for (int x : {0, 20, 39}) {
        EXPECT_EQ(hImage.pixelColor(x, 0), QColor(0x52, 0x52, 0x52)) << x;
        EXPECT_NE(hImage.pixelColor(x, 1), QColor(0x52, 0x52, 0x52)) << x;
    }
    // The same check turned by 90 degrees: the line is at x = 0 and runs the full height of 40.
    TamiroVSeparator v;
    EXPECT_EQ(v.metaObject(), &QFrame::staticMetaObject);
    EXPECT_EQ(v.minimumSize(), QSize(1, 0));
    EXPECT_EQ(v.frameShape(), QFrame::VLine);
    v.resize(6, 40);
    const QImage vImage = v.grab().toImage();
    for (int y : {0, 20, 39}) {
        EXPECT_EQ(vImage.pixelColor(0, y), QColor(0x52, 0x52, 0x52)) << y;
        EXPECT_NE(vImage.pixelColor(1, y), QColor(0x52, 0x52, 0x52)) << y;
    }
}

}  // namespace
}  // namespace kestrix
