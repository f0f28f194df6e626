// Small classes the main window and its builders use: the splash screen and its picture, the
// busy pop-up, the tool group, the recent-list menu and the object-tree widget; the dialog base
// and the dark title bar come with it.
#pragma once

#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QSet>
#include <QSplashScreen>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "src/ui/widgets/dark_dialog.h"
#include "src/ui/widgets/dark_title_bar.h"

class QLabel;
class QMovie;

namespace kestrix {

// One splash picture; advances both animations by a frame. Either may be invalid.
QPixmap composeSplashPixmap(QMovie* background, QMovie* progress, const QPixmap& logo, QFont font,
                            float pixelRatio);

class TamiroSplashScreen : public QSplashScreen {
public:
    using QSplashScreen::QSplashScreen;

    // The start-up splash, shown with its animations running; it deletes itself on closing.
    static TamiroSplashScreen* showAnimated(float pixelRatio);
    // Closes it once `first` is on screen: now when it is, at once for a headless job, else
    // when `first` is first shown.
    void finishWhenShown(QWidget* first, bool headless);

protected:
    // A click does not close the splash.
    bool event(QEvent* event) override;
};

class WorkInProgressPopup : public QDialog {
    Q_OBJECT

public:
    WorkInProgressPopup(const QString& text, QWidget* parent);
    ~WorkInProgressPopup() override;
    // Shows it over the parent's centre with the wait cursor; once.
    void showCentered();

private:
    QLabel* m_label = nullptr;
    bool m_cursorSet = false;
};

// Keeps the checkable actions added as exclusive mutually exclusive.
class ToolGroup : public QObject {
    Q_OBJECT

public:
    explicit ToolGroup(QObject* parent) : QObject(parent) {}
    void addAction(QAction* action, bool exclusive);

public Q_SLOTS:
    void onTrigger(bool checked);

private:
    std::vector<QAction*> m_actions;
    QSet<int> m_nonExclusive;
};

// The scene's object tree: Ctrl+A selects every item (refused, with one warning, above 50000),
// Delete and Shift+Delete ask the main window to delete the selection (with children for Shift),
// and expanding or collapsing a selected branch does the same to every selected branch (with
// Shift, to every sub-branch too).
class TamiroQTreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    static constexpr int kSelectAllLimit = 50000;

    explicit TamiroQTreeWidget(QWidget* parent = nullptr);
    // Pre-order, every top-level item then its descendants; a range per run of siblings.
    void selectAllItems();

    // The parent of the warning; may be null.
    QWidget* mainWindow = nullptr;
    // The main window's deleteSelectedObjects(withChildren), set when it makes the tree; without it
    // Delete does nothing.
    std::function<void(bool withChildren)> deleteSelectedObjects;
    bool selectAllWarningShown = false;
    // The modifiers held while a branch opens; tests replace it.
    Qt::KeyboardModifiers (*keyboardModifiers)() = &QGuiApplication::keyboardModifiers;

public Q_SLOTS:
    void keyPressEvent(QKeyEvent* event) override;
    void onItemExpanded(QTreeWidgetItem* item);
    void onItemCollapsed(QTreeWidgetItem* item);

private:
    void expandBranches(QTreeWidgetItem* item, bool expand);
};

}  // namespace kestrix
