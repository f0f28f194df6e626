// Small classes the main window and its builders use: the splash screen and its picture, the
// busy pop-up, the tool group, the recent-list menu, the object-tree widget and the dialog base.
#pragma once

#include <QDialog>
#include <QMenu>
#include <QSet>
#include <QSplashScreen>
#include <QTreeWidget>
#include <vector>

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

// The base of the application's dialogs: the dark title bar, then open.
class TamiroDarkDialog : public QDialog {
    Q_OBJECT

public:
    using QDialog::QDialog;
    void open() override;
};

// The dark title bar of a window: a native feature elsewhere, nothing to do on Linux.
inline void setDarkTitleBar(QWidget*) {}

}  // namespace kestrix
