// Small classes the main window and its builders use: the splash screen and its picture, the
// busy pop-up, the tool group, the recent-list menu and the object-tree widget; the dialog base
// and the dark title bar come with it.
#pragma once

#include <QDialog>
#include <QMenu>
#include <QSet>
#include <QSplashScreen>
#include <QTreeWidget>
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

class TamiroQTreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    using QTreeWidget::QTreeWidget;

Q_SIGNALS:
    void keyPressEvent(QKeyEvent* event);

public Q_SLOTS:
    void onItemExpanded(QTreeWidgetItem*) {}
    void onItemCollapsed(QTreeWidgetItem*) {}
};

}  // namespace kestrix
