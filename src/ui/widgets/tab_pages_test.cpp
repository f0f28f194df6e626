// Tab pages of editor rows, with and without scrolling.
#include "src/ui/widgets/tab_pages.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

namespace kestrix {
namespace {

TEST(PropertyLayoutContext, FromAGridStartsBelowASpacerRow) {
    PropertyLayoutContext plain;
    EXPECT_EQ(plain.layout, nullptr);
    EXPECT_EQ(plain.flags, 16);
    QWidget page;
    auto* grid = new QGridLayout(&page);
    grid->addWidget(new QLabel("a"), 0, 0);
    PropertyLayoutContext context(grid);
    EXPECT_EQ(context.layout, grid);
    // The label takes row 0 and the spacer row 1, which leaves row 2 for the first editor.
    EXPECT_EQ(context.row, 2);
    EXPECT_EQ(context.flags, 16);
    EXPECT_EQ(context.scrollArea, nullptr);
    EXPECT_EQ(context.pendingSeparator, nullptr);
    EXPECT_EQ(context.group, nullptr);
}

TEST(TabPages, APageWithAndWithoutScrolling) {
    for (const bool scrollable : {false, true}) {
        QTabWidget tabs;
        PropertyLayoutContext context = beginTabPage(scrollable);
        ASSERT_NE(context.layout, nullptr);
        QWidget* page = context.layout->parentWidget();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(context.layout->spacing(), 4);
        EXPECT_EQ(context.layout->contentsMargins(), QMargins(4, 4, 4, 4));
        EXPECT_EQ(context.flags, 16);
        EXPECT_EQ(context.scrollArea != nullptr, scrollable);
        // Only the second call advances the row, so label and value share it. Thirty rows are more
        // than the 150 pixels set below can show: the 29 gaps of 4 alone take 116.
        for (int i = 0; i < 30; ++i) {
            context.layout->addWidget(new QLabel(QString("Row %1").arg(i)), context.row, 0);
            context.layout->addWidget(new QLabel("value"), context.row++, 1);
        }
        // finishTabPage puts its stretch in this row and does not advance it, so the number is
        // kept for the lookup.
        const int spacerRow = context.row;
        const int index = finishTabPage(&tabs, QIcon(":/res/icons/lights.svg"), "Lights", "All lights", context);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(tabs.tabText(0), QString("Lights"));
        EXPECT_EQ(tabs.tabToolTip(0), QString("All lights"));
        EXPECT_FALSE(tabs.tabIcon(0).isNull());
        // The stretch spans two columns, so it is found at column 1 as well as 0.
        QLayoutItem* spacer = context.layout->itemAtPosition(spacerRow, 1);
        ASSERT_NE(spacer, nullptr);
        ASSERT_NE(spacer->spacerItem(), nullptr);
        EXPECT_EQ(spacer->spacerItem()->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        if (!scrollable) {
            // Without a scroll area the grid's own widget becomes the tab.
            EXPECT_EQ(tabs.widget(0), page);
            continue;
        }
        EXPECT_EQ(tabs.widget(0), context.scrollArea);
        EXPECT_EQ(context.scrollArea->widget(), page);
        EXPECT_EQ(context.scrollArea->frameShape(), QFrame::NoFrame);
        EXPECT_TRUE(context.scrollArea->widgetResizable());
        tabs.resize(200, 150);
        // Showing the tabs lays the page out; the scroll range is known only after that.
        tabs.show();
        EXPECT_GT(context.scrollArea->verticalScrollBar()->maximum(), 0);  // too small: it scrolls
    }
}

TEST(TabPages, FinishingWithoutAPageAddsNothing) {
    QTabWidget tabs;
    // A default context has no layout, so finishTabPage returns before it touches the tab widget.
    PropertyLayoutContext empty;
    EXPECT_EQ(finishTabPage(&tabs, QIcon(), "x", "y", empty), -1);
    EXPECT_EQ(tabs.count(), 0);
}

}  // namespace
}  // namespace kestrix
