// The camera panel: the scrolling list of saved cameras in the window's Camera tab, first the
// ungrouped cameras (the first of them the Home camera), then the camera groups. It owns the
// numbering the whole application uses: the saved cameras are kept in its display order, and
// the Home, F1 to F12, next and previous shortcuts address cameras by their place in it.
#pragma once

#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

// Complete where this class's meta-object code is compiled, so that the group pointer its slot
// takes is registered with the meta-type system on first use.
#include "src/ui/cameras/camera_group.h"

class QScrollArea;

namespace nebx {
class CameraConfig;
}

namespace kestrix {

class CameraPanelHost;
class TamiroCameraWidget;
class TamiroCameraWidgetsList;

// One group as the scene-changes file keeps it.
struct CameraGroupInfo {
    QString name;
    bool visible = true;  // expanded
    int ssIdx = -1;       // the scene state chosen in the header
    int firstIdx = -1;    // older files: where the grouped cameras begin in the ungrouped list
    int index = -1;       // the group's position; -2 in a record of an older file
    int count = 0;        // cameras in the group
};

class TamiroCameraGroupsList : public QWidget {
    Q_OBJECT

public:
    // The answers of the delete-group question.
    enum DeleteGroupAnswer { kKeepCameras = 0x4000, kDeleteCameras = 0x10000, kCancel = 0x400000 };
    // Asks what becomes of a group's cameras: title, text and the two choices' texts.
    using DeleteGroupQuestion = std::function<int(QWidget* parent, const QString& title, const QString& text,
                                                  const QString& keepText, const QString& deleteText)>;
    // Milliseconds of a steady clock, for the scroll throttle.
    using Clock = std::function<qint64()>;
    static constexpr qint64 kScrollThrottleMs = 150;

    TamiroCameraGroupsList(CameraPanelHost* host, QWidget* parent);
    ~TamiroCameraGroupsList() override;

    // card null: a new card for the camera. Goes into group g (the ungrouped list when no
    // group g exists; the camera keeps g then, waiting for restoreGroups), before or after the
    // reference camera's card, at the end without one.
    TamiroCameraWidget* addCamera(TamiroCameraWidget* card, nebx::CameraConfig* camera, int groupIndex,
                                  bool makeCurrent, const nebx::CameraConfig* reference, bool above);
    int cameraCount() const;
    // cameraCount() for a camera without a card.
    int globalIndexOf(const nebx::CameraConfig* camera) const;
    // Null outside 0 .. cameraCount() - 1.
    nebx::CameraConfig* cameraAt(int index) const;
    // Refills cameras in display order and renumbers the cards.
    void collectCameras(QVector<nebx::CameraConfig*>& cameras);
    void setCurrentCamera(nebx::CameraConfig* camera);
    QVector<CameraGroupInfo> groupInfos() const;
    // After the scene-changes file's cameras were added.
    void restoreGroups(const QVector<CameraGroupInfo>& records);
    // The scene closed: every card and group goes, and the application deletes the cameras.
    void clear();
    void rebuild();
    // Appends group g's cameras, in order, to the ungrouped cameras.
    void moveGroupCamerasOut(int groupIndex);
    // The application deleted the camera: its card goes, the others are renumbered.
    void removeCameraCard(const nebx::CameraConfig* camera);
    // The camera's card, kept current or not, moved into group g (-1 ungrouped) beside
    // reference as addCamera places it.
    void placeCamera(nebx::CameraConfig* camera, int groupIndex, const nebx::CameraConfig* reference,
                     bool above);
    // A group of the history's put back at position g, empty, its name made unique; the groups
    // from g on move one place down with their cameras.
    void insertGroup(int groupIndex, const QString& name, int sceneStateIdx, bool expanded);
    // The group at position g goes; a camera still in it goes to the end of the ungrouped list.
    void removeGroup(int groupIndex);
    // The header of group g shows the name, made unique.
    void renameGroup(int groupIndex, const QString& name);
    // The group at position g gathers the cameras, in order, made when none has that name;
    // returns its position (-1 for no camera to gather).
    int groupCameras(const QString& name, const QVector<nebx::CameraConfig*>& cameras);

    // Every chooser on the cards and headers shows the name of its state again (the states may
    // have been read after the choosers were made).
    void refreshSceneStateLabels();
    // A state went in at index (delta 1) or out of it (delta -1): each group keeps the state it
    // links, by its new index, and links none when its own went.
    void moveGroupSceneStates(int index, int delta);
    // The positions of the groups whose header links the state at index; a group's header
    // linked to it again (no signal: the state is not applied).
    std::vector<int32_t> groupsLinkedTo(int index) const;
    void linkGroupSceneState(int groupIndex, int index);

    // The list whose card shows the camera, null for none.
    TamiroCameraWidgetsList* listHolding(const nebx::CameraConfig* camera) const;
    TamiroCameraWidgetsList* ungroupedList() const { return m_ungrouped; }
    const QVector<TamiroCameraGroup*>& groups() const { return m_groups; }
    // A group position that exists.
    bool isGroupIndex(int index) const { return index >= 0 && index < m_groups.size(); }
    TamiroCameraWidget* currentCard() const;
    // The current card's global index, -1 without one.
    int currentCameraIndex() const;
    // The scene state chosen in the header of group g, -1 for no such group.
    int groupSceneState(int groupIndex) const;
    QScrollArea* scrollArea() const { return m_scrollArea; }

    // Seams for tests and the application's message box.
    DeleteGroupQuestion deleteGroupQuestion;
    Clock clock;

public Q_SLOTS:
    void onRequestScroll(QWidget* widget);
    void onCameraDroppedInGroup(nebx::CameraConfig* cam, int srcGroupIdx, int destGroupIdx);
    void onDeleteCamera(nebx::CameraConfig* cam, int camGroupIdx);
    void onCameraGroupChanged(int sourceGroupIdx, nebx::CameraConfig* sourceCam, int destGroupIdx,
                              nebx::CameraConfig* destCam, bool aboveDestCam);
    int onCreateGroup(QString groupName, int sceneStateIdx, int groupIdx = -1);
    int onCreateGroup();
    void onDeleteGroup(kestrix::TamiroCameraGroup* group);

private Q_SLOTS:
    void onCamListRangeChange_internal(int min, int max);

private:
    // A request within the throttle interval of the last accepted one is dropped.
    void throttledScroll(QWidget* widget);
    void restartThrottle();
    // The scroll place kept across a rebuild put back.
    void keepScrollPlace();
    // The application's saved cameras refilled in panel order.
    void collect();
    // Cards renumbered without touching the application's list.
    void renumber();
    void connectCard(TamiroCameraWidget* card);
    void connectGroup(TamiroCameraGroup* group);
    void moveToGroup(nebx::CameraConfig* camera, int groupIndex);
    void forgetCurrentIn(const TamiroCameraWidgetsList* list);
    void renumberGroups();
    // A group already out of m_groups goes with its cameras, which the host forgets.
    void discardGroup(TamiroCameraGroup* group);
    bool isListed(const nebx::CameraConfig* camera) const;
    // Where a card stands: its list's group and the camera beside it (the one before it, else
    // the one after it, above it then).
    struct Spot {
        int group = -1;
        const nebx::CameraConfig* reference = nullptr;
        bool above = false;
    };
    Spot spotOf(const nebx::CameraConfig* camera) const;
    // Tells the host that the user's drop moved the camera away from `before`, if it did.
    void reportMove(nebx::CameraConfig* camera, const Spot& before);

    CameraPanelHost* m_host;
    TamiroCameraWidgetsList* m_ungrouped = nullptr;
    QVector<TamiroCameraGroup*> m_groups;
    qint64 m_throttleStart = 0;
    QPointer<TamiroCameraWidget> m_currentCard;
    QScrollArea* m_scrollArea = nullptr;
    bool m_cameraAdded = false;
    bool m_groupAdded = false;
    // The vertical scroll place to put back after a rebuild, -1 none.
    int m_keptScroll = -1;
    bool m_placeQueued = false;
};

}  // namespace kestrix
