// The thumbnail grid of the material browser: one to four columns whose icons fill the width,
// each item showing the best thumbnail it has stored; painting asks for missing thumbnails. It
// offers the material commands in a context menu, starts the drag that assigns a material in
// the viewport and takes asset-library materials dropped onto it.
#pragma once

#include <QListWidget>
#include <QSize>
#include <QStyledItemDelegate>
#include <functional>

namespace nebx {
class MaterialEx;
}

namespace kestrix {

class MaterialBrowserApp;
class TamiroMaterialBrowserWidget;

// The drag text of a material drag; the viewport reads the material from draggedMaterial.
inline constexpr const char* kMaterialDragText = "assign-material-with-ptr";

class TamiroMaterialListItemDelegate : public QStyledItemDelegate {
public:
    explicit TamiroMaterialListItemDelegate(TamiroMaterialBrowserWidget* browser) : m_browser(browser) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QSize iconSize{-1, -1};
    int iconColumns = 0;

private:
    TamiroMaterialBrowserWidget* m_browser;
};

class TamiroMaterialListWidget : public QListWidget {
    Q_OBJECT

public:
    TamiroMaterialListWidget(TamiroMaterialBrowserWidget* browser, MaterialBrowserApp* app, int columns);
    ~TamiroMaterialListWidget() override;

    // The asset-library package id of a dropped text ({"id":"<36 characters>"... with
    // "astrel-asset"), empty when the text is not of that form.
    static QString astrelPackageIdOfDrop(const QString& text);
    // Column counts to take a stored thumbnail from, nearest to columns first (a tie: fewer).
    static QVector<int> candidateColumns(int columns);

    // Icon and grid size for the width and column count, then every item's best thumbnail.
    void updateIconLayout();
    void setColumns(int columns) { m_columns = columns; }
    int columns() const { return m_columns; }
    QSize viewportSize() const { return m_viewportSize; }
    const TamiroMaterialListItemDelegate& itemDelegateObject() const { return m_delegate; }
    // The material of the drag under way; null at all other times.
    nebx::MaterialEx* draggedMaterial = nullptr;
    // The drag itself: QDrag::exec unless replaced (tests).
    std::function<Qt::DropAction(QDrag* drag, Qt::DropActions supported, Qt::DropAction preferred)> execDrag;
    // The context menu: runs it at the position unless replaced (tests get it to inspect).
    std::function<void(QMenu* menu, const QPoint& globalPos)> runMenu;
    // The drag of the selected material (the view calls it when a drag begins).
    void startDrag(Qt::DropActions supportedActions) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TamiroMaterialBrowserWidget* m_browser;
    MaterialBrowserApp* m_app;
    int m_columns;
    TamiroMaterialListItemDelegate m_delegate;
    QSize m_viewportSize{-1, -1};
};

}  // namespace kestrix
