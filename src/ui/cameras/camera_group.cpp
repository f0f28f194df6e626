/*
 * Builds one camera group of the panel: a header bar with name, scene state chooser and delete
 * button, above an indented list of camera cards. A click on the header flips its arrow and
 * signals the group, which hides or shows the list; a double-click on the name opens an editor,
 * and a changed name is reported to the host. Drags are checked here, but a drop merely emits a
 * signal with the camera, its source group and this group's index. That index is held by group,
 * header and list alike, so it has to be changed through the group's setIndex.
 */
#include "src/ui/cameras/camera_group.h"

#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QSpacerItem>
#include <QStackedWidget>

#include "src/ui/cameras/camera_card_list.h"
#include "src/ui/cameras/camera_groups_list.h"
#include "src/ui/cameras/camera_mime_data.h"
#include "src/ui/cameras/camera_panel_host.h"
#include "src/ui/scene_states/scene_states_chooser.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/resource_icon.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

namespace {

QPixmap iconPixmap(const char* name, int size) { return resourceIcon(name).pixmap(size, size); }

}  // namespace

// ---- Header

TamiroCameraGroupControl::TamiroCameraGroupControl(const QString& name,
                                                   const QVector<TamiroCameraGroup*>* groups, int groupIndex,
                                                   int sceneStateIdx, CameraPanelHost* host, QWidget* parent)
    : QFrame(parent), m_groups(groups), m_host(host), m_index(groupIndex) {
    m_collapsedArrow = iconPixmap("right_arrow_blue.svg", 12);
    m_expandedArrow = iconPixmap("down_arrow_blue.svg", 12);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(2);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSizeConstraint(QLayout::SetMinimumSize);

    m_nameStack = new QStackedWidget(this);
    m_nameLabel = new TamiroClickableLabel(m_nameStack);
    // Set before the first setGroupName, which appends it to the tooltip.
    m_renameHint = tr("\nDouble-click to rename");
    QString unique = name;
    makeNameUnique(unique);
    m_nameLabel->setCursor(Qt::IBeamCursor);
    m_nameLabel->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }").arg(appPalette().color(QPalette::Text).name()));
    m_nameStack->addWidget(m_nameLabel);
    m_filter = ClickAndDoubleClickFilter::attach(m_nameLabel);
    m_nameEditor = new QLineEdit(m_nameStack);
    setGroupName(unique);
    m_nameStack->addWidget(m_nameEditor);
    m_nameStack->setCurrentWidget(m_nameLabel);

    auto* folder = new QLabel(this);
    folder->setPixmap(iconPixmap("browse.svg", 18));
    m_arrowLabel = new QLabel(this);
    m_arrowLabel->setPixmap(m_expandedArrow);
    row->addWidget(m_arrowLabel);
    row->addWidget(folder);
    row->addWidget(m_nameStack);
    row->addStretch();
    m_chooser = new TamiroSceneStatesChooserWidget(sceneStateIdx, host ? host->sceneStates() : nullptr, this);
    // Without a host the chooser works on no states and gets no callback. The callback keeps the
    // bare host pointer, so the host must outlive the chooser's use of it.
    if (host) m_chooser->applyState = [host](int index) { host->chooseSceneState(index); };
    row->addWidget(m_chooser);
    m_deleteButton = new TamiroDeleteToolButton(this);
    m_deleteButton->setFixedSize(24, 24);
    m_deleteButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_deleteButton->setStyleSheet(QStringLiteral("padding: 2"));
    m_deleteButton->setIconSize(QSize(24, 24));
    row->addWidget(m_deleteButton);
    setStyleSheet(
        QStringLiteral("QFrame { background-color: %1; }").arg(appPalette().color(QPalette::Light).name()));

    connect(m_filter, &ClickAndDoubleClickFilter::doubleClicked, this,
            &TamiroCameraGroupControl::onGroupNameStartEdit);
    connect(m_filter, &ClickAndDoubleClickFilter::clicked, this,
            &TamiroCameraGroupControl::onToggleGroupVisibility);
    // Qt emits editingFinished on Return and also when the editor loses focus, so clicking
    // elsewhere commits the name too.
    connect(m_nameEditor, &QLineEdit::editingFinished, this,
            &TamiroCameraGroupControl::onGroupNameEditingFinished);
    connect(m_deleteButton, &TamiroDeleteToolButton::deleteTriggered, this,
            &TamiroCameraGroupControl::deleteGroup);
}

int TamiroCameraGroupControl::sceneStateIndex() const { return m_chooser ? m_chooser->stateIndex : -1; }

// Changes the name in place until no other group has it: with "Hall" and "Hall #2" taken, "Hall"
// becomes "Hall #3". The number is added to the first text each time, so suffixes don't pile up.
// Without a group list the name stays as it is.
void TamiroCameraGroupControl::makeNameUnique(QString& name) const {
    const QString base = name;
    auto taken = [this](const QString& candidate) {
        if (!m_groups) return false;
        for (int i = 0; i < m_groups->size(); ++i) {
            const TamiroCameraGroup* group = (*m_groups)[i];
            // The group itself is left out by index and by header, so that keeping its own name is
            // no clash; entries or headers that are null are passed over.
            if (i != m_index && group && group->header() && group->header() != this &&
                group->header()->name() == candidate)
                return true;
        }
        return false;
    };
    for (int n = 2; taken(name); ++n) name = base + QStringLiteral(" #%1").arg(n);
}

// The full name lives in m_name and the tooltip. The label may hold a text shortened in the middle
// to 85 pixels, so it must not be read back as the name.
void TamiroCameraGroupControl::setGroupName(const QString& name) {
    m_name = name;
    m_nameLabel->setToolTip(name + m_renameHint);
    m_nameLabel->setText(m_nameLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, 85));
    m_nameLabel->adjustSize();
}

void TamiroCameraGroupControl::onGroupNameStartEdit() {
    m_nameEditor->setText(m_name);
    m_nameEditor->selectAll();
    m_nameEditor->setFocus();
    m_nameEditor->setStyleSheet(
        QStringLiteral("border: 1px solid %1;").arg(appPalette().color(QPalette::Highlight).name()));
    m_nameStack->setCurrentWidget(m_nameEditor);
}

void TamiroCameraGroupControl::onGroupNameEditingFinished() {
    QString name = m_nameEditor->text();
    makeNameUnique(name);
    // The label first: the host's step of the history may ask for the new name.
    m_nameStack->setCurrentWidget(m_nameLabel);
    if (name == m_name) return;
    const QString before = m_name;
    setGroupName(name);
    if (m_host) m_host->onGroupRenamed(m_index, before);
}

// The header flips its own flag and the group flips the list on the signal; neither reads the
// other's state, so both must start out agreeing.
void TamiroCameraGroupControl::onToggleGroupVisibility() {
    m_expanded = !m_expanded;
    m_arrowLabel->setPixmap(m_expanded ? m_expandedArrow : m_collapsedArrow);
    setStyleSheet(
        QStringLiteral("QWidget { background-color: %1; }").arg(appPalette().color(QPalette::Light).name()));
    Q_EMIT toggleGroupVisibility();
}

// Serves the bar outside the name, whose clicks come through the filter. The arrow and folder are
// plain labels, which pass mouse events on to this parent.
void TamiroCameraGroupControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) onToggleGroupVisibility();
}

// ---- Group

TamiroCameraGroup::TamiroCameraGroup(const QString& name, const QVector<TamiroCameraGroup*>* groups,
                                     int groupIndex, int sceneStateIdx, TamiroCameraGroupsList* panel,
                                     CameraPanelHost* host, QWidget* parent)
    : QWidget(parent), m_index(groupIndex), m_panel(panel), m_host(host) {
    setAcceptDrops(true);
    m_header = new TamiroCameraGroupControl(name, groups, groupIndex, sceneStateIdx, host, this);
    m_cameras = new TamiroCameraWidgetsList(groupIndex, panel, host, this);
    relayout();
    connect(m_header, &TamiroCameraGroupControl::toggleGroupVisibility, this,
            &TamiroCameraGroup::onToggleCameraWidgetsVisibility);
    // The header's signal names no group, so it is sent on with this one.
    connect(m_header, &TamiroCameraGroupControl::deleteGroup, this, [this] { Q_EMIT deleteGroup(this); });
}

void TamiroCameraGroup::setIndex(int index) {
    m_index = index;
    m_header->setIndex(index);
    m_cameras->setGroupIndex(index);
}

void TamiroCameraGroup::relayout() {
    // A widget holds one layout at a time, so the old one goes first; on the first call it is null
    // and delete does nothing. Header and list survive, being children of the widget and not of
    // the layout.
    delete layout();
    auto* grid = new QGridLayout(this);
    grid->setSpacing(4);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_header, 0, 0, 1, 2);
    grid->addItem(new QSpacerItem(12, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), 1, 0);
    grid->addWidget(m_cameras, 1, 1);
    // The indent keeps its 12 px; the cameras take the rest of the width.
    grid->setColumnStretch(1, 1);
}

// isHidden is the list's own flag, so the toggle also works while the panel around it is not on
// screen.
void TamiroCameraGroup::onToggleCameraWidgetsVisibility() { m_cameras->setVisible(m_cameras->isHidden()); }

// The host is asked whether it still keeps the camera before the place is looked up, as the
// pointer comes from a drag and the camera may be gone. The camera at global place 0 stays put;
// without a panel that rule is not applied.
bool TamiroCameraGroup::isMovable(const nebx::CameraConfig* camera) const {
    if (!camera || !hostKeeps(m_host, camera)) return false;
    return !m_panel || m_panel->globalIndexOf(camera) != 0;
}

void TamiroCameraGroup::dragEnterEvent(QDragEnterEvent* event) {
    const TamiroMimeData* data = cameraPayload(event);
    if (!data) {
        event->ignore();
        return;
    }
    // Sent before the camera is judged, so even a camera that is refused here asks for scrolling.
    Q_EMIT requestScroll();
    if (isMovable(data->camera()))
        event->accept();
    else
        event->ignore();
}

void TamiroCameraGroup::dragMoveEvent(QDragMoveEvent* event) {
    if (!cameraPayload(event)) return;
    Q_EMIT requestScroll();
    event->accept();
}

void TamiroCameraGroup::dragLeaveEvent(QDragLeaveEvent*) {}

void TamiroCameraGroup::dropEvent(QDropEvent* event) {
    const TamiroMimeData* data = cameraPayload(event);
    if (!data) return;
    // Judged again at the drop, because the camera may have been deleted or become the first since
    // the drag entered.
    if (!isMovable(data->camera())) {
        event->ignore();
        return;
    }
    Q_EMIT cameraDropped(data->camera(), data->groupIndex(), m_index);
}

}  // namespace kestrix
