// The material list on the offscreen platform: icon layout, the stored thumbnail an item shows,
// the requests painting makes, the context menu, the material drag and asset-library drops.
#include "src/ui/browser/material_browser_fixture_test.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>

namespace kestrix::testing {
namespace {

// The viewport of the list resized to width w, as a layout would.
void resizeViewport(TamiroMaterialListWidget* list, int w) {
    // The event goes straight to the viewport, and the scroll area passes it on to the list's
    // resizeEvent. The widget itself is not resized: m_viewportSize takes w from the event, and
    // the height plays no part in the icon size.
    QResizeEvent event(QSize(w, 300), QSize(0, 0));
    QCoreApplication::sendEvent(list->viewport(), &event);
}

QPixmap solid(QSize size, QColor color) {
    QPixmap p(size);
    p.fill(color);
    return p;
}

// The expected numbers assume a spacing of 0. For 299 in 1 column, q is 299 and divides evenly, so
// the icon is 299 - 2 - 1 = 296; for 3 in 4 columns, q is 0 and does not, so the icon is -2 and
// the cell 0.
TEST_F(BrowserTest, TheIconsFillTheWidthWithOneSpareColumnWhenItDividesEvenly) {
    const struct {
        int width, columns;
        int icon, cell;
    } cases[] = {{400, 2, 197, 199}, {401, 2, 198, 200}, {300, 3, 97, 99}, {299, 1, 296, 298}, {10, 4, 0, 2}, {3, 4, -2, 0}};
    for (const auto& c : cases) {
        // setColumns only stores the count; the resize that follows computes the layout from it.
        list()->setColumns(c.columns);
        resizeViewport(list(), c.width);
        EXPECT_EQ(list()->viewportSize().width(), c.width);
        EXPECT_EQ(list()->iconSize(), QSize(c.icon, c.icon)) << c.width << " / " << c.columns;
        EXPECT_EQ(list()->gridSize().width(), c.cell);
        EXPECT_EQ(list()->gridSize().height(), list()->fontMetrics().height() + 6 + c.icon);
        EXPECT_EQ(list()->itemDelegateObject().iconSize, QSize(c.icon, c.icon));
        EXPECT_EQ(list()->itemDelegateObject().iconColumns, c.columns);
    }
}

// For 4 the walk gives 4, then 3 and 5, 2 and 6, 1 and 7, with everything above 4 left out, so
// each start from 1 to 4 yields all four counts once.
TEST(MaterialListColumns, CandidatesGoOutwardsFromTheColumnCountFewerFirst) {
    EXPECT_EQ(TamiroMaterialListWidget::candidateColumns(3), (QVector<int>{3, 2, 4, 1}));
    EXPECT_EQ(TamiroMaterialListWidget::candidateColumns(1), (QVector<int>{1, 2, 3, 4}));
    EXPECT_EQ(TamiroMaterialListWidget::candidateColumns(4), (QVector<int>{4, 3, 2, 1}));
    EXPECT_EQ(TamiroMaterialListWidget::candidateColumns(2), (QVector<int>{2, 1, 3, 4}));
}

// Four columns at 400 give q = 100, an even division, and so icons of 97. The blue pixmap already
// has that size and is used unscaled, while the red one has to be scaled down from 197.
TEST_F(BrowserTest, AStaleThumbnailOfAnotherColumnCountShowsScaledUntilTheRightOneExists) {
    add(5, "Wood");
    refill();
    QListWidgetItem* item = list()->item(0);
    item->setData(kThumbnailPixmapRole + 2, solid(QSize(197, 197), Qt::red));
    item->setData(kThumbnailStampRole + 2, qlonglong(-5));  // stale
    item->setData(kThumbnailPixmapRole + 3, solid(QSize(97, 97), Qt::blue));
    item->setData(kThumbnailStampRole + 3, qlonglong(browser->thumbnailGeneration()));  // current
    list()->setColumns(4);
    resizeViewport(list(), 400);
    // The current 3-column one wins over the stale 2-column one, scaled to the 4-column icon.
    QPixmap shown = item->icon().pixmap(list()->iconSize());
    EXPECT_EQ(shown.size(), QSize(97, 97));
    EXPECT_EQ(shown.toImage().pixelColor(40, 40), QColor(Qt::blue));
    // Without a current one the stale one shows.
    item->setData(kThumbnailStampRole + 3, qlonglong(-5));
    // With the blue pixmap gone and only stale stamps left, the first pass finds nothing and the
    // second falls back to the red one, scaled from 197 to 97.
    item->setData(kThumbnailPixmapRole + 3, QPixmap());
    resizeViewport(list(), 400);
    shown = item->icon().pixmap(list()->iconSize());
    EXPECT_EQ(shown.size(), QSize(97, 97));
    EXPECT_EQ(shown.toImage().pixelColor(40, 40), QColor(Qt::red));
    // The selected mode shows the same picture.
    EXPECT_EQ(item->icon().pixmap(list()->iconSize(), QIcon::Selected).toImage().pixelColor(40, 40), QColor(Qt::red));
}

// Calls requestThumbnail directly in the order a, b, a. The second request for a removes the first
// and goes to the end, leaving b, a; the renderer takes from the end, so the item asked for last
// comes first.
TEST_F(BrowserTest, PaintingAnItemTwiceLeavesOneRequestForItOnTop) {
    nebx::MaterialEx* a = add(5, "a");
    nebx::MaterialEx* b = add(5, "b");
    refill();
    resizeViewport(list(), 400);
    const QSize icon = list()->iconSize();
    browser->requestThumbnail(list()->model()->index(0, 0), icon, 2);
    browser->requestThumbnail(list()->model()->index(1, 0), icon, 2);
    browser->requestThumbnail(list()->model()->index(0, 0), icon, 2);
    ASSERT_EQ(browser->pendingThumbnails().size(), 2);
    EXPECT_EQ(browser->pendingThumbnails()[0].material, b);
    EXPECT_EQ(browser->pendingThumbnails()[1].material, a);
    EXPECT_EQ(browser->pendingThumbnails()[1].size, QSize(197, 197));
    EXPECT_EQ(browser->pendingThumbnails()[1].columns, 2);
    // A current thumbnail of exactly that size is not asked for again.
    QListWidgetItem* item = list()->item(1);
    // Both the size and the stamp must match for a request to be skipped, so both are stored.
    item->setData(kThumbnailPixmapRole + 2, solid(icon, Qt::green));
    item->setData(kThumbnailStampRole + 2, qlonglong(browser->thumbnailGeneration()));
    browser->clearPendingThumbnails();
    browser->requestThumbnail(list()->model()->index(1, 0), icon, 2);
    EXPECT_TRUE(browser->pendingThumbnails().isEmpty());
    // A new layout drops the requests; the next paint asks again.
    browser->requestThumbnail(list()->model()->index(0, 0), icon, 2);
    // 401 changes the icon from 197 to 198, which makes the waiting 197 request useless; the
    // layout clears the stack.
    resizeViewport(list(), 401);
    EXPECT_TRUE(browser->pendingThumbnails().isEmpty());
}

TEST_F(BrowserTest, PaintingRequestsThumbnailsOnlyForIconsOfAtLeastOnePixel) {
    add(5, "a");
    refill();
    QPixmap canvas(300, 300);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 100, 100);
    // The accessor hands out a const reference; the cast lets the test set sizes directly, without
    // a resize that would compute them.
    auto& delegate = const_cast<TamiroMaterialListItemDelegate&>(list()->itemDelegateObject());
    // QSize(5, 0) shows that both sides are checked, not just the width.
    for (QSize size : {QSize(-1, -1), QSize(0, 0), QSize(5, 0)}) {
        delegate.iconSize = size;
        delegate.iconColumns = 2;
        delegate.paint(&painter, option, list()->model()->index(0, 0));
        EXPECT_TRUE(browser->pendingThumbnails().isEmpty()) << size.width() << "x" << size.height();
    }
    delegate.iconSize = QSize(1, 1);
    delegate.paint(&painter, option, list()->model()->index(0, 0));
    EXPECT_EQ(browser->pendingThumbnails().size(), 1);
}

TEST_F(BrowserTest, TheContextMenuOffersAssignEntriesOnlyEnabledWithASelectedObject) {
    add(5, "Wood");
    refill();
    QStringList texts;
    QList<bool> enabled;
    QList<QAction*> actions;
    // Replaces the blocking exec, so the menu is inspected while it exists and sendEvent returns
    // at once.
    list()->runMenu = [&](QMenu* menu, const QPoint&) {
        texts.clear();
        enabled.clear();
        actions.clear();
        for (QAction* a : menu->actions()) {
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            enabled << a->isEnabled();
            EXPECT_TRUE(a->shortcut().isEmpty());
        }
        actions = menu->actions();
        EXPECT_EQ(menu->parent(), browser.get());
    };
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QCoreApplication::sendEvent(list()->viewport(), &event);
    EXPECT_EQ(texts, QStringList{"Delete unused Astrel material assets"});
    // The action is still alive here because the list deletes its menu with deleteLater, which
    // waits for the event loop.
    actions[0]->trigger();
    list()->setCurrentRow(0);
    QCoreApplication::sendEvent(list()->viewport(), &event);
    EXPECT_EQ(texts, (QStringList{"Select objects with this material", "Assign this material to the selection",
                                  "Assign this material to the selection and its children", "-",
                                  "Delete unused Astrel material assets"}));
    // Entry 3 is the separator, which counts as enabled; only the two assign entries depend on
    // objectSelected.
    EXPECT_EQ(enabled, (QList<bool>{true, false, false, true, true}));
    browser->objectSelected = true;
    QCoreApplication::sendEvent(list()->viewport(), &event);
    EXPECT_EQ(enabled, (QList<bool>{true, true, true, true, true}));
    for (int i : {0, 1, 2}) actions[i]->trigger();
    // The first call comes from the trigger on the menu opened without a selection, the other
    // three from the last menu in its order.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"delete unused", "select Wood", "assign Wood",
                                                   "assign+children Wood"}));
}

TEST_F(BrowserTest, ADragCarriesOnlyTheMarkerTextAndHoldsTheMaterialWhileItRuns) {
    nebx::MaterialEx* wood = add(5, "Wood");
    nebx::MaterialEx* twin = add(5, "Twin");
    twin->duplicateName = true;
    refill();
    QByteArray text;
    nebx::MaterialEx* during = nullptr;
    Qt::DropActions supported;
    Qt::DropAction preferred = Qt::IgnoreAction;
    // Stands in for the running drag: whatever it reads from draggedMaterial is what a drop target
    // would see.
    list()->execDrag = [&](QDrag* drag, Qt::DropActions actions, Qt::DropAction action) {
        text = drag->mimeData()->data("text/plain");
        EXPECT_EQ(drag->mimeData()->formats(), QStringList{"text/plain"});
        during = list()->draggedMaterial;
        supported = actions;
        preferred = action;
        return Qt::LinkAction;
    };
    list()->setCurrentItem(itemNamed("Wood"));
    list()->startDrag(Qt::LinkAction);
    EXPECT_EQ(text, QByteArray("assign-material-with-ptr"));
    EXPECT_EQ(text.size(), 24);
    EXPECT_EQ(during, wood);
    EXPECT_EQ(supported, Qt::DropActions(Qt::LinkAction));
    EXPECT_EQ(preferred, Qt::LinkAction);
    EXPECT_EQ(list()->draggedMaterial, nullptr);
    // A duplicated name: the warning, and no drag.
    during = nullptr;
    list()->setCurrentItem(itemNamed("Twin"));
    list()->startDrag(Qt::LinkAction);
    EXPECT_EQ(app.calls, std::vector<std::string>{"duplicate warning"});
    // Had the drag started, execDrag would have put Twin's material in during.
    EXPECT_EQ(during, nullptr);
    EXPECT_EQ(list()->draggedMaterial, nullptr);
}

TEST_F(BrowserTest, AListEmptiedDuringADragLeavesTheDropTargetNoMaterial) {
    add(5, "Wood");
    refill();
    // Starts as a non-null value that is never dereferenced, so the null expected at the end
    // proves that the drag ran and read a cleared pointer.
    nebx::MaterialEx* seenAfterRefill = reinterpret_cast<nebx::MaterialEx*>(1);
    list()->execDrag = [&](QDrag*, Qt::DropActions, Qt::DropAction) {
        // A scene change while the drag runs: the refill empties the list first.
        browser->clearMaterialList();
        materials.clear();
        seenAfterRefill = list()->draggedMaterial;
        return Qt::IgnoreAction;
    };
    list()->setCurrentRow(0);
    list()->startDrag(Qt::LinkAction);
    EXPECT_EQ(seenAfterRefill, nullptr);
}

// The asked column tells two refusals apart: a text of the wrong form is turned down before the
// app is consulted, while the well-formed id of a package that is no material reaches
// isAstrelMaterialPackage first. The short case has 26 characters against the 43 needed; the one
// with 42 has a digit at index 6, where the quote must be.
TEST_F(BrowserTest, OnlyCompleteAssetLibraryTextsOfMaterialPackagesMayBeDropped) {
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef0123");
    app.materialPackages << id;
    const QString good = QStringLiteral("{\"id\":\"%1\",\"kind\":\"astrel-asset\"}").arg(id);
    const struct {
        QString text;
        bool accepted;
        bool asked;
    } cases[] = {
        {good, true, true},
        {QStringLiteral("{\"id\":\"%1\",\"kind\":\"other\"}").arg(id), false, false},   // no marker word
        {QStringLiteral(" {\"id\":\"%1\",\"astrel-asset\"}").arg(id), false, false},     // not at the start
        {QStringLiteral("{\"ID\":\"%1\",\"astrel-asset\"}").arg(id), false, false},      // case-sensitive
        {QStringLiteral("{\"id\":\"short\",astrel-asset"), false, false},                // too short
        {QStringLiteral("{\"id\":\"abc\"}astrel-asset\"0123456789abcdef0123"), false, false},  // quote in the id
        {QStringLiteral("{\"id\":42,\"x\":\"astrel-asset-0123456789abcdef012345\"}"), false, false},  // no quote
        {QStringLiteral("{\"id\":\"ffffffffffffffffffffffffffffffffffff\",\"astrel-asset\"}"), false, true},  // not a material
        {QStringLiteral("assign-material-with-ptr"), false, false},
    };
    for (const auto& c : cases) {
        // Cleared per case, so that the check on asked reflects this text alone.
        app.askedPackages.clear();
        QMimeData data;
        data.setText(c.text);
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts refused, so an accepted result can only come from the list's handler.
        event.setAccepted(false);
        QCoreApplication::sendEvent(list()->viewport(), &event);
        EXPECT_EQ(event.isAccepted(), c.accepted) << c.text.toStdString();
        EXPECT_EQ(!app.askedPackages.isEmpty(), c.asked) << c.text.toStdString();
        if (c.accepted) {
            // The drag also offers a link, but the list settles on copy.
            EXPECT_EQ(event.dropAction(), Qt::CopyAction);
            EXPECT_EQ(app.askedPackages, QStringList{id});
        }
    }
    EXPECT_EQ(TamiroMaterialListWidget::astrelPackageIdOfDrop(good), id);
}

TEST_F(BrowserTest, ADropHandsTheTextToTheImportAndScrollsToTheEnd) {
    for (int i = 0; i < 40; ++i) add(5, "m");
    refill();
    browser->show();
    list()->setColumns(2);
    resizeViewport(list(), 400);
    // Runs the pending item layout, which gives the scroll bar the range that the drop scrolls
    // through.
    QCoreApplication::processEvents();
    list()->scrollToTop();
    // The two escaped bytes are one non-ASCII letter in UTF-8; it checks that the text reaches the
    // import unchanged as UTF-8.
    const QString text = QString::fromUtf8("{\"id\":\"0123456789abcdef0123456789abcdef0123\",\"n\":\"\xC3\xA4\",\"astrel-asset\"}");
    QMimeData data;
    data.setText(text);
    app.materialPackages << QStringLiteral("0123456789abcdef0123456789abcdef0123");
    // Qt delivers a drop only to the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list()->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list()->viewport(), &drop);
    ASSERT_EQ(app.dropped.size(), 1u);
    EXPECT_EQ(app.dropped[0], text.toUtf8());
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(list()->verticalScrollBar()->value(), list()->verticalScrollBar()->maximum());
    // Without this, an empty range would let the check above pass as 0 == 0.
    EXPECT_GT(list()->verticalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace kestrix::testing
