/*
 * Keeps the camera panel's cards in one ungrouped list followed by numbered groups, and shows them
 * in a scroll area that is built anew whenever the set of groups changes. Requests from cards,
 * groups and the host arrive as slots or calls; they find the list that holds the camera, move or
 * remove its card there, and then run collect(), which refills the host's camera vector in panel
 * order. User moves are also reported to the host with the place the camera came from. A group's
 * index is its position in m_groups, so an insertion or removal in the middle has to be followed
 * by renumberGroups(). Scrolling to something new waits for the scroll bar's range to change,
 * since a fresh area has no height yet.
 */
#include "src/ui/cameras/camera_groups_list.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>

#include "src/animation/camera_config.h"
#include "src/scene_states/scene_state_host.h"
#include "src/ui/cameras/camera_card.h"
#include "src/ui/cameras/camera_card_list.h"
#include "src/ui/cameras/camera_group.h"
#include "src/ui/cameras/camera_panel_host.h"
#include "src/ui/scene_states/scene_states_chooser.h"
#include "src/ui/widgets/tab_pages.h"

namespace kestrix {

namespace {

// A file can bring no more groups than cameras worth keeping: the rest are left out.
constexpr int kMaxRestoredGroups = 100;

// Milliseconds on a timer that starts with the first call, so only differences between two
// readings mean anything.
qint64 steadyMs() {
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// The styled warning with the two choices and Cancel.
int askInMessageBox(QWidget* parent, const QString& title, const QString& text, const QString& keepText,
                    const QString& deleteText) {
    // exec() runs a nested event loop, so the panel can change before this returns; onDeleteGroup
    // looks its group up again for that reason. The box takes ownership of both buttons added to
    // it. Any outcome other than those two buttons, including closing the box, counts as cancel.
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIconPixmap(QIcon(QStringLiteral(":/res/icons/message_warning_icon.svg")).pixmap(32, 32));
    auto* keep = new QPushButton(keepText);
    keep->setObjectName(QStringLiteral("primaryButton"));
    auto* remove = new QPushButton(deleteText);
    remove->setObjectName(QStringLiteral("primaryRedButton"));
    box.addButton(keep, QMessageBox::YesRole);
    box.addButton(remove, QMessageBox::NoRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == keep) return TamiroCameraGroupsList::kKeepCameras;
    if (clicked == remove) return TamiroCameraGroupsList::kDeleteCameras;
    return TamiroCameraGroupsList::kCancel;
}

}  // namespace

// The question and the clock are replaceable function members, set here to the message box and the
// steady timer. The ungrouped list has to exist before rebuild(), which puts it into the first
// grid.
TamiroCameraGroupsList::TamiroCameraGroupsList(CameraPanelHost* host, QWidget* parent)
    : QWidget(parent), deleteGroupQuestion(askInMessageBox), clock(steadyMs), m_host(host) {
    m_ungrouped = new TamiroCameraWidgetsList(-1, this, host, this);
    rebuild();
}

TamiroCameraGroupsList::~TamiroCameraGroupsList() = default;

// Makes a new scroll area and moves the existing lists into it. The cards and groups themselves
// survive: adding them to the new grid gives them a new parent, which takes them out of the old
// area. A group already removed from m_groups stays behind and goes with the old area.
void TamiroCameraGroupsList::rebuild() {
    QScrollArea* previous = m_scrollArea;
    // The new area starts at the top: the place the list was scrolled to is put back once the
    // new content has its height (kept from the first of several rebuilds before that).
    if (previous && m_keptScroll < 0) m_keptScroll = previous->verticalScrollBar()->value();
    // A widget holds one layout at a time, so the old one must go before the new one is set below.
    // Deleting a layout leaves the widgets it managed alive.
    delete layout();
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setSpacing(4);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_ungrouped, grid->rowCount(), 0);
    for (TamiroCameraGroup* group : m_groups) grid->addWidget(group, grid->rowCount(), 0);
    const int last = grid->rowCount();
    // The stretching last row takes all spare height, which keeps a few cards at the top instead
    // of spreading them over the panel.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), last, 0, 1, 2);
    grid->setRowStretch(last, 1);

    m_scrollArea = newVerticalScrollArea();
    m_scrollArea->setParent(this);
    m_scrollArea->setWidget(content);
    auto* outer = new QGridLayout(this);
    outer->setSpacing(4);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scrollArea, 0, 0);
    // The connections belong to this particular scroll bar, so they are made again for each new
    // area.
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &TamiroCameraGroupsList::onCamListRangeChange_internal);
    // Scrolled by the user meanwhile: that place stays.
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { m_keptScroll = -1; });
    // The lists moved into the new content; the old area takes only what left the panel.
    if (previous) {
        previous->hide();
        previous->deleteLater();
    }
    // Scroll requests that come shortly after a rebuild are dropped, because the throttle counts
    // from here.
    restartThrottle();
}

// ---- Cameras

TamiroCameraWidget* TamiroCameraGroupsList::addCamera(TamiroCameraWidget* card, nebx::CameraConfig* camera,
                                                      int groupIndex, bool makeCurrent,
                                                      const nebx::CameraConfig* reference, bool above) {
    // Serves both new and moved cards: with a null card the list makes one, otherwise the given
    // card is put in, already taken out of its former list by the caller. An index without a group
    // puts the card among the ungrouped ones.
    if (!camera) return nullptr;
    TamiroCameraWidgetsList* target =
        isGroupIndex(groupIndex) ? m_groups[groupIndex]->cameras() : m_ungrouped;
    // Nothing goes before the Home camera.
    if (target == m_ungrouped && reference && above && m_ungrouped->indexOf(reference) == 0) above = false;
    const bool made = !card;
    card = target->insertCard(card, camera, cameraCount(), reference, above);
    // A group that does not exist yet is kept for restoreGroups; other negative values are
    // no group at all.
    camera->groupIndex = groupIndex >= 0 ? groupIndex : -1;
    // Its prefix and delete button follow the group it is in now.
    card->setCameraIndex(card->cameraIndex());
    // A moved card keeps its connections; connecting it again would run each slot twice.
    if (made) connectCard(card);
    // This must follow the insertion, since setCurrentCamera looks the card up in the lists. For a
    // moved card that is still the current one it returns at once, without a message or a scroll.
    if (makeCurrent) setCurrentCamera(camera);
    collect();
    // A new camera at the end of the list is scrolled to; a card moved, or put back beside its
    // neighbour by an undo, leaves the list where it is.
    if (made && !reference && target == m_ungrouped) m_cameraAdded = true;
    // With a single ungrouped camera the panel's minimum height is set to three cards and two gaps
    // of 2 px: a card at least 60 px high gives 3 * 60 + 4 = 184.
    if (m_ungrouped->count() == 1 && card->layout())
        setMinimumHeight(3 * card->layout()->minimumSize().height() + 2 * 2);
    return card;
}

void TamiroCameraGroupsList::connectCard(TamiroCameraWidget* card) {
    // Called once in a card's life, when it is made. The lambdas use the list or the card as
    // context, so they are disconnected when that object goes.
    connect(card, &TamiroCameraWidget::cameraDeleted, this, &TamiroCameraGroupsList::onDeleteCamera);
    connect(card, &TamiroCameraWidget::cameraGroupChanged, this,
            &TamiroCameraGroupsList::onCameraGroupChanged);
    connect(card, &TamiroCameraWidget::requestScroll, this, [this, card] { throttledScroll(card); });
    // A camera deleted behind the panel's back (the application's shutdown, a replaced
    // command set) takes its card along.
    if (nebx::CameraConfig* camera = card->camera())
        connect(camera, &QObject::destroyed, card, [this, card] {
            // The signal comes from the QObject destructor, when the camera's own part is already
            // gone. The search therefore goes by card and does not ask the camera for anything.
            if (m_ungrouped->forgetCard(card)) {
            } else {
                for (TamiroCameraGroup* group : m_groups)
                    if (group->cameras()->forgetCard(card)) break;
            }
            if (m_currentCard == card) m_currentCard = nullptr;
            card->deleteLater();
            // Renumbers without collect(), so the host's vector is left to the host while cameras
            // are being destroyed.
            renumber();
        });
}

int TamiroCameraGroupsList::cameraCount() const {
    int n = m_ungrouped->count();
    for (const TamiroCameraGroup* group : m_groups) n += group->cameras()->count();
    return n;
}

// Position in panel order: ungrouped cameras first, then the groups one after another. With 3
// ungrouped cameras and groups of 2 and 4, the second camera of the last group has index 3 + 2 + 1
// = 6. A null or unknown camera gives cameraCount(), one past the end, so callers can't test for
// -1.
int TamiroCameraGroupsList::globalIndexOf(const nebx::CameraConfig* camera) const {
    if (!camera) return cameraCount();
    const int ungrouped = m_ungrouped->indexOf(camera);
    if (ungrouped >= 0) return ungrouped;
    int before = m_ungrouped->count();
    for (const TamiroCameraGroup* group : m_groups) {
        const int at = group->cameras()->indexOf(camera);
        if (at >= 0) return before + at;
        before += group->cameras()->count();
    }
    return cameraCount();
}

// The reverse of globalIndexOf: the index is reduced by each list's size until it falls inside
// one. In the same example 6 becomes 3, then 1, the second camera of the last group. Null is
// returned on either side of the range.
nebx::CameraConfig* TamiroCameraGroupsList::cameraAt(int index) const {
    if (index < 0) return nullptr;
    if (index < m_ungrouped->count()) return m_ungrouped->cards()[index]->camera();
    index -= m_ungrouped->count();
    for (const TamiroCameraGroup* group : m_groups) {
        const int n = group->cameras()->count();
        if (index < n) return group->cameras()->cards()[index]->camera();
        index -= n;
    }
    return nullptr;
}

// Defines the panel order that the global indices rely on. Each list gets the number of cameras
// before it as its start, so the numbering runs on across the groups.
void TamiroCameraGroupsList::collectCameras(QVector<nebx::CameraConfig*>& cameras) {
    cameras.clear();
    m_ungrouped->appendCameras(cameras, 0);
    for (TamiroCameraGroup* group : m_groups) group->cameras()->appendCameras(cameras, cameras.size());
}

// Refills the host's own vector in place, so a reference or iterator into cameraConfigs() must not
// be held across a call that ends here.
void TamiroCameraGroupsList::collect() {
    if (m_host)
        collectCameras(m_host->cameraConfigs());
    else
        renumber();
}

// Makes the same pass over the lists with a throwaway vector, for callers that must leave the
// host's vector alone.
void TamiroCameraGroupsList::renumber() {
    QVector<nebx::CameraConfig*> scratch;
    collectCameras(scratch);
}

TamiroCameraWidgetsList* TamiroCameraGroupsList::listHolding(const nebx::CameraConfig* camera) const {
    if (!camera) return nullptr;
    if (m_ungrouped->indexOf(camera) >= 0) return m_ungrouped;
    for (TamiroCameraGroup* group : m_groups)
        if (group->cameras()->indexOf(camera) >= 0) return group->cameras();
    return nullptr;
}

// A card in the panel is not enough: hostKeeps has to agree as well. Drops check this first, as
// the camera in their payload may have gone since the drag began.
bool TamiroCameraGroupsList::isListed(const nebx::CameraConfig* camera) const {
    if (!camera || !listHolding(camera)) return false;
    return hostKeeps(m_host, camera);
}

// Null, or a camera no list holds, clears the selection. Asking for the camera that is already
// current does nothing.
void TamiroCameraGroupsList::setCurrentCamera(nebx::CameraConfig* camera) {
    if (m_currentCard) {
        if (m_currentCard->camera() == camera) return;
        m_currentCard->setCurrent(false);
    }
    TamiroCameraWidgetsList* list = listHolding(camera);
    m_currentCard = list ? list->cardOf(camera) : nullptr;
    if (!m_currentCard) return;
    m_currentCard->setCurrent(true);
    if (m_host)
        m_host->showStatusMessage(QStringLiteral("Switched to camera %1").arg(camera->objectName()), 10000);
    m_scrollArea->ensureWidgetVisible(m_currentCard, 0, 0);
    // ensureWidgetVisible may also scroll sideways to fit a wide card, so the left edge is put
    // back.
    if (QScrollBar* bar = m_scrollArea->horizontalScrollBar()) bar->setValue(0);
}

TamiroCameraWidget* TamiroCameraGroupsList::currentCard() const { return m_currentCard; }

int TamiroCameraGroupsList::currentCameraIndex() const {
    return m_currentCard && m_currentCard->camera() ? globalIndexOf(m_currentCard->camera()) : -1;
}

// Takes off the card only; neither the camera nor the host's vector is touched. The card is
// deleted later because it may still be in the middle of emitting a signal.
void TamiroCameraGroupsList::removeCameraCard(const nebx::CameraConfig* camera) {
    TamiroCameraWidgetsList* list = listHolding(camera);
    if (!list) return;
    TamiroCameraWidget* card = list->takeCard(camera);
    if (m_currentCard == card) m_currentCard = nullptr;
    card->deleteLater();
    renumber();
}

void TamiroCameraGroupsList::onDeleteCamera(nebx::CameraConfig* cam, int camGroupIdx) {
    (void)camGroupIdx;  // the card is found wherever it is, whatever index the camera carries
    if (!cam) return;
    if (TamiroCameraWidgetsList* list = listHolding(cam)) list->deleteCamera(cam);
    // The application's host took the card off already; the test fixture's host leaves it.
    if (m_currentCard && m_currentCard->camera() == cam) m_currentCard = nullptr;
    collect();
}

// A card was dropped on another card. Within one list it is only reordered; between lists it is
// taken out and added beside the target, where addCamera again keeps the first ungrouped place for
// Home.
void TamiroCameraGroupsList::onCameraGroupChanged(int sourceGroupIdx, nebx::CameraConfig* sourceCam,
                                                  int destGroupIdx, nebx::CameraConfig* destCam,
                                                  bool aboveDestCam) {
    // The lists holding the cards decide, not the indices the payload and the card carry.
    (void)sourceGroupIdx, (void)destGroupIdx;
    if (!isListed(sourceCam) || !isListed(destCam) || sourceCam == destCam) return;
    // Must be read before the move: afterwards the old neighbour can no longer be found.
    const Spot before = spotOf(sourceCam);
    TamiroCameraWidgetsList* from = listHolding(sourceCam);
    TamiroCameraWidgetsList* to = listHolding(destCam);
    if (from == to) {
        from->moveCard(sourceCam, destCam, aboveDestCam, from->groupIndex());
    } else {
        if (from == m_ungrouped && from->indexOf(sourceCam) == 0) return;  // the Home camera stays
        const bool current = m_currentCard && m_currentCard->camera() == sourceCam;
        TamiroCameraWidget* card = from->takeCard(sourceCam);
        addCamera(card, sourceCam, to->groupIndex(), current, destCam, aboveDestCam);
    }
    collect();
    // Reported after collect(), so the host's vector already has the new order when onCamMoved
    // runs.
    reportMove(sourceCam, before);
}

// Describes a place by a neighbour instead of a number, so it still holds when cards elsewhere
// change. In a list A, B, C the spot of B is "below A" and that of A is "above B". A camera alone
// in its list has a group but no reference, and one in no list gives a default Spot.
TamiroCameraGroupsList::Spot TamiroCameraGroupsList::spotOf(const nebx::CameraConfig* camera) const {
    Spot spot;
    const TamiroCameraWidgetsList* list = listHolding(camera);
    if (!list) return spot;
    spot.group = list->groupIndex();
    const int at = list->indexOf(camera);
    if (at > 0) {
        spot.reference = list->cards()[at - 1]->camera();
    } else if (at + 1 < list->count()) {
        spot.reference = list->cards()[at + 1]->camera();
        spot.above = true;
    }
    return spot;
}

// A drop that ends where it began, such as B dropped below A when it already follows A, gives
// equal spots and is not reported.
void TamiroCameraGroupsList::reportMove(nebx::CameraConfig* camera, const Spot& before) {
    const Spot after = spotOf(camera);
    if (!m_host ||
        (after.group == before.group && after.reference == before.reference && after.above == before.above))
        return;
    m_host->onCamMoved(camera, before.group, before.reference, before.above);
}

// Takes its target in the terms of a Spot, as handed to onCamMoved, so a move can be reversed with
// the reported values. It reports nothing itself, so putting a camera back does not count as
// another move.
void TamiroCameraGroupsList::placeCamera(nebx::CameraConfig* camera, int groupIndex,
                                         const nebx::CameraConfig* reference, bool above) {
    TamiroCameraWidgetsList* from = listHolding(camera);
    if (!from) return;
    // The card stays the current one if it is.
    TamiroCameraWidget* card = from->takeCard(camera);
    addCamera(card, camera, groupIndex, false, reference, above);
}

// Appends the camera to the group's end. Neither the Home camera nor the move's report is handled
// here; callers that need them do so around this call.
void TamiroCameraGroupsList::moveToGroup(nebx::CameraConfig* camera, int groupIndex) {
    TamiroCameraWidgetsList* from = listHolding(camera);
    if (!from) return;
    const bool current = m_currentCard && m_currentCard->camera() == camera;
    TamiroCameraWidget* card = from->takeCard(camera);
    addCamera(card, camera, groupIndex, current, nullptr, false);
}

void TamiroCameraGroupsList::onCameraDroppedInGroup(nebx::CameraConfig* cam, int srcGroupIdx,
                                                    int destGroupIdx) {
    (void)srcGroupIdx;
    // A camera at ungrouped position 0 is Home and stays. One inside a group gets -1 from this
    // lookup and passes.
    if (!isListed(cam) || !isGroupIndex(destGroupIdx) || m_ungrouped->indexOf(cam) == 0) return;
    const Spot before = spotOf(cam);
    moveToGroup(cam, destGroupIdx);
    collect();
    reportMove(cam, before);
}

// ---- Groups

void TamiroCameraGroupsList::connectGroup(TamiroCameraGroup* group) {
    connect(group, &TamiroCameraGroup::cameraDropped, this, &TamiroCameraGroupsList::onCameraDroppedInGroup);
    connect(group, &TamiroCameraGroup::deleteGroup, this, &TamiroCameraGroupsList::onDeleteGroup);
    connect(group, &TamiroCameraGroup::requestScroll, this, [this, group] { throttledScroll(group); });
}

// Appends a group and returns its position. The group is built before it joins m_groups, so its
// name is compared with the other groups only. It gets the address of m_groups and not a copy, so
// later changes show there too.
int TamiroCameraGroupsList::onCreateGroup(QString groupName, int sceneStateIdx, int groupIdx) {
    // A group's index is its position: any other would break the numbering.
    (void)groupIdx;
    const int index = m_groups.size();
    auto* group = new TamiroCameraGroup(groupName, &m_groups, index, sceneStateIdx, this, m_host, this);
    m_groups.append(group);
    connectGroup(group);
    // Set before rebuild(), whose later range change then scrolls to the new group.
    m_groupAdded = true;
    rebuild();
    return index;
}

// The user's way to add a group, and the one overload that tells the host. The name uses the
// present count, so the first group is "Group 0".
int TamiroCameraGroupsList::onCreateGroup() {
    const int index = onCreateGroup(tr("Group %1").arg(m_groups.size()), -1, -1);
    if (m_host) m_host->onGroupCreated(index);
    return index;
}

// Puts a group back at a given position, clamped to 0 through the number of groups. Inserting at 1
// among three groups moves the old 1 and 2 to 2 and 3, so renumberGroups must update them and
// their cameras' groupIndex before collect().
void TamiroCameraGroupsList::insertGroup(int groupIndex, const QString& name, int sceneStateIdx,
                                         bool expanded) {
    const int at = std::clamp(groupIndex, 0, int(m_groups.size()));
    // Made at the end, so that the header's unique name is checked against every other group.
    auto* group = new TamiroCameraGroup(name, &m_groups, m_groups.size(), sceneStateIdx, this, m_host, this);
    m_groups.insert(at, group);
    connectGroup(group);
    // A new header starts expanded, so one toggle collapses it.
    if (!expanded) group->header()->onToggleGroupVisibility();
    renumberGroups();
    rebuild();
    collect();
}

// Cameras still in the group move to the end of the ungrouped list; none is deleted with the
// group. The group leaves m_groups before the rebuild, so the new grid does not take it in.
void TamiroCameraGroupsList::removeGroup(int groupIndex) {
    if (!isGroupIndex(groupIndex)) return;
    moveGroupCamerasOut(groupIndex);
    TamiroCameraGroup* group = m_groups[groupIndex];
    forgetCurrentIn(group->cameras());
    m_groups.remove(groupIndex);
    discardGroup(group);
    rebuild();
    renumberGroups();
    collect();
}

void TamiroCameraGroupsList::renameGroup(int groupIndex, const QString& name) {
    if (!isGroupIndex(groupIndex)) return;
    TamiroCameraGroupControl* header = m_groups[groupIndex]->header();
    QString unique = name;
    // Only other headers count, so giving a group the name it already has adds no number.
    header->makeNameUnique(unique);
    header->setGroupName(unique);
}

// Returns the new group's index, or -1 if the name is taken or no camera can be moved. Both tests
// come before the creation, so a refusal leaves no empty group behind. Home and cameras that are
// no longer listed are skipped.
int TamiroCameraGroupsList::groupCameras(const QString& name, const QVector<nebx::CameraConfig*>& cameras) {
    for (const TamiroCameraGroup* group : m_groups)
        if (group->header()->name() == name) return -1;
    auto movable = [this](const nebx::CameraConfig* camera) {
        return isListed(camera) && m_ungrouped->indexOf(camera) != 0;
    };
    if (std::none_of(cameras.begin(), cameras.end(), movable)) return -1;
    const int index = onCreateGroup(name, -1, -1);
    for (nebx::CameraConfig* camera : cameras)
        if (movable(camera)) moveToGroup(camera, index);
    collect();
    return index;
}

// Run this before a list's cards are deleted, or m_currentCard would still refer to one of them.
void TamiroCameraGroupsList::forgetCurrentIn(const TamiroCameraWidgetsList* list) {
    if (m_currentCard && list->cards().contains(m_currentCard)) m_currentCard = nullptr;
}

void TamiroCameraGroupsList::onDeleteGroup(TamiroCameraGroup* group) {
    // The pointer is only compared here and not followed until it is known to be one of the
    // panel's groups.
    if (!m_groups.contains(group)) return;
    const int n = group->cameras()->count();
    // An empty group has nothing to keep, so it is deleted without a question.
    int answer = kDeleteCameras;
    if (n > 0) {
        const QString noun = n == 1 ? tr("camera") : tr("cameras");
        const QString text =
            tr("You're about to delete a camera group.\nDo you want to keep the %1 out of the "
               "groups or delete %2?")
                .arg(noun, n == 1 ? tr("it") : tr("them"));
        // With one camera the text speaks of "the camera" and "it", otherwise of "the cameras" and
        // "them". With no question function set, the answer is cancel and the group stays.
        answer = deleteGroupQuestion ? deleteGroupQuestion(this, tr("Morvek Kestrix"), text,
                                                           tr("Keep %1").arg(noun), tr("Delete %1").arg(noun))
                                     : int(kCancel);
    }
    // The question's loop may have removed the group.
    const int g = m_groups.indexOf(group);
    // The application's history takes the group with its cameras out, through removeGroup.
    if (g >= 0 && (answer == kKeepCameras || answer == kDeleteCameras) && m_host &&
        m_host->onDeleteGroup(g, answer == kKeepCameras))
        return;
    if (g >= 0 && (answer == kKeepCameras || answer == kDeleteCameras)) {
        if (answer == kKeepCameras) moveGroupCamerasOut(g);
        forgetCurrentIn(group->cameras());
        m_groups.remove(g);
        discardGroup(group);
    }
    // Reached after a cancel too, where the rebuild merely lays out the same groups again.
    rebuild();
    collect();
    renumberGroups();
}

// The caller has already taken the group out of m_groups. Deletion is deferred because the request
// may come from the group's own header, and hiding covers the time until then.
void TamiroCameraGroupsList::discardGroup(TamiroCameraGroup* group) {
    group->cameras()->deleteAllCameras();
    group->header()->deleteLater();
    group->hide();
    group->deleteLater();
}

// Brings group, header, list and cameras back in step with the positions in m_groups. Setting a
// card's unchanged number again makes it refresh what it shows about its group.
void TamiroCameraGroupsList::renumberGroups() {
    for (int p = 0; p < m_groups.size(); ++p) {
        TamiroCameraGroup* group = m_groups[p];
        group->setIndex(p);
        for (TamiroCameraWidget* card : group->cameras()->cards())
            if (nebx::CameraConfig* camera = card->camera()) {
                camera->groupIndex = p;
                card->setCameraIndex(card->cameraIndex());
            }
    }
}

// Takes the first card until none is left, so the order is kept: group B, C behind ungrouped Home,
// A gives Home, A, B, C.
void TamiroCameraGroupsList::moveGroupCamerasOut(int groupIndex) {
    if (!isGroupIndex(groupIndex)) return;
    TamiroCameraWidgetsList* list = m_groups[groupIndex]->cameras();
    while (list->count() > 0) {
        TamiroCameraWidget* card = list->cards().first();
        nebx::CameraConfig* camera = card->camera();
        // A card without a camera can't be taken by camera; it is dropped here, or the loop would
        // meet it forever.
        if (!camera) {
            list->forgetCard(card);
            card->deleteLater();
            continue;
        }
        const bool current = m_currentCard == card;
        list->takeCard(camera);
        addCamera(card, camera, -1, current, nullptr, false);
        collect();
    }
}

void TamiroCameraGroupsList::clear() {
    m_ungrouped->deleteAllCameras();
    // The groups are discarded from a copy, so m_groups is already empty if deleting cameras calls
    // back into the panel.
    const QVector<TamiroCameraGroup*> groups = m_groups;
    m_groups.clear();
    for (TamiroCameraGroup* group : groups) discardGroup(group);
    m_currentCard = nullptr;
    rebuild();
    // rebuild() has just saved the old scroll position, which means nothing for an emptied panel.
    m_keptScroll = -1;
}

// Writes each group's position as index and leaves firstIdx at -1, so restoreGroups matches these
// records by the cameras' groupIndex.
QVector<CameraGroupInfo> TamiroCameraGroupsList::groupInfos() const {
    QVector<CameraGroupInfo> infos;
    for (int p = 0; p < m_groups.size(); ++p) {
        const TamiroCameraGroup* group = m_groups[p];
        CameraGroupInfo info;
        info.name = group->header()->name();
        info.visible = group->header()->isExpanded();
        info.ssIdx = group->header()->sceneStateIndex();
        info.firstIdx = -1;
        info.index = group->index();
        info.count = group->cameras()->count();
        infos.append(info);
    }
    return infos;
}

// Expects the cameras to be added already, all outside the groups. The first record's index picks
// the format: -2 means members are counted off from firstIdx, anything else means they are matched
// by groupIndex.
void TamiroCameraGroupsList::restoreGroups(const QVector<CameraGroupInfo>& records) {
    const int n = std::min(int(records.size()), kMaxRestoredGroups);
    if (n > 0 && records[0].index != -2) {
        for (int i = 0; i < n; ++i) {
            const CameraGroupInfo& r = records[i];
            // Each group is made at its position; the file's index only says which cameras it
            // takes, and a negative one takes none.
            const int position = onCreateGroup(r.name, r.ssIdx, -1);
            if (r.index >= 0) {
                // Collected first, because moveToGroup changes the list being walked. Only
                // ungrouped cards are searched, so a camera that has just received its new
                // groupIndex isn't matched again by a later record. If two records share an index,
                // the first takes all the cameras.
                QVector<nebx::CameraConfig*> members;
                for (TamiroCameraWidget* card : m_ungrouped->cards())
                    if (card->camera() && card->camera()->groupIndex == r.index)
                        members.append(card->camera());
                for (nebx::CameraConfig* camera : members) {
                    moveToGroup(camera, position);
                    collect();
                }
            }
            if (!r.visible) m_groups[position]->header()->onToggleGroupVisibility();
        }
    } else if (n > 0) {
        // Each move closes the gap, so the next camera slides into the same position and start
        // never advances. With ungrouped Home, A, B, C, D, start 2 and counts 2 and 1, the first
        // group gets B and C, the second D. A start outside the list leaves the groups empty.
        const int start = records[0].firstIdx;
        for (int i = 0; i < n; ++i) {
            const CameraGroupInfo& r = records[i];
            const int position = onCreateGroup(r.name, r.ssIdx, -1);
            const int count = std::max(0, std::min(r.count, kMaxRestoredGroups));
            for (int k = 0; k < count; ++k) {
                if (start < 0 || start >= m_ungrouped->count()) break;
                moveToGroup(m_ungrouped->cards()[start]->camera(), position);
                collect();
            }
            if (!r.visible) m_groups[position]->header()->onToggleGroupVisibility();
        }
    }
    // A camera still outside the groups is ungrouped, whatever group the file gave it.
    for (TamiroCameraWidget* card : m_ungrouped->cards())
        if (nebx::CameraConfig* camera = card->camera()) camera->groupIndex = -1;
    // Comes after the reset above, so that the cards refresh with groupIndex -1.
    for (TamiroCameraWidget* card : m_ungrouped->cards()) card->setCameraIndex(card->cameraIndex());
    renumberGroups();
    collect();
}

void TamiroCameraGroupsList::refreshSceneStateLabels() {
    auto refresh = [](TamiroSceneStatesChooserWidget* chooser) {
        if (chooser) chooser->showState(chooser->stateIndex);
    };
    // A card shows its camera's link, which follows its state when states before it come and go.
    auto refreshCard = [](TamiroCameraWidget* card) {
        TamiroSceneStatesChooserWidget* chooser = card->sceneStateChooser();
        if (chooser && card->camera())
            chooser->showState(card->camera()->linkedSceneState);
        else if (chooser)
            chooser->showState(chooser->stateIndex);
    };
    for (TamiroCameraWidget* card : m_ungrouped->cards()) refreshCard(card);
    for (TamiroCameraGroup* group : m_groups) {
        refresh(group->header()->sceneStateChooser());
        for (TamiroCameraWidget* card : group->cameras()->cards()) refreshCard(card);
    }
}

// Handles the groups' links only, which are read from the header choosers; a card's link is its
// camera's linkedSceneState and is not changed here.
void TamiroCameraGroupsList::moveGroupSceneStates(int index, int delta) {
    for (TamiroCameraGroup* group : m_groups)
        if (TamiroSceneStatesChooserWidget* chooser = group->header()->sceneStateChooser())
            chooser->showState(nebx::movedStateLink(chooser->stateIndex, index, delta));
}

// Groups are created with -1 when they have no state, so a negative index must match nothing;
// otherwise it would return every unlinked group.
std::vector<int32_t> TamiroCameraGroupsList::groupsLinkedTo(int index) const {
    std::vector<int32_t> out;
    for (int g = 0; g < m_groups.size(); ++g)
        if (index >= 0 && m_groups[g]->header()->sceneStateIndex() == index) out.push_back(g);
    return out;
}

void TamiroCameraGroupsList::linkGroupSceneState(int groupIndex, int index) {
    if (!isGroupIndex(groupIndex)) return;
    if (TamiroSceneStatesChooserWidget* chooser = m_groups[groupIndex]->header()->sceneStateChooser())
        chooser->showState(index);
}

// -1 stands both for a group without a state and for an index without a group.
int TamiroCameraGroupsList::groupSceneState(int groupIndex) const {
    return isGroupIndex(groupIndex) ? m_groups[groupIndex]->header()->sceneStateIndex() : -1;
}

// ---- Scrolling

void TamiroCameraGroupsList::restartThrottle() { m_throttleStart = clock ? clock() : steadyMs(); }

// Requests inside the interval are dropped, not queued, so a drag that keeps asking scrolls in
// steps. The wait restarts only after a scroll that was let through.
void TamiroCameraGroupsList::throttledScroll(QWidget* widget) {
    const qint64 now = clock ? clock() : steadyMs();
    if (now - m_throttleStart <= kScrollThrottleMs) return;
    onRequestScroll(widget);
    m_throttleStart = now;
}

void TamiroCameraGroupsList::onRequestScroll(QWidget* widget) {
    if (!widget || !m_scrollArea) return;
    // The requested place now wins; a saved position would undo it at the next range change.
    m_keptScroll = -1;
    // Only the header is brought into view, as an expanded group can be taller than the area.
    if (auto* group = qobject_cast<TamiroCameraGroup*>(widget))
        m_scrollArea->ensureWidgetVisible(group->header(), 50, 50);
    else
        m_scrollArea->ensureWidgetVisible(widget, 50, 50);
}

// Runs when the content's height or the view's size changes the range, the first moment a new last
// item can be reached. One call serves one request: if a camera and a group were both added, the
// camera is shown now and the group at the next change.
void TamiroCameraGroupsList::onCamListRangeChange_internal(int min, int max) {
    (void)min, (void)max;
    if (m_cameraAdded && m_ungrouped->count() > 0) {
        m_scrollArea->ensureWidgetVisible(m_ungrouped->lastCard(), 0, 0);
        m_cameraAdded = false;
        m_keptScroll = -1;
        return;
    }
    if (m_groupAdded && !m_groups.isEmpty()) {
        m_scrollArea->ensureWidgetVisible(m_groups.last(), 0, 0);
        m_groupAdded = false;
        m_keptScroll = -1;
        return;
    }
    keepScrollPlace();
}

void TamiroCameraGroupsList::keepScrollPlace() {
    if (m_keptScroll < 0 || !m_scrollArea) return;
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    // The value is capped by the present range: a saved 400 with a maximum of 250 shows 250 for
    // now, while 400 stays saved for the second try. setValue does not emit actionTriggered, so
    // this does not count as scrolling by the user.
    bar->setValue(std::min(m_keptScroll, bar->maximum()));
    // Several range changes in a row share one queued retry.
    if (m_placeQueued) return;
    m_placeQueued = true;
    // The range changes again as the content's layout settles: the place is put back once more
    // after it. A list on screen has its height then; one hidden is laid out when shown. Kept
    // longer, a place the shorter list cannot hold came back at the next resize or group opened.
    QTimer::singleShot(0, this, [this] {
        m_placeQueued = false;
        // Checked again because a scroll or clear() may have dropped the place meanwhile, and a
        // rebuild may have replaced the area.
        if (m_keptScroll < 0 || !m_scrollArea) return;
        QScrollBar* bar = m_scrollArea->verticalScrollBar();
        bar->setValue(std::min(m_keptScroll, bar->maximum()));
        // The place is given up once it was reached, or once a visible list has shown it can't be.
        // A hidden list keeps it for a later range change.
        if (bar->maximum() >= m_keptScroll || m_scrollArea->isVisible()) m_keptScroll = -1;
    });
}

}  // namespace kestrix
