// Tab pages of editor rows: a page's placement record and the functions that open and close one.
#pragma once

#include <QString>

class QGridLayout;
class QIcon;
class QScrollArea;
class QTabWidget;
class QWidget;

namespace kestrix {

class PropertyUILinkGroup;

// A panel's placement state for editor rows in a two-column grid, updated in place by whoever
// adds rows.
struct PropertyLayoutContext {
    static constexpr int kDefaultFlags = 16;  // numeric properties get slider-spinners

    PropertyLayoutContext() = default;
    // Editors start below a first row of expanding spacers.
    explicit PropertyLayoutContext(QGridLayout* grid);

    QGridLayout* layout = nullptr;  // null: widgets are created but not placed
    int row = 0;
    int flags = kDefaultFlags;
    QScrollArea* scrollArea = nullptr;
    QWidget* pendingSeparator = nullptr;
    PropertyUILinkGroup* group = nullptr;
};

// A new parentless frameless scroll area that fits its widget to its width and scrolls up and
// down only: the panel showing it widens to its rows rather than cutting them behind a sideways
// scroll bar.
QScrollArea* newVerticalScrollArea();
// A new parentless page with its grid, inside a frameless scroll area when scrollable.
PropertyLayoutContext beginTabPage(bool scrollable);
// Pushes the editors to the top and adds the page as a tab; returns the tab's index.
int finishTabPage(QTabWidget* tabs, const QIcon& icon, const QString& text, const QString& toolTip,
                  PropertyLayoutContext& context);

}  // namespace kestrix
