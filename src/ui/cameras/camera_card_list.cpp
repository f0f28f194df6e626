/*
 * Keeps cards in a vector whose order is the truth, and rebuilds the grid from it after each
 * change. Cards are found by comparing camera pointers. Inserting, taking or moving a card does
 * not renumber the others; appendCameras does that when it walks the list. The click filter is
 * independent of the lists: it holds back a click on a timer that a double click cancels.
 */
#include "src/ui/cameras/camera_card_list.h"

#include <QApplication>
#include <QGridLayout>
#include <QMouseEvent>
#include <QTimer>

#include "src/animation/camera_config.h"
#include "src/ui/cameras/camera_card.h"
#include "src/ui/cameras/camera_panel_host.h"

namespace kestrix {

TamiroCameraWidgetsList::TamiroCameraWidgetsList(int groupIndex, TamiroCameraGroupsList* panel,
                                                 CameraPanelHost* host, QWidget* parent)
    : QWidget(parent), m_groupIndex(groupIndex), m_panel(panel), m_host(host) {
    relayout();
}

int TamiroCameraWidgetsList::indexOf(const nebx::CameraConfig* camera) const {
    // A card whose camera is gone also reports null, so a null search would otherwise match it.
    if (!camera) return -1;
    for (int i = 0; i < m_cards.size(); ++i)
        if (m_cards[i]->camera() == camera) return i;
    return -1;
}

TamiroCameraWidget* TamiroCameraWidgetsList::cardOf(const nebx::CameraConfig* camera) const {
    const int at = indexOf(camera);
    return at < 0 ? nullptr : m_cards[at];
}

TamiroCameraWidget* TamiroCameraWidgetsList::insertCard(TamiroCameraWidget* card, nebx::CameraConfig* camera,
                                                        int index, const nebx::CameraConfig* reference,
                                                        bool above) {
    // An adopted card keeps its own camera and index; those two arguments serve only a new card.
    if (card)
        card->setParent(this);
    else
        card = new TamiroCameraWidget(camera, index, m_panel, m_host, this);
    const int at = reference ? indexOf(reference) : -1;
    if (at >= 0)
        m_cards.insert(above ? at : at + 1, card);
    else
        m_cards.append(card);  // also when the reference has no card here
    relayout();
    // Changing a widget's parent hides it, so an adopted card must be shown again.
    card->show();
    return card;
}

TamiroCameraWidget* TamiroCameraWidgetsList::takeCard(const nebx::CameraConfig* camera) {
    const int at = indexOf(camera);
    if (at < 0) return nullptr;
    TamiroCameraWidget* card = m_cards.takeAt(at);
    relayout();
    return card;
}

void TamiroCameraWidgetsList::deleteCamera(nebx::CameraConfig* camera) {
    if (indexOf(camera) < 0) return;
    // The host takes the card once it has noted where it stood (and whether it was current).
    if (m_host) m_host->onCamDelete(camera, true);
    // Looked up again after the host's call, so a card that has left the list in the meantime is
    // not deleted twice.
    if (TamiroCameraWidget* card = takeCard(camera)) card->deleteLater();
}

void TamiroCameraWidgetsList::deleteAllCameras() {
    // The list is emptied before the host is called, so a call back into it finds no cards. The
    // cards themselves stay usable in the loop because their deletion is deferred.
    const QVector<TamiroCameraWidget*> cards = m_cards;
    m_cards.clear();
    for (TamiroCameraWidget* card : cards) {
        card->deleteLater();
        if (m_host && card->camera()) m_host->onCamDelete(card->camera(), false);
    }
    relayout();
}

void TamiroCameraWidgetsList::appendCameras(QVector<nebx::CameraConfig*>& cameras, int firstIndex) {
    int next = firstIndex;
    for (TamiroCameraWidget* card : m_cards) {
        // Such a card uses up no number, so the live cards stay consecutive.
        if (!card->camera()) continue;  // its camera is gone; the card is on its way out
        cameras.append(card->camera());
        if (card->cameraIndex() != next) card->setCameraIndex(next);
        ++next;
    }
}

void TamiroCameraWidgetsList::moveCard(const nebx::CameraConfig* source,
                                       const nebx::CameraConfig* destination, bool above,
                                       int sourceGroupIndex) {
    // d is the slot to insert at, counted before the card is taken out, and e is the card's
    // present place. Moving card 1 below card 3 of five gives d = 4 and e = 1; taking the card out
    // shifts the slot to 3, and the order becomes 0,2,3,1,4.
    int d = -1, e = -1;
    for (int i = 0; i < m_cards.size(); ++i) {
        if (m_cards[i]->camera() == destination) d = above ? i : i + 1;
        if (m_cards[i]->camera() == source) e = i;
    }
    // The null checks matter because a null argument could have matched a card whose camera is
    // gone.
    if (!source || !destination || d < 0 || e < 0) return;
    if (sourceGroupIndex == -1 && (e <= 0 || d <= 0)) return;
    if (d == e) return;
    TamiroCameraWidget* card = m_cards.takeAt(e);
    if (e < d) --d;
    if (d >= m_cards.size())
        m_cards.append(card);
    else
        m_cards.insert(d, card);
    relayout();
}

TamiroCameraWidget* TamiroCameraWidgetsList::lastCard() const {
    return m_cards.isEmpty() ? nullptr : m_cards.last();
}

// Searches by card, because a card whose camera is gone can no longer be found through indexOf.
bool TamiroCameraWidgetsList::forgetCard(TamiroCameraWidget* card) {
    const int at = m_cards.indexOf(card);
    if (at < 0) return false;
    m_cards.remove(at);
    relayout();
    return true;
}

void TamiroCameraWidgetsList::relayout() {
    // A widget takes no second layout while it has one, so the old grid goes first; its cards
    // survive, being children of the list.
    delete layout();
    auto* grid = new QGridLayout(this);
    grid->setSpacing(4);
    grid->setContentsMargins(0, 0, 0, 0);
    // An empty grid already counts one row, so the first card lands in row 1 and each later card
    // in the next.
    for (TamiroCameraWidget* card : m_cards) grid->addWidget(card, grid->rowCount(), 0, 1, 2);
}

// ---- Click filter

ClickAndDoubleClickFilter::ClickAndDoubleClickFilter(QObject* watched)
    : QObject(watched), m_timer(new QTimer(this)), m_watched(watched) {
    // A little longer than the system's limit, so a double click at the last moment still finds
    // the timer running: 400 ms gives 440.
    m_timer->setInterval(int(QApplication::doubleClickInterval() * 1.1));
    connect(m_timer, &QTimer::timeout, this, &ClickAndDoubleClickFilter::clickTrigger);
    if (watched) watched->installEventFilter(this);
}

ClickAndDoubleClickFilter* ClickAndDoubleClickFilter::attach(QObject* watched) {
    // Only direct children count, so a filter that belongs to a nested widget is not mistaken for
    // this one. Unlike the constructor, this needs a non-null object.
    if (auto* existing =
            watched->findChild<ClickAndDoubleClickFilter*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new ClickAndDoubleClickFilter(watched);
}

int ClickAndDoubleClickFilter::interval() const { return m_timer->interval(); }

bool ClickAndDoubleClickFilter::eventFilter(QObject* object, QEvent* event) {
    if (object == m_watched) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                m_pressedButton = static_cast<QMouseEvent*>(event)->button();
                break;
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() == m_pressedButton && !m_timer->isActive())
                    m_timer->start();
                break;
            case QEvent::MouseButtonDblClick:
                if (static_cast<QMouseEvent*>(event)->button() == m_pressedButton) {
                    m_timer->stop();
                    Q_EMIT doubleClicked();
                    // The second release of a double click follows this event. With no button
                    // stored it matches nothing, so it cannot start the timer and report an extra
                    // click.
                    m_pressedButton = Qt::NoButton;
                }
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(object, event);
}

void ClickAndDoubleClickFilter::clickTrigger() {
    // The timer is a repeating one, and without the stop it would report the same click again and
    // again.
    m_timer->stop();
    Q_EMIT clicked();
    m_pressedButton = Qt::NoButton;
}

}  // namespace kestrix
