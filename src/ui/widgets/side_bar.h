// The icon tabs at an edge of the main window whose panel pages float over the viewport (shown on
// a click or hover, hidden shortly after the mouse left) or are pinned beside it.
#pragma once

#include <QIcon>
#include <QMap>
#include <QString>
#include <QTabBar>
#include <QTimer>

class QGridLayout;
class QStackedWidget;

namespace kestrix {

// Hides a widget a moment after the mouse left it, unless the keyboard focus is inside it.
class TamiroWidgetAutoHider : public QObject {
    Q_OBJECT

public:
    static constexpr int kHideMs = 600;
    // The watched widget must receive hover events.
    TamiroWidgetAutoHider(QWidget* watched, QObject* parent);

    bool pinned = false;
    bool hovered = false;
    QTimer& hideTimer() { return m_timer; }
    // The watched widget goes after the delay, as when the mouse leaves it: not while pinned,
    // hidden or holding the focus.
    void hideSoon();
    // Tests shorten the delay; the side bar restores it on unpinning.
    void setHideInterval(int ms);
    int hideInterval() const { return m_interval; }

Q_SIGNALS:
    void timedOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onAppFocusChanged(QWidget* old, QWidget* now);

private:
    bool holdsFocus(const QWidget* w) const;

    QWidget* m_widget;
    QTimer m_timer;
    int m_interval = kHideMs;
};

struct SideTabInfo {
    int position = -1;
    int page = -1;  // negative: the tab has no page
    QIcon icon;
    QString label;
    QString toolTip;  // without the pin hint
};

class TamiroSideBar : public QTabBar {
    Q_OBJECT

public:
    static constexpr int kHoverMs = 200;
    TamiroSideBar(QStackedWidget* panel, bool rightSide, QWidget* parent);

    // Its item at row 0, column 1 is the area beside which the panel floats.
    void setDockLayout(QGridLayout* layout);
    void setHoverEnabled(bool enabled);
    void addKeyedTab(const QIcon& icon, const QString& label, int page, const QString& toolTip,
                     const QString& key);
    int indexOfKey(const QString& key) const;
    void restoreTab(const QString& key);
    void togglePin();
    bool isPinned() const { return m_hider->pinned; }
    // The mouse went where a floating panel floats over (the viewport): the panel goes after the
    // auto-hider's delay unless the focus is inside it.
    void hideFloatingPanelSoon() { m_hider->hideSoon(); }
    void setTabStyle(int kind);

    TamiroWidgetAutoHider* autoHider() const { return m_hider; }
    const QMap<QString, SideTabInfo>& tabInfos() const { return m_tabs; }
    void setHoverInterval(int ms) { m_hoverTimer.setInterval(ms); }

Q_SIGNALS:
    void hoveredTabChanged(int index);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onHoverTimeout();
    void onChange(int index);
    void onHoverChange(int index);
    void onPinUnpin(int index);

private:
    // A floating panel below the bar, down to the area's bottom; placed again whenever the bar,
    // the panel's width or the area changes, so that it never stays where the bar was.
    void placeFloatingPanel();
    void schedulePlacement();

    QMap<QString, SideTabInfo> m_tabs;
    QStackedWidget* m_panel;
    QGridLayout* m_dock = nullptr;
    TamiroWidgetAutoHider* m_hider = nullptr;
    QTimer m_hoverTimer;
    bool m_rightSide;
    bool m_hoverEnabled = false;
    bool m_ignoreNextClick = false;
    bool m_placementPending = false;
    int m_hoveredIndex = -1;
};

}  // namespace kestrix
