// The material list: icon layout by column count, the best stored thumbnail per item, the
// context menu, the material drag and asset-library drops.
#include "sdkutils/log/log.h"
#include "src/materials/material_ex.h"
// Qt's keyword macros after the materials' containers.
#include "src/ui/browser/material_list_widget.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>

#include "src/ui/browser/material_browser.h"
#include "src/ui/browser/material_browser_app.h"
#include "src/ui/browser/material_meta_types.h"

namespace kestrix {

namespace {

// An asset-library drag text: {"id":"<36-character package id>"..., with the marker word.
constexpr int kIdStart = 7;
// The seven characters {"id":" put the opening quote at index 6 and the id at indexes 7 to 42, so
// a text needs at least 7 + 36 = 43 characters.
constexpr int kIdLength = 36;

}  // namespace

// Painting drives the requests: each valid index painted asks the browser for its thumbnail, then
// the base class draws the item with the icon it holds at that moment. iconSize starts at -1 x -1,
// so nothing is asked for before updateIconLayout has run.
void TamiroMaterialListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    // Zero-sized thumbnails would ask the core for zero-sized outputs.
    if (iconSize.width() >= 1 && iconSize.height() >= 1 && index.isValid())
        m_browser->requestThumbnail(index, iconSize, iconColumns);
    QStyledItemDelegate::paint(painter, option, index);
}

TamiroMaterialListWidget::TamiroMaterialListWidget(TamiroMaterialBrowserWidget* browser, MaterialBrowserApp* app,
                                                   int columns)
    : QListWidget(browser), m_browser(browser), m_app(app), m_columns(columns), m_delegate(browser) {
    setItemDelegate(&m_delegate);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setVerticalStretch(1);
    setSizePolicy(policy);
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideMiddle);
    setViewMode(QListView::IconMode);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDropIndicatorShown(false);
    // Must follow setDragDropMode, because DragOnly turns the acceptance of drops off again;
    // setViewMode in turn resets the drag settings from the movement property, so it has to come
    // before both.
    setAcceptDrops(true);
    // A bar that came and went with the number of rows would change the viewport width, and with
    // it the icon size that updateIconLayout derives from that width.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(16);
}

TamiroMaterialListWidget::~TamiroMaterialListWidget() {
    // The items belong to the browser's table; take them out before the view deletes them.
    while (count() > 0) takeItem(count() - 1);
    // m_delegate is a member and is destroyed before the QListWidget base, so the view must not
    // keep its pointer.
    setItemDelegate(nullptr);
}

// Walks outwards from columns, lower neighbour first. For 2: step 0 gives 2 (twice, the second
// dropped by contains), step 1 gives 1 and 3, step 2 gives 0, which is out of range, and 4.
QVector<int> TamiroMaterialListWidget::candidateColumns(int columns) {
    QVector<int> out;
    for (int step = 0; step <= 4; ++step)
        for (int k : {columns - step, columns + step}) {
            if (k < 1 || k > 4 || out.contains(k)) continue;
            out.append(k);
        }
    return out;
}

void TamiroMaterialListWidget::updateIconLayout() {
    const int w = m_viewportSize.width();
    const int s = spacing();
    const int c = std::max(m_columns, 1);
    const int q = (w - s) / c;
    const bool exact = q * c == w - s;
    // A grid cell is d + 2 wide. When the width divides evenly one more pixel goes, so that a row
    // stays narrower than the viewport: with spacing 0, 400 in 2 columns gives q = 200, d = 197
    // and 2 x 199 = 398; 401 gives d = 198 and 2 x 200 = 400. Narrow widths can make d zero or
    // negative.
    const int d = q - 2 - (exact ? 1 : 0);
    const QSize icon(d, d);
    const QSize grid(d + 2, fontMetrics().height() + 6 + d);
    m_browser->clearPendingThumbnails();
    const QVector<int> candidates = candidateColumns(c);
    const int64_t generation = m_browser->thumbnailGeneration();
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* it = item(i);
        bool done = false;
        // The first pass takes only thumbnails of the current generation, the second any stored
        // one, so a current picture of a distant column count beats a stale one of the right
        // count. An item with nothing stored keeps its icon.
        for (int pass = 0; pass < 2 && !done; ++pass)
            for (int k : candidates) {
                const QPixmap pixmap = it->data(kThumbnailPixmapRole + k).value<QPixmap>();
                if (pixmap.isNull()) continue;
                if (pass == 0 && it->data(kThumbnailStampRole + k).toLongLong() < generation) continue;
                // Scaling to an empty size would give a null pixmap, so with d below 1 the stored
                // one is used as it is.
                const QPixmap shown = pixmap.size() == icon || d < 1
                                          ? pixmap
                                          : pixmap.scaled(icon, Qt::IgnoreAspectRatio, Qt::FastTransformation);
                QIcon picture(shown);
                picture.addPixmap(shown, QIcon::Selected);
                it->setIcon(picture);
                done = true;
                break;
            }
    }
    setIconSize(icon);
    m_delegate.iconSize = icon;
    m_delegate.iconColumns = c;
    setGridSize(grid);
}

void TamiroMaterialListWidget::resizeEvent(QResizeEvent* event) {
    m_viewportSize = event->size();
    updateIconLayout();
    QListWidget::resizeEvent(event);
}

void TamiroMaterialListWidget::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(m_browser);
    auto add = [&](const char* text) {
        QAction* a = menu->addAction(tr(text));
        a->setShortcut(QKeySequence());
        return a;
    };
    // The current item is looked up when an entry is triggered, not when the menu is built, so no
    // material pointer is kept while the menu is open; without a material or an app the entry does
    // nothing.
    auto onCurrent = [this](auto&& call) {
        if (nebx::MaterialEx* m = materialOfItem(currentItem()))
            if (m_app) call(m);
    };
    if (!selectedItems().isEmpty()) {
        QAction* select = add("Select objects with this material");
        QAction* assign = add("Assign this material to the selection");
        QAction* assignChildren = add("Assign this material to the selection and its children");
        assign->setEnabled(m_browser->objectSelected);
        assignChildren->setEnabled(m_browser->objectSelected);
        menu->addSeparator();
        connect(select, &QAction::triggered, this,
                [this, onCurrent] { onCurrent([this](nebx::MaterialEx* m) { m_app->onMaterialSelectBy(m); }); });
        connect(assign, &QAction::triggered, this, [this, onCurrent] {
            onCurrent([this](nebx::MaterialEx* m) { m_app->onMaterialAssignToSelection(m, false); });
        });
        connect(assignChildren, &QAction::triggered, this, [this, onCurrent] {
            onCurrent([this](nebx::MaterialEx* m) { m_app->onMaterialAssignToSelection(m, true); });
        });
    }
    QAction* deleteUnused = add("Delete unused Astrel material assets");
    connect(deleteUnused, &QAction::triggered, this, [this] {
        if (m_app) m_app->onMaterialDeleteUnusedAstrel();
    });
    if (runMenu)
        runMenu(menu, event->globalPos());
    else
        menu->exec(event->globalPos());
    menu->deleteLater();
}

void TamiroMaterialListWidget::startDrag(Qt::DropActions) {
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty()) return;
    nebx::MaterialEx* material = materialOfItem(item(indexes.first().row()));
    if (!material) return;
    if (material->duplicateName) {
        if (m_app) m_app->showDuplicateMaterialNameWarning();
        return;
    }
    // The drag's exec returns when the drag has ended, so the pointer is set before it and cleared
    // after it; the early returns above leave it untouched.
    draggedMaterial = material;
    auto* data = new QMimeData();
    data->setText(QString::fromLatin1(kMaterialDragText));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (execDrag)
        execDrag(drag, Qt::LinkAction, Qt::LinkAction);
    else
        drag->exec(Qt::LinkAction, Qt::LinkAction);
    draggedMaterial = nullptr;
    drag->deleteLater();
}

// Matches the text by position rather than parsing it as JSON: the id has to be the first key,
// with no spaces before it, while the marker word may stand anywhere.
QString TamiroMaterialListWidget::astrelPackageIdOfDrop(const QString& text) {
    if (!text.startsWith(QLatin1String("{\"id\":")) || !text.contains(QLatin1String("astrel-asset")))
        return QString();
    // The id is quoted and complete; a shorter text names no package.
    if (text.size() < kIdStart + kIdLength || text[kIdStart - 1] != QLatin1Char('"')) return QString();
    const QString id = text.mid(kIdStart, kIdLength);
    // A quote among the 36 characters means the id ended early: after "abc" the slice would run on
    // into the next fields.
    if (id.contains(QLatin1Char('"'))) return QString();
    return id;
}

void TamiroMaterialListWidget::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data && data->hasText()) {
        const QString text = data->text();
        const QString id = astrelPackageIdOfDrop(text);
        if (!id.isEmpty() && m_app && m_app->isAstrelMaterialPackage(id)) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
        if (text.startsWith(QLatin1String("{\"id\":")) && id.isEmpty())
            logDev("Material list: refused a dropped asset-library text without a complete package id.");
    }
    event->ignore();
}

void TamiroMaterialListWidget::dragMoveEvent(QDragMoveEvent* event) { event->accept(); }

void TamiroMaterialListWidget::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    // The whole text goes to the import as UTF-8, not just the id. The base class is not called,
    // so the list model takes no part in the drop.
    if (m_app && data) m_app->importDroppedAstrelAsset(data->text().toUtf8());
    event->accept();
    scrollToBottom();
}

}  // namespace kestrix
