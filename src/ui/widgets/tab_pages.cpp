/*
 * Builds a tab page in two steps: beginTabPage makes the page and its grid, the caller adds rows
 * at context.row and advances it, and finishTabPage closes the grid with a stretch and hands the
 * page to the tab widget.
 */
#include "src/ui/widgets/tab_pages.h"

#include <QGridLayout>
#include <QIcon>
#include <QScrollArea>
#include <QTabWidget>

#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

PropertyLayoutContext::PropertyLayoutContext(QGridLayout* grid)
    : layout(grid), row(grid ? addSpacerRow(grid) : 0) {}

QScrollArea* newVerticalScrollArea() {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFrameShadow(QFrame::Plain);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

PropertyLayoutContext beginTabPage(bool scrollable) {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setSpacing(4);
    grid->setContentsMargins(4, 4, 4, 4);
    PropertyLayoutContext context(grid);
    if (scrollable) {
        QScrollArea* scroll = newVerticalScrollArea();
        scroll->setWidget(page);
        context.scrollArea = scroll;
    }
    return context;
}

int finishTabPage(QTabWidget* tabs, const QIcon& icon, const QString& text, const QString& toolTip,
                  PropertyLayoutContext& context) {
    if (!tabs || !context.layout) return -1;
    // Spans both columns in the row after the last editor, so context.row must point past it; the
    // stretch takes the spare height.
    context.layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), context.row,
                            0, 1, 2);
    // A scrollable page already belongs to its scroll area, so that is what becomes the tab.
    QWidget* page =
        context.scrollArea ? static_cast<QWidget*>(context.scrollArea) : context.layout->parentWidget();
    const int index = tabs->addTab(page, icon, text);
    tabs->setTabToolTip(index, toolTip);
    return index;
}

}  // namespace kestrix
