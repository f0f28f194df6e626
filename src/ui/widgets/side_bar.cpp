#include "src/ui/widgets/side_bar.h"

#include <QApplication>
#include <QGridLayout>
#include <QHoverEvent>
#include <QPalette>
#include <QStackedWidget>
#include <algorithm>

#include "src/ui/widgets/app_palette.h"

namespace kestrix {

TamiroWidgetAutoHider::TamiroWidgetAutoHider(QWidget* watched, QObject* parent)
    : QObject(parent), m_widget(watched) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(m_interval);
    connect(&m_timer, &QTimer::timeout, m_widget, &QWidget::hide);
    connect(&m_timer, &QTimer::timeout, this, &TamiroWidgetAutoHider::timedOut);
    connect(qApp, &QApplication::focusChanged, this, &TamiroWidgetAutoHider::onAppFocusChanged);
    m_widget->installEventFilter(this);
}

void TamiroWidgetAutoHider::setHideInterval(int ms) {
    m_interval = ms;
    m_timer.setInterval(ms);
}

void TamiroWidgetAutoHider::hideSoon() {
    if (pinned || m_widget->isHidden() || holdsFocus(QApplication::focusWidget())) return;
    m_timer.start();
}

bool TamiroWidgetAutoHider::holdsFocus(const QWidget* w) const {
    // Across windows too: a pop-up the widget's content opens (a name asked for) is still it.
    for (; w; w = w->parentWidget())
        if (w == m_widget) return true;
    return false;
}

bool TamiroWidgetAutoHider::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_widget || pinned) return false;
    if (event->type() == QEvent::HoverEnter) {
        hovered = true;
        m_timer.stop();
        m_widget->show();
    } else if (event->type() == QEvent::HoverLeave) {
        hovered = false;
        if (!holdsFocus(QApplication::focusWidget())) m_timer.start();
    }
    return false;
}

void TamiroWidgetAutoHider::onAppFocusChanged(QWidget* old, QWidget* now) {
    if (holdsFocus(now)) {
        // The mouse may have left for the pop-up the focus went to: that is no leaving.
        m_timer.stop();
        return;
    }
    if (hovered || pinned) return;
    // Not the user going elsewhere: the focus handed back by a closing pop-up of the widget's own,
    // or arriving in the widget's window from another (the window activated by the click that has
    // just shown the widget). The widget goes as the mouse leaves it.
    if (old && holdsFocus(old) && old->window()->isHidden()) return;
    const QWidget* window = m_widget->window();
    if (now && now->window() == window && (!old || old->window() != window)) return;
    m_widget->hide();
}

TamiroSideBar::TamiroSideBar(QStackedWidget* panel, bool rightSide, QWidget* parent)
    : QTabBar(parent), m_panel(panel), m_rightSide(rightSide) {
    // Made here, not among the members: a child's arrival is an event, and event() reads
    // the members.
    m_hider = new TamiroWidgetAutoHider(panel, this);
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(kHoverMs);
    setAttribute(Qt::WA_Hover);
    m_panel->setAttribute(Qt::WA_Hover);
    setDrawBase(false);
    setShape(QTabBar::RoundedNorth);
    connect(&m_hoverTimer, &QTimer::timeout, this, &TamiroSideBar::onHoverTimeout);
    connect(m_hider, &TamiroWidgetAutoHider::timedOut, this, [this] { setTabStyle(0); });
    connect(this, &QTabBar::tabBarClicked, this, &TamiroSideBar::onChange);
    connect(this, &TamiroSideBar::hoveredTabChanged, this, &TamiroSideBar::onHoverChange);
    connect(this, &QTabBar::tabBarDoubleClicked, this, &TamiroSideBar::onPinUnpin);
}

void TamiroSideBar::setHoverEnabled(bool enabled) {
    m_hoverTimer.stop();
    m_hoverEnabled = enabled;
}

void TamiroSideBar::addKeyedTab(const QIcon& icon, const QString& label, int page, const QString& toolTip,
                                const QString& key) {
    const int index = addTab(icon, label);
    setTabToolTip(index, toolTip + tr(" / Double click to pin/unpin"));
    setIconSize(QSize(24, 24));
    setExpanding(false);
    setObjectName(QStringLiteral("sideTab"));
    setFixedWidth(300);
    m_tabs[key] = SideTabInfo{index, page, icon, label, toolTip};
    setTabData(count() - 1, key);
}

int TamiroSideBar::indexOfKey(const QString& key) const {
    for (int i = 0; i < count(); ++i)
        if (tabData(i) == QVariant(key)) return i;
    return -1;
}

void TamiroSideBar::restoreTab(const QString& key) {
    const auto it = m_tabs.constFind(key);
    if (indexOfKey(key) >= 0 || it == m_tabs.constEnd()) return;
    const SideTabInfo info = *it;
    if (count() < info.position) {
        addKeyedTab(info.icon, info.label, info.page, info.toolTip, key);
        return;
    }
    const int index = insertTab(info.position, info.icon, info.label);
    setTabToolTip(index, info.toolTip + tr(" / Double click to pin/unpin"));
    setIconSize(QSize(24, 24));
    setTabData(index, key);
}

bool TamiroSideBar::event(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Move || type == QEvent::Resize) schedulePlacement();
    if (m_hoverEnabled &&
        (type == QEvent::HoverEnter || type == QEvent::HoverLeave || type == QEvent::HoverMove)) {
        const int i = tabAt(static_cast<QHoverEvent*>(event)->pos());
        if (type != QEvent::HoverLeave && m_hider->hideTimer().isActive()) {
            // The mouse came back from the panel onto the bar.
            m_hider->hideTimer().stop();
            m_panel->show();
        }
        if (i == currentIndex() && m_panel->isVisible()) {
            m_hoverTimer.stop();
            m_hoveredIndex = -1;
        } else if (!m_hoverTimer.isActive() || i != m_hoveredIndex) {
            m_hoveredIndex = i;
            m_hoverTimer.start();
        }
    }
    return QTabBar::event(event);
}

void TamiroSideBar::onHoverTimeout() {
    if (m_hoverEnabled) Q_EMIT hoveredTabChanged(m_hoveredIndex);
    m_hoveredIndex = -1;
}

void TamiroSideBar::onHoverChange(int index) {
    if (isPinned() || index < 0) return;
    setCurrentIndex(index);
    onChange(index);
}

void TamiroSideBar::onChange(int index) {
    if (m_ignoreNextClick) {
        m_ignoreNextClick = false;
        return;
    }
    const auto it = m_tabs.constFind(tabData(index).toString());
    if (it == m_tabs.constEnd() || it->page < 0) return;
    setTabStyle(1);
    const int previous = m_panel->currentIndex();
    m_panel->setCurrentIndex(it->page);
    if (isPinned()) return;
    placeFloatingPanel();
    if (m_panel->isHidden() || previous != it->page) {
        m_hider->hideTimer().stop();
        m_panel->show();
    }
}

void TamiroSideBar::placeFloatingPanel() {
    m_placementPending = false;
    if (isPinned()) return;
    // Without a dock layout there is no area to float beside: the panel keeps its geometry.
    if (m_dock) {
        if (QLayoutItem* area = m_dock->itemAtPosition(0, 1)) {
            // Below the bar, never over it: the pages are native windows, which take the mouse
            // from whatever they cover, so a panel over its bar would keep the other tabs from
            // being clicked. Bar, panel and area may have different parents. The selected tab's
            // look, just set, may make the bar taller once laid out.
            QWidget* parent = m_panel->parentWidget();
            QWidget* areaParent = m_dock->parentWidget();
            const int barHeight = std::max(height(), sizeHint().height());
            const QPoint top = parent ? parent->mapFromGlobal(mapToGlobal(QPoint(0, barHeight))) : pos();
            const int bottom =
                parent && areaParent
                    ? parent->mapFromGlobal(areaParent->mapToGlobal(area->geometry().bottomLeft())).y()
                    : area->geometry().bottom();
            m_panel->move(top);
            m_panel->resize(m_panel->sizeHint().width(), std::max(0, bottom - top.y() + 1));
        }
    }
}

void TamiroSideBar::schedulePlacement() {
    if (!m_hider || m_placementPending || isPinned() || !m_panel->isVisible()) return;
    m_placementPending = true;
    // After the layouts that move the bar and size the area have run.
    QMetaObject::invokeMethod(
        this, [this] { placeFloatingPanel(); }, Qt::QueuedConnection);
}

void TamiroSideBar::setDockLayout(QGridLayout* layout) {
    if (m_dock && m_dock->parentWidget()) m_dock->parentWidget()->removeEventFilter(this);
    m_dock = layout;
    if (m_dock && m_dock->parentWidget()) m_dock->parentWidget()->installEventFilter(this);
    m_panel->installEventFilter(this);
}

bool TamiroSideBar::eventFilter(QObject* watched, QEvent* event) {
    // The panel widens to its content after it was placed, and the window's resizing moves the
    // bar and the area: a floating panel follows, or it reaches past the window's edge.
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || (watched == m_panel && type == QEvent::Show)) schedulePlacement();
    // However a floating panel went (the focus elsewhere, the delay), its tab is no longer marked.
    if (watched == m_panel && type == QEvent::Hide && !event->spontaneous() && !isPinned()) setTabStyle(0);
    return QTabBar::eventFilter(watched, event);
}

void TamiroSideBar::onPinUnpin(int index) {
    m_ignoreNextClick = true;
    const auto it = m_tabs.constFind(tabData(index).toString());
    if (it != m_tabs.constEnd() && it->page >= 0) togglePin();
}

void TamiroSideBar::togglePin() {
    if (m_hider->pinned) {
        m_hider->pinned = false;
        m_hider->hideTimer().setInterval(m_hider->hideInterval());
        if (m_dock) m_dock->removeWidget(m_panel);
        m_panel->hide();
        setTabStyle(0);
    } else {
        m_hider->pinned = true;
        m_hider->hideTimer().stop();
        m_panel->show();
        if (m_dock) m_dock->addWidget(m_panel, 0, m_rightSide ? 2 : 0, 2, 1);
        setTabStyle(2);
    }
}

void TamiroSideBar::setTabStyle(int kind) {
    if (kind == 1 || kind == 2) {
        const QPalette& p = appPalette();
        setStyleSheet(
            QStringLiteral(
                "QTabBar::tab:selected { color: %1; background-color: %2; border-bottom: 1px solid %3;}")
                .arg(p.color(QPalette::Highlight).name(), p.color(QPalette::Base).name(),
                     p.color(QPalette::Highlight).name()));
    } else {
        setStyleSheet(QStringLiteral("QTabBar::tab:selected { \tborder-style: hidden; }"));
    }
}

}  // namespace kestrix
