/*
 * Turns mouse gestures on one camera card into calls on the host and signals to the panel. The
 * constructor builds the parts and connects them, then sets the first state through the same
 * setters that later updates use. The camera's group and the card's index together decide the name
 * prefix and whether the card can be deleted. A drag passes through enter, move and drop handlers
 * that each read the payload afresh and check that its camera is still listed. The camera is held
 * by a guarded pointer, so the handlers test it before use.
 */
#include "src/ui/cameras/camera_card.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QToolButton>

#include "src/animation/camera_config.h"
#include "src/ui/cameras/camera_groups_list.h"
#include "src/ui/cameras/camera_mime_data.h"
#include "src/ui/cameras/camera_panel_host.h"
#include "src/ui/scene_states/scene_states_chooser.h"
#include "src/ui/widgets/app_palette.h"

namespace kestrix {

namespace {

// A style-sheet type selector for the widget's own class alone: its class name, with a
// namespace written "ns--Class" as style sheets spell it. Plain "QLabel" or "QFrame" rules would
// also reach the child labels (the scene-state chooser's among them).
QString ownSelector(const QWidget* widget) {
    // For the card this gives "kestrix--TamiroCameraWidget", because the class name reported by
    // the meta-object includes the namespace.
    return QString::fromLatin1(widget->metaObject()->className())
        .replace(QLatin1String("::"), QLatin1String("--"));
}

}  // namespace

// ---- Thumbnail

void TamiroCameraThumbnail::mousePressEvent(QMouseEvent* event) {
    // Other buttons leave the stored position alone, so the distance in mouseMoveEvent is measured
    // from the left press.
    if (event->button() == Qt::LeftButton) pressPosition = event->pos();
    TamiroClickableLabel::mousePressEvent(event);
}

void TamiroCameraThumbnail::mouseMoveEvent(QMouseEvent* event) {
    // The distance is the sum of the horizontal and vertical offsets: with a start distance of 10,
    // a move of 6 right and 4 down is enough.
    if ((event->buttons() & Qt::LeftButton) &&
        (event->pos() - pressPosition).manhattanLength() >= QApplication::startDragDistance())
        Q_EMIT dragStarted();
    QLabel::mouseMoveEvent(event);
}

// ---- Card

TamiroCameraWidget::TamiroCameraWidget(nebx::CameraConfig* camera, int index, TamiroCameraGroupsList* panel,
                                       CameraPanelHost* host, QWidget* parent)
    : QFrame(parent), m_panel(panel), m_host(host), m_camera(camera), m_index(index) {
    setAcceptDrops(true);
    m_updateAction =
        new QAction(QIcon(QStringLiteral(":/res/icons/update_icon.svg")), tr("Update camera"), this);
    m_nameLabel = new TamiroClickableLabel(this);
    m_nameLabel->setCursor(Qt::IBeamCursor);
    // The card watches its label so that eventFilter can elide the name again when the label's
    // width, font or visibility changes.
    m_nameLabel->installEventFilter(this);
    m_thumbnail = new TamiroCameraThumbnail(this);
    m_thumbnail->setToolTip(tr("Double-click to switch to this camera"));
    m_thumbnail->clickOnRelease = true;
    m_updateButton = new QToolButton(this);
    m_updateButton->setDefaultAction(m_updateAction);
    m_deleteButton = new TamiroDeleteToolButton(this);
    m_nameLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_nameEditor = new QLineEdit(camera ? camera->objectName() : QString(), this);
    // The editor shares a grid cell with the name label and stays hidden until startRename swaps
    // the two.
    m_nameEditor->hide();
    m_thumbnail->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_thumbnail->setFixedSize(nebx::CameraConfig::kThumbnailWidth, nebx::CameraConfig::kThumbnailHeight);
    // The cast gives both list elements one type; the braced list could not be deduced from two
    // different pointer types.
    for (QToolButton* b : {m_updateButton, static_cast<QToolButton*>(m_deleteButton)}) {
        b->setFixedSize(24, 24);
        b->setProperty("tighter", true);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setIconSize(QSize(24, 24));
    }
    // Needs m_thumbnail, which becomes the chooser's parent, and must come before setCurrent
    // below, which disables the chooser on a new card.
    rebuildSceneStateChooser();

    auto* grid = new QGridLayout(this);
    // The thumbnail covers rows 1 and 2, so the two buttons stack beside it in column 2, and the
    // name row runs under all three columns.
    grid->addWidget(m_thumbnail, 1, 0, 2, 2);
    grid->addWidget(m_updateButton, 1, 2, Qt::AlignCenter);
    grid->addWidget(m_deleteButton, 2, 2, Qt::AlignCenter);
    grid->addWidget(m_nameLabel, 3, 0, 1, 3);
    grid->addWidget(m_nameEditor, 3, 0, 1, 3);
    grid->setSpacing(2);
    grid->setContentsMargins(2, 2, 2, 2);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);

    connect(m_nameLabel, &TamiroClickableLabel::doubleClicked, this, &TamiroCameraWidget::startRename);
    connect(m_nameEditor, &QLineEdit::editingFinished, this, &TamiroCameraWidget::finishRename);
    // The card can outlive its camera, and the guarded pointer is null by then, so a late click
    // does nothing.
    connect(m_thumbnail, &TamiroClickableLabel::clicked, this, [this] {
        if (m_host && m_camera) m_host->onCamLoad(m_camera, false);
    });
    connect(m_thumbnail, &TamiroClickableLabel::doubleClicked, this, [this] {
        if (m_host && m_camera) m_host->onCamLoad(m_camera, true);
    });
    connect(m_thumbnail, &TamiroCameraThumbnail::dragStarted, this, &TamiroCameraWidget::startDrag);
    connect(m_updateAction, &QAction::triggered, this, [this] {
        if (m_host && m_camera) m_host->onCamOverwrite(m_camera);
        refreshDeleteButton();
    });
    // The group is read when the button is used, so a card that has changed groups since it was
    // built reports its present one.
    connect(m_deleteButton, &TamiroDeleteToolButton::deleteTriggered, this, [this] {
        if (m_camera) Q_EMIT cameraDeleted(m_camera, m_camera->groupIndex);
    });
    if (camera) {
        // Passing the stored index back keeps the card's number and rebuilds the prefixed name
        // from the new object name.
        connect(camera, &QObject::objectNameChanged, this, [this] { setCameraIndex(m_index); });
        connect(camera, &QObject::objectNameChanged, m_thumbnail, &QWidget::setToolTip);
        connect(camera, &nebx::CameraConfig::thumbnailUpdated, this, &TamiroCameraWidget::setThumbnail);
        connect(camera, &nebx::CameraConfig::sceneStateUpdated, this,
                &TamiroCameraWidget::onSceneStateUpdated);
    }
    // These calls come last because they touch the label, both buttons, the thumbnail and the
    // chooser, which must all exist by now.
    setThumbnail(camera ? camera->thumbnail() : QPixmap());
    setCameraIndex(index);
    setCurrent(false);
}

nebx::CameraConfig* TamiroCameraWidget::camera() const { return m_camera; }

// A camera in a group can always be deleted from its card. An ungrouped one must be user-made
// (negative scene index) and not hold index 0. So an ungrouped user camera shows the button at
// index 3 but not at 0, and an ungrouped scene camera never shows it.
void TamiroCameraWidget::refreshDeleteButton() {
    const bool grouped = m_camera && m_camera->groupIndex != -1;
    const bool userMade = m_camera && m_camera->sceneCameraIndex < 0;
    m_deleteButton->setVisible(grouped || (userMade && m_index > 0));
}

void TamiroCameraWidget::setCameraIndex(int index) {
    m_index = index;
    refreshDeleteButton();
    // A camera with two or more keyframes cannot be overwritten from the card.
    m_updateButton->setEnabled(m_camera && m_camera->keyframes.size() < 2);
    QString prefix;
    // Index 0 reads "[Home] " only for an ungrouped camera; in a group it reads "[F0] ". Index 12
    // gives "[F12] ", while 13 and above, or a negative index, get no prefix.
    if (index == 0 && m_camera && m_camera->groupIndex == -1)
        prefix = QStringLiteral("[Home] ");
    else if (index >= 0 && index <= 12)
        prefix = QStringLiteral("[F%1] ").arg(index);
    const QString name = m_camera ? m_camera->objectName() : QString();
    m_fullName = prefix + name;
    // The same test as in startRename, so the hint offers a rename just where a double click
    // starts one.
    const bool userMade = m_camera && m_camera->sceneCameraIndex < 0;
    m_nameHint = userMade ? tr("Double-click to rename") : tr("Can't rename tsscene camera");
    showName();
}

void TamiroCameraWidget::showName() {
    // A hidden card's label has not been laid out: its width says nothing about the room.
    const int room = m_nameLabel->isVisible() ? m_nameLabel->contentsRect().width() : 0;
    // Without a known width the full name is set, and the label's later Show or Resize event
    // brings the call that elides it.
    const QString shown =
        room > 0 ? m_nameLabel->fontMetrics().elidedText(m_fullName, Qt::ElideRight, room) : m_fullName;
    // Events of the label itself lead here, so an unchanged text is not set again and causes no
    // further layout work.
    if (m_nameLabel->text() != shown) m_nameLabel->setText(shown);
    const QString tip = shown == m_fullName ? m_nameHint : m_fullName + QLatin1Char('\n') + m_nameHint;
    if (m_nameLabel->toolTip() != tip) m_nameLabel->setToolTip(tip);
}

// Show counts because showName cannot elide while the label is hidden, as it is during a rename.
// The base result is returned, so the label still handles the event itself.
bool TamiroCameraWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_nameLabel && (event->type() == QEvent::FontChange || event->type() == QEvent::Resize ||
                                   event->type() == QEvent::Show))
        showName();
    return QFrame::eventFilter(watched, event);
}

void TamiroCameraWidget::setCurrent(bool current) {
    const QPalette& palette = appPalette();
    const QString color =
        (current ? palette.color(QPalette::Highlight) : palette.color(QPalette::Text)).name();
    // Bold text is wider, so the same name may need eliding once the card becomes current; the
    // label's font change reaches showName through eventFilter.
    m_nameLabel->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-weight: %2; background-color: none; }")
            .arg(color, current ? QStringLiteral("bold") : QStringLiteral("normal")));
    setStyleSheet(
        QStringLiteral("QFrame { background-color: %1; } QFrame:hover { background-color: %2; }")
            .arg(current ? QStringLiteral("#364951") : QStringLiteral("none"), QStringLiteral("#364951")));
    // Only the current card lets the user pick a linked scene state.
    if (m_chooser) m_chooser->setEnabled(current);
}

void TamiroCameraWidget::setDropMarker(int marker) {
    // Move events arrive continuously during a drag, and this spares the card a new style sheet
    // for each one that leaves the marker as it was.
    if (marker == m_dropMarker) return;
    m_dropMarker = marker;
    const QString highlight = appPalette().color(QPalette::Highlight).name();
    const QString self = ownSelector(this);
    if (marker == 1)
        setStyleSheet(
            QStringLiteral("%1 { border-top: 2px solid %2; border-radius: 0; }").arg(self, highlight));
    else if (marker == 2)
        setStyleSheet(
            QStringLiteral("%1 { border-bottom: 2px solid %2; border-radius: 0; }").arg(self, highlight));
    else
        setStyleSheet(QStringLiteral("%1 { border: none; }").arg(self));
}

void TamiroCameraWidget::setThumbnail(const QPixmap& pixmap) {
    m_thumbnail->setPixmap(pixmap.isNull() ? nebx::CameraConfig::blankThumbnail() : pixmap);
    // The keyframe count is read on each call, so the red border of an animated camera is brought
    // up to date along with its picture.
    const bool animated = m_camera && m_camera->keyframes.size() >= 2;
    m_thumbnail->setStyleSheet(
        (animated ? QStringLiteral("%1 { border: 1px solid red; }") : QStringLiteral("%1 { border: none; }"))
            .arg(ownSelector(m_thumbnail)));
}

// The chooser is a child of the thumbnail and belongs to no layout, so its size is set by hand
// here and in resizeEvent. Deleting the old one also drops its connections, and deleting null does
// nothing.
void TamiroCameraWidget::rebuildSceneStateChooser() {
    delete m_chooser;
    m_chooser = new TamiroSceneStatesChooserWidget(m_camera ? m_camera->linkedSceneState : -1,
                                                   m_host ? m_host->sceneStates() : nullptr, m_thumbnail);
    // The callback captures the host pointer itself and so does not depend on the card.
    if (CameraPanelHost* host = m_host)
        m_chooser->applyState = [host](int index) { host->chooseSceneState(index); };
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    m_chooser->show();
    connect(m_chooser, &TamiroSceneStatesChooserWidget::sceneStateChanged, this, [this](int ssIdx) {
        m_chooser->setFixedSize(m_thumbnail->width(), 24);
        if (m_camera) m_camera->linkedSceneState = ssIdx;
    });
}

void TamiroCameraWidget::onSceneStateUpdated(int& stateIdx) {
    if (!m_chooser) {
        rebuildSceneStateChooser();
        return;
    }
    m_chooser->showState(stateIdx);
    // Emitted on the chooser's behalf so that the handler connected in rebuildSceneStateChooser
    // writes the state into the camera's link.
    Q_EMIT m_chooser->sceneStateChanged(stateIdx);
}

void TamiroCameraWidget::resizeEvent(QResizeEvent* event) {
    const int spacing = layout() ? layout()->spacing() : 0;
    // Spans from the thumbnail's left edge to the update button's right edge, plus one spacing:
    // with the thumbnail at 2, the button at 106 and 24 wide, and a spacing of 2, the width is 106
    // + 2 + 24 - 2 = 130.
    const int width = m_updateButton->x() + spacing + m_updateButton->width() - m_thumbnail->x();
    m_nameLabel->setFixedSize(width, 16);
    m_nameEditor->setFixedWidth(width);
    if (m_chooser) m_chooser->setFixedSize(m_thumbnail->width(), 24);
    QFrame::resizeEvent(event);
}

void TamiroCameraWidget::focusOutEvent(QFocusEvent* event) {
    setDropMarker(0);
    QFrame::focusOutEvent(event);
}

void TamiroCameraWidget::startRename() {
    if (!m_camera || m_camera->sceneCameraIndex >= 0) return;
    m_nameLabel->hide();
    // Loaded anew each time, since the name may have changed or an earlier edit may have been left
    // empty.
    m_nameEditor->setText(m_camera->objectName());
    m_nameEditor->show();
    // Typed keys go to the name, not to the window's one-key shortcuts (tools, cameras).
    m_nameEditor->selectAll();
    m_nameEditor->setFocus();
}

// Runs on Return and on loss of focus. Hiding the focused editor can bring a second call; once the
// host has applied the name, the comparison keeps that call from renaming again. An empty text
// leaves the old name.
void TamiroCameraWidget::finishRename() {
    const QString text = m_nameEditor->text();
    if (m_camera && m_host && !text.isEmpty() && text != m_camera->objectName())
        m_host->onCamRename(m_camera, text);
    m_nameLabel->show();
    m_nameEditor->hide();
}

void TamiroCameraWidget::startDrag() {
    if (!m_camera) return;
    startCameraDrag(this, m_camera, m_camera->groupIndex, m_camera->thumbnail());
}

// ---- Drops

int TamiroCameraWidget::draggedIndex(const nebx::CameraConfig* dragged) const {
    return m_panel ? m_panel->globalIndexOf(dragged) : -1;
}

bool TamiroCameraWidget::isListed(const nebx::CameraConfig* camera) const {
    return camera && hostKeeps(m_host, camera);
}

void TamiroCameraWidget::dragEnterEvent(QDragEnterEvent* event) {
    const TamiroMimeData* data = cameraPayload(event);
    if (!data) {
        event->ignore();
        return;
    }
    Q_EMIT requestScroll();
    const nebx::CameraConfig* dragged = data->camera();
    // The camera at global index 0 cannot be dragged elsewhere. Without a panel the index is -1,
    // which passes.
    if (isListed(dragged) && draggedIndex(dragged) != 0) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TamiroCameraWidget::dragMoveEvent(QDragMoveEvent* event) {
    const TamiroMimeData* data = cameraPayload(event);
    if (!data) return;
    Q_EMIT requestScroll();
    const nebx::CameraConfig* dragged = data->camera();
    const int sourceGroup = data->groupIndex();
    if (!isListed(dragged) || !m_camera) {
        event->ignore();
        return;
    }
    const int from = draggedIndex(dragged);
    const int ownGroup = m_camera->groupIndex;
    // The card at index 0 skips the upper-half test, so a drop on it can only land below.
    if (m_index != 0) {
        if (dragged == m_camera) {
            event->ignore();
            return;
        }
        if (event->pos().y() < height() / 2) {
            // A drop that would leave the order as it is gets refused. Over card 3, camera 2 of
            // the same group is refused in the upper half and camera 4 in the lower. From another
            // group both are accepted, because the drop still changes the group.
            if (from == m_index - 1 && sourceGroup == ownGroup) {
                event->ignore();
            } else {
                setDropMarker(1);
                event->accept();
            }
            return;
        }
    }
    if (from == m_index + 1 && sourceGroup == ownGroup) {
        event->ignore();
    } else {
        setDropMarker(2);
        event->accept();
    }
}

void TamiroCameraWidget::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropMarker(0);
    QFrame::dragLeaveEvent(event);
}

void TamiroCameraWidget::dropEvent(QDropEvent* event) {
    const TamiroMimeData* data = cameraPayload(event);
    if (!data) return;
    nebx::CameraConfig* dragged = data->camera();
    if (isListed(dragged) && m_camera) {
        // Repeats the halves used in dragMoveEvent, so the card lands where the marker showed: at
        // a height of 100, y = 49 is above and y = 50 below.
        const bool above = m_index != 0 && event->pos().y() < height() / 2;
        Q_EMIT cameraGroupChanged(data->groupIndex(), dragged, m_camera->groupIndex, m_camera, above);
    } else {
        event->ignore();
    }
    // A drop is not followed by a drag-leave event, so the marker has to be cleared here, for a
    // refused camera too.
    setDropMarker(0);
}

}  // namespace kestrix
