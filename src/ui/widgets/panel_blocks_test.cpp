// Panel blocks: the side-panel page, the group box with a hideable title and the quality slider.
#include "src/ui/widgets/panel_blocks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

namespace kestrix {
namespace {

// Page indices count from 0, so index 1 is past the end while there is one page and becomes valid
// once addPage has run.
TEST(TamiroTab, StartsWithOnePageAndIgnoresIndicesPastTheEnd) {
    TamiroTab tab(true);
    EXPECT_EQ(tab.objectName(), QString("sideTab"));
    EXPECT_EQ(tab.pageCount(), 1);
    // Asserted, since the next lines dereference it: firstPageLayout() gives null when the list of
    // pages is empty.
    ASSERT_NE(tab.firstPageLayout(), nullptr);
    EXPECT_EQ(tab.firstPageLayout()->spacing(), 10);
    EXPECT_EQ(tab.firstPageLayout()->contentsMargins(), QMargins(5, 0, 5, 5));
    EXPECT_EQ(tab.headerLayout()->contentsMargins(), QMargins(10, 10, 10, 0));
    tab.setCurrentPage(1);
    EXPECT_EQ(tab.pageStack()->currentIndex(), 0);
    QGridLayout* second = tab.addPage();
    EXPECT_NE(second, tab.firstPageLayout());
    tab.setCurrentPage(1);
    EXPECT_EQ(tab.pageStack()->currentIndex(), 1);
    // Tried from page 1, not page 0, so that clamping a negative index to the first page would
    // fail the check.
    tab.setCurrentPage(-1);
    EXPECT_EQ(tab.pageStack()->currentIndex(), 1);
}

// The horizontal bar is off in both cases; the flag decides the vertical one. With true it may
// show and carries the "tight" property, with false its policy is AlwaysOff.
TEST(TamiroTab, ScrollBarsAreTightOrOff) {
    for (bool tight : {true, false}) {
        TamiroTab tab(tight);
        auto* scroll = tab.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // An unset dynamic property reads as an invalid QVariant, whose toBool() is false, so the
        // false case holds whether the property is missing or set to false.
        EXPECT_EQ(scroll->verticalScrollBar()->property("tight").toBool(), tight);
        EXPECT_EQ(scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff, !tight);
        EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame);
        EXPECT_TRUE(scroll->widgetResizable());
    }
}

TEST(TamiroGroupBox, HidingAndShowingTheTitleRestoresTitleAndMargins) {
    TamiroGroupBox box("Lens");
    // Constructed with the box as parent, the layout is installed on it and deleted with it.
    auto* layout = new TamiroGroupBoxLayout(&box);
    EXPECT_EQ(layout->contentsMargins(), QMargins(10, 35, 10, 10));
    box.setTitleVisible(false);
    EXPECT_TRUE(box.title().isEmpty());
    // Hiding the title gives up the 35 pixels kept above the contents and changes the other three
    // margins too, so showing it again has to restore all four.
    EXPECT_EQ(layout->contentsMargins(), QMargins(19, 0, 0, 0));
    box.setTitleVisible(true);
    EXPECT_EQ(box.title(), QString("Lens"));
    EXPECT_EQ(layout->contentsMargins(), QMargins(10, 35, 10, 10));

    // Here the title arrives through setTitle after construction. Hiding must save the title of
    // that moment; one saved only in the constructor would come back as an empty string.
    TamiroGroupBox later("");
    new TamiroGroupBoxLayout(&later);
    later.setTitle("Later");
    later.setTitleVisible(false);
    later.setTitleVisible(true);
    EXPECT_EQ(later.title(), QString("Later"));
}

// Without a caption the label is not created at all, and the slider covers columns 1 and 2. With
// one, the slider covers columns 1 to 3 and the preset's name sits in column 3.
TEST(RenderQualitySlider, CaptionDecidesTheColumns) {
    TamiroRenderQualitySlider bare("", nullptr);
    EXPECT_EQ(bare.captionLabel(), nullptr);
    auto* grid = qobject_cast<QGridLayout*>(bare.layout());
    ASSERT_NE(grid, nullptr);
    int row, column, rowSpan, columnSpan;
    // getItemPosition wants the item's index in the layout, hence indexOf, and writes all four
    // numbers even where one or two are checked.
    grid->getItemPosition(grid->indexOf(bare.slider()), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(columnSpan, 2);
    EXPECT_EQ(bare.nameLabel()->text(), QString("Custom"));
    EXPECT_EQ(bare.slider()->value(), 4);

    TamiroRenderQualitySlider captioned("Quality:", nullptr);
    ASSERT_NE(captioned.captionLabel(), nullptr);
    EXPECT_EQ(captioned.captionLabel()->font().pixelSize(), 10);
    grid = qobject_cast<QGridLayout*>(captioned.layout());
    grid->getItemPosition(grid->indexOf(captioned.slider()), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(columnSpan, 3);
    grid->getItemPosition(grid->indexOf(captioned.nameLabel()), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(column, 3);
}

// The slider's value drives the name and the icon, so the labels are checked after moving the
// slider; showPreset is called directly just for the index the slider cases leave out.
TEST(RenderQualitySlider, PresetsShowTheirNamesAndIconsAndRightClickResets) {
    TamiroRenderQualitySlider q("", nullptr);
    q.resize(200, 30);
    q.show();
    const struct {
        int preset;
        const char* name;
        const char* icon;
    } cases[] = {{0, "Low", ":/res/icons/quality_low_icon.svg"},
                 {1, "Medium", ":/res/icons/quality_medium_icon.svg"},
                 {2, "High", ":/res/icons/quality_high_icon.svg"},
                 {3, "Ultra", ":/res/icons/quality_ultra_icon.svg"},
                 {4, "Custom", ":/res/icons/render_settings.svg"}};
    for (const auto& c : cases) {
        // Leaves the wanted preset first, so that the second setValue is a real change: preset 4
        // is reached from 3, the others from 4. A slider already at the preset would leave the
        // labels' update untested.
        q.slider()->setValue(c.preset == 4 ? 3 : 4);
        q.slider()->setValue(c.preset);
        EXPECT_EQ(q.nameLabel()->text(), QString(c.name));
        EXPECT_EQ(q.iconPath(), QString(c.icon));
        // A path that names no resource yields a null pixmap, so this also proves that the icon
        // file is compiled in and loads.
        EXPECT_FALSE(q.iconLabel()->pixmap(Qt::ReturnByValue).isNull()) << c.icon;
    }
    q.showPreset(7);
    EXPECT_TRUE(q.nameLabel()->text().isEmpty());
    // Starts the reset from a preset other than 4; otherwise the checks below would pass with no
    // reset at all.
    q.slider()->setValue(1);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), q.slider()->mapToGlobal(QPoint(10, 10)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the result can be checked at once, and it does not
    // take ownership, so the event may live on the stack.
    QApplication::sendEvent(q.slider(), &press);
    EXPECT_EQ(q.slider()->value(), 4);
    EXPECT_EQ(q.nameLabel()->text(), QString("Custom"));
    EXPECT_EQ(q.iconPath(), QString(":/res/icons/render_settings.svg"));
}

}  // namespace
}  // namespace kestrix
