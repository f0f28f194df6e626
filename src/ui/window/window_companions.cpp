/*
 * Shows start-up and busy feedback, keeps tools exclusive and handles bulk actions in the object
 * tree. The splash is redrawn from two movies by a timer and closes when a watched window appears.
 * The busy pop-up ties its wait cursor to its own lifetime. ToolGroup reacts to a triggered action
 * by unchecking the other exclusive ones. The tree collects the items concerned first, then
 * applies the selection or expansion to that list.
 */
#include "src/ui/window/window_companions.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include "src/app/app_message_box.h"
#include "src/app/build_info.h"
#include "src/ui/widgets/app_palette.h"

namespace kestrix {

QPixmap composeSplashPixmap(QMovie* background, QMovie* progress, const QPixmap& logo, QFont font,
                            float pixelRatio) {
    if (background) background->jumpToNextFrame();
    if (progress) progress->jumpToNextFrame();
    // An unusable background is replaced by a 1280 by 596 pixmap that is never drawn; only its
    // height counts, keeping the logo at y 596.
    const QPixmap back = background && background->isValid() ? background->currentPixmap() : QPixmap(1280, 596);
    const QPixmap bar = progress ? progress->currentPixmap() : QPixmap();
    QPixmap canvas(1280, 720);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.setPen(Qt::white);
        if (background && background->isValid()) painter.drawPixmap(0, 0, back);
        painter.drawPixmap(0, back.height(), logo);
        if (!bar.isNull()) painter.drawPixmap(0, back.height() + logo.height(), bar);
        const BuildInfo& b = buildInfo();
        const QString version = QStringLiteral("%1.%2.%3").arg(b.versionMajor).arg(b.versionMinor).arg(b.versionPatch);
        painter.drawText(QRect(0, back.height(), canvas.width() - 18, logo.height() - 12),
                         Qt::AlignRight | Qt::AlignBottom, version);
    }
    // Set after painting so that the drawing above works in plain canvas pixels. With a ratio of
    // 1.5 the result is 960 by 540 pixels, which shows as 640 by 360.
    canvas.setDevicePixelRatio(pixelRatio);
    return canvas.scaled(int(640 * pixelRatio), int(360 * pixelRatio), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TamiroSplashScreen* TamiroSplashScreen::showAnimated(float ratio) {
    // The background animation beside the executable; without it the area above the logo
    // stays empty.
    auto* background = new QMovie(QCoreApplication::applicationDirPath() + QStringLiteral("/splash.dat"), "gif");
    auto* progress = new QMovie(QStringLiteral(":/res/splash_progress.gif"));
    const QPixmap logo(QStringLiteral(":/res/splash_logo.png"));
    QFont font(QStringLiteral("Verdana"), 18, QFont::Bold);
    auto* shown = new TamiroSplashScreen(composeSplashPixmap(background, progress, logo, font, ratio));
    shown->setAttribute(Qt::WA_DeleteOnClose);
    background->setParent(shown);
    progress->setParent(shown);
    shown->show();
    // Lets the splash paint before the caller goes on, as no event loop need be running yet; user
    // input stays queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    auto* timer = new QTimer(shown);
    QPointer<TamiroSplashScreen> splash = shown;
    connect(timer, &QTimer::timeout, shown, [splash, background, progress, logo, font, ratio] {
        if (splash && splash->isVisible())
            splash->setPixmap(composeSplashPixmap(background, progress, logo, font, ratio));
    });
    timer->start(90);
    return shown;
}

namespace {

// Closes the splash when the window it watches is first shown, then goes.
class SplashCloser : public QObject {
public:
    // Owned by the window, so it goes too if the window is destroyed unshown; the QPointer covers
    // a splash that closed earlier.
    SplashCloser(TamiroSplashScreen* splash, QWidget* window) : QObject(window), m_splash(splash) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (m_splash) m_splash->close();
            deleteLater();
        }
        return false;
    }

private:
    QPointer<TamiroSplashScreen> m_splash;
};

}  // namespace

// A headless job may never show the window, so waiting for its Show event could leave the splash
// up for good.
void TamiroSplashScreen::finishWhenShown(QWidget* first, bool headless) {
    if (first->isVisible())
        finish(first);
    else if (headless)
        close();
    else
        first->installEventFilter(new SplashCloser(this, first));
}

// QSplashScreen hides itself on a mouse press, so mouse button events stop here.
bool TamiroSplashScreen::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            return QSplashScreen::event(e);
    }
}

WorkInProgressPopup::WorkInProgressPopup(const QString& text, QWidget* parent) : QDialog(parent) {
    auto* layout = new QHBoxLayout(this);
    m_label = new QLabel(text, this);
    m_label->setStyleSheet(QStringLiteral("color: %1").arg(appPalette().color(QPalette::Highlight).name()));
    layout->addWidget(m_label, 0, Qt::AlignCenter);
    setMinimumSize(240, 80);
}

WorkInProgressPopup::~WorkInProgressPopup() {
    // Override cursors form a stack, so one is taken off only if this pop-up put one on.
    if (m_cursorSet) QApplication::restoreOverrideCursor();
}

void WorkInProgressPopup::showCentered() {
    if (isVisible()) return;
    // Shown before it is placed, because the frame size is only known afterwards. A parent centre
    // of 800, 500 and a 240 by 80 frame put the corner at 680, 460.
    show();
    if (QWidget* p = parentWidget()) {
        const QPoint centre = p->mapToGlobal(p->rect().center());
        move(centre - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
    if (!m_cursorSet) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursorSet = true;
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Non-exclusive actions are listed too, but noted by index and not connected, so they neither
// uncheck others nor get unchecked.
void ToolGroup::addAction(QAction* action, bool exclusive) {
    m_actions.push_back(action);
    if (exclusive)
        connect(action, &QAction::triggered, this, &ToolGroup::onTrigger);
    else
        m_nonExclusive.insert(int(m_actions.size()) - 1);
}

void ToolGroup::onTrigger(bool checked) {
    auto* source = qobject_cast<QAction*>(sender());
    // Unchecking the current tool changes nothing else, and a direct call has no sender, so
    // onTrigger only works through the signal.
    if (!checked || !source) return;
    for (size_t i = 0; i < m_actions.size(); ++i) {
        QAction* a = m_actions[i];
        if (a == source || !a->isChecked() || m_nonExclusive.contains(int(i))) continue;
        // Keeps toggled handlers of the other tools from running; the earlier blocked state is put
        // back, not simply cleared.
        const bool blocked = a->blockSignals(true);
        a->setChecked(false);
        a->blockSignals(blocked);
    }
}

TamiroQTreeWidget::TamiroQTreeWidget(QWidget* parent) : QTreeWidget(parent) {}

namespace {

int countItems(const QTreeWidgetItem* item) {
    int n = 1;
    for (int i = 0; i < item->childCount(); ++i) n += countItems(item->child(i));
    return n;
}

void preOrder(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
    out.push_back(item);
    for (int i = 0; i < item->childCount(); ++i) preOrder(item->child(i), out);
}

void descendantsWithChildren(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (child->childCount() > 0) out.push_back(child);
        descendantsWithChildren(child, out);
    }
}

}  // namespace

void TamiroQTreeWidget::selectAllItems() {
    int count = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) count += countItems(topLevelItem(i));
    if (count > kSelectAllLimit) {
        if (!selectAllWarningShown) {
            // Set before the box opens, so a second Ctrl+A meanwhile shows no second box.
            selectAllWarningShown = true;
            showAppMessageBox(mainWindow, tr("Too many objects!"),
                              tr("There are a lot of objects in the scene! \nThe \"Select All\" function is turned "
                                 "off as it would be too slow."),
                              kButtonOk, AppMessageKind::Warning);
        }
        return;
    }
    std::vector<QTreeWidgetItem*> items;
    items.reserve(size_t(count));
    for (int i = 0; i < topLevelItemCount(); ++i) preOrder(topLevelItem(i), items);
    QItemSelection selection;
    QModelIndex first, last;
    const QTreeWidgetItem* previous = nullptr;
    for (QTreeWidgetItem* item : items) {
        const QModelIndex index = indexFromItem(item, 0);
        // A run of siblings ends where an item's children come in between. Top-level A, B with
        // child B1, and C arrive as A, B, B1, C and give the ranges A to B, B1, and C.
        const bool continues = previous && item->parent() == previous->parent() && index.row() == last.row() + 1;
        if (!continues) {
            if (first.isValid()) selection.select(first, last);
            first = index;
        }
        last = index;
        previous = item;
    }
    // The last run has no successor to close it; an empty tree leaves first invalid.
    if (first.isValid()) selection.select(first, last);
    // Adds to the present selection in one call, so the change is signalled once.
    selectionModel()->select(selection, QItemSelectionModel::Select);
}

void TamiroQTreeWidget::keyPressEvent(QKeyEvent* event) {
    // The modifiers must be exactly Ctrl; Ctrl+Shift+A goes on to the base class.
    if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
        event->accept();
        selectAllItems();
    } else if (event->key() == Qt::Key_Delete) {
        event->accept();
        if (deleteSelectedObjects) deleteSelectedObjects(event->modifiers() == Qt::ShiftModifier);
    } else {
        QTreeWidget::keyPressEvent(event);
    }
}

void TamiroQTreeWidget::onItemExpanded(QTreeWidgetItem* item) { expandBranches(item, true); }

void TamiroQTreeWidget::onItemCollapsed(QTreeWidgetItem* item) { expandBranches(item, false); }

void TamiroQTreeWidget::expandBranches(QTreeWidgetItem* item, bool expand) {
    if (!item) return;
    // Without this, setExpanded would emit the tree's signals and could lead back here for each
    // branch.
    const QSignalBlocker block(this);
    std::vector<QTreeWidgetItem*> branches;
    if (selectionModel()->hasSelection() && item->isSelected())
        for (QTreeWidgetItem* selected : selectedItems())
            if (selected->childCount() > 0) branches.push_back(selected);
    // Shift adds the branches below this item, selected or not; a branch listed twice is merely
    // set to the same state again.
    if (keyboardModifiers() == Qt::ShiftModifier) descendantsWithChildren(item, branches);
    for (QTreeWidgetItem* branch : branches) branch->setExpanded(expand);
}

}  // namespace kestrix
