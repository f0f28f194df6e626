// The saved cameras the user keeps (at most 100) and the commands on them: save the current
// view, overwrite a camera with it, load one into the view (with its scene state), rename,
// delete and look up by name. Loading is an undoable camera change made by the application.
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

#include "src/animation/camera_config.h"

class QObject;

namespace nebx {

class EditingHost;
class TamiroCore;
struct CameraView;

// What became of a camera handed to the list.
enum class CameraSaveOutcome {
    kAdded,            // the camera is now in the list
    kAlreadyListed,    // it was in the list already
    kUpdatedExisting,  // a listed camera of that name took its view; the camera is deleted later
    kRefused,          // the list is full: no camera was made
};

// The view a camera change goes to for a saved camera's keyframe: the frame (x, y, z axes and
// position), the roll, focal length in millimetres and ortho width as the blended values, the
// camera's render size and type.
CameraView cameraViewOf(const CameraConfig& camera, const CameraKeyframe& key, int32_t savedIndex);

class SavedCameraCommands {
public:
    static constexpr int32_t kMaxCameras = 100;

    // owner: the parent of the saved cameras (the application).
    SavedCameraCommands(TamiroCore* core, EditingHost& host, QObject* owner);
    ~SavedCameraCommands();
    SavedCameraCommands(const SavedCameraCommands&) = delete;
    SavedCameraCommands& operator=(const SavedCameraCommands&) = delete;

    // A saved camera of the current view (sceneCameraIndex >= 0: of that scene camera), named
    // name or "Camera <count>" and handed to onCamNew. Returns the listed camera that holds the
    // view: the new one, or with tryToUpdate the listed camera of that name that took it over
    // (the new object is then deleted); null when the list is full. outcome may be null.
    CameraConfig* createCameraConfig(const QString& name, int32_t sceneCameraIndex, bool tryToUpdate,
                                     CameraSaveOutcome* outcome = nullptr);
    CameraSaveOutcome onCamNew(CameraConfig* cam, bool tryToUpdateExistingCamera);
    // False when the user kept the camera as it was.
    bool onCamOverwrite(CameraConfig* cam);
    void onCamLoad(CameraConfig* cam, bool instantly);
    // Deletes the camera for good (its group went with it).
    void onCamDelete(CameraConfig* cam);
    void onCamRename(CameraConfig* cam, QString newName);

    // The user's edits of the list in the window, each one step of the scene history ("New
    // Camera", "Delete Camera", "Rename Camera", "Update Camera") whose undo puts the list back
    // as it was: its cameras, their order, groups, names and values, the current card and the
    // timeline items of a camera that comes or goes. The calls above record nothing: the render
    // queue, the timeline, walkthrough recording, the live link and the loaders use them.
    CameraConfig* newCameraFromView();
    void deleteCamera(CameraConfig* cam);
    void renameCamera(CameraConfig* cam, const QString& newName);
    void overwriteCamera(CameraConfig* cam);
    // "Move Saved Camera", whose undo puts the card back beside the camera it stood by: the
    // user dropped the card elsewhere; before, it stood in group `group` beside reference,
    // above or below it (null: alone in its list).
    void cameraMoved(CameraConfig* cam, int32_t group, const CameraConfig* reference, bool above);
    // The user's edits of the panel's groups (by position), steps of the history too: "New
    // Camera Group" for the empty group the panel made, "Rename Camera Group" for the name its
    // header took (before: the one it had), and "Delete Camera Group", which takes the group out
    // with its cameras: kept at the end of the ungrouped cameras, or held by the entry with their
    // timeline items and deleted when it goes. deleteGroup is false (nothing done) for a group
    // the panel lacks.
    void groupMade(int32_t group);
    void groupRenamed(int32_t group, const QString& before);
    bool deleteGroup(int32_t group, bool keepCameras);

    // The first camera of that name; null for an empty name or none.
    CameraConfig* findCameraConfig(const QString& name) const;
    QStringList cameraConfigNames() const;
    // While a saved camera has the name: name followed by " #2", " #3" and so on.
    void uniqueCameraName(QString& name) const;
    // Deletes every saved camera (the scene ends).
    void clear();

    // In the camera panel's display order.
    QVector<CameraConfig*> cameras;
    // The camera the next viewport frame renders a thumbnail for, and the one walkthrough
    // recording appends to: both gone when the camera is.
    QPointer<CameraConfig> awaitingThumbnail;
    QPointer<CameraConfig> recording;

    // The current view as a keyframe at time 0, with the focal length in millimetres.
    CameraKeyframe currentKeyframe();

    // Where a camera stood while the history holds it out of the list, and the timeline items
    // taken out with it.
    struct Place;
    // Out of the list (not deleted): its card goes, a walkthrough recorded into it stops, and
    // the camera track gives up the items that play it with their transitions.
    void takeOut(CameraConfig* cam, Place& place);
    // Back where takeOut found it; false (nothing changed) when the list is full.
    bool putBack(CameraConfig* cam, Place& place);
    // The camera of the panel's current card, null for none.
    CameraConfig* currentCard() const;
    void setCurrentCard(CameraConfig* cam);
    EditingHost& host() { return m_host; }

private:
    // Off the list, for good or for the history: a walkthrough recorded into it stops, no
    // thumbnail is awaited for it and its card goes. False when it was not listed.
    bool leaveList(CameraConfig* cam);
    // The core's parameter block with the active camera's type.
    void copyCameraParams(CameraConfig& cam);
    // The core's parameter block read and written back (its end of an edit).
    void writeBackCameraParams();

    TamiroCore* m_core;
    EditingHost& m_host;
    QObject* m_owner;
};

}  // namespace nebx
