// The timeline's tests run on the application's real timeline (scene, sun and the three tracks in
// a parallel root) and real saved cameras and items, made by a host that stands where the
// application object would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QObject>
#include <QPixmap>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <vector>

#include "src/animation/animation.h"
#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/ui/timeline/animation_editor.h"
#include "src/ui/timeline/timeline_host.h"
#include "src/ui/widgets/app_palette.h"

namespace kestrix {

// Reaches the editor's private slots, as the owner's connections and menus do.
struct AnimationEditorTestAccess {
    using Editor = TamiroAnimationEditor;
    // These forwarders need the editor to grant this struct access to its private members. Each
    // calls its slot directly, so the slot has returned before the test goes on, with no signal or
    // menu involved.
    static void addCamera(Editor& e, nebx::AnimationGroup* t, int pos, nebx::CameraConfig* c) {
        e.onAddCamera(t, pos, c);
    }
    static void addTransition(Editor& e, nebx::AnimationGroup* t, nebx::CameraAnimation* a,
                              nebx::CameraAnimation* b) {
        e.onAddTransition(t, a, b);
    }
    static void addPause(Editor& e, nebx::AnimationGroup* t, nebx::Animation* a, nebx::Animation* b) {
        e.onAddPause(t, a, b);
    }
    static void remove(Editor& e, nebx::AnimationGroup* t, nebx::Animation* a) { e.onDelete(t, a); }
    static void removeAll(Editor& e, nebx::AnimationGroup* t) { e.onDeleteAll(t); }
    static void makeTransient(Editor& e, nebx::CameraAnimation* a) { e.onMakeTransient(a); }
    static void makeNonTransient(Editor& e, nebx::CameraAnimation* a) { e.onMakeNonTransient(a); }
    static void durationDialog(Editor& e, QPoint at, nebx::Animation* a) { e.onDurationDialog(at, a); }
    static void goToTime(Editor& e, double t) { e.onGoToTime(t); }
};

namespace testing {

// Keeps the saved cameras as a plain list in the order they were added and builds timeline items
// with the application's own factory functions. Tests steer it through the public fields: with
// limit equal to cameras.size(), the next createCameraConfig returns null, as when the application
// keeps no more cameras.
class TestTimelineHost : public TimelineHost {
public:
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex) override {
        if (int(cameras.size()) >= limit) return nullptr;
        // The default name carries the current count: with two cameras saved, the next one is
        // "Camera 2". Names are not checked for duplicates.
        const QString chosen = name.isEmpty() ? QStringLiteral("Camera %1").arg(cameras.size()) : name;
        return addCamera(chosen, sceneCameraIndex, 1, 0);
    }
    nebx::CameraConfig* findCameraConfig(const QString& name) override {
        // When several cameras share a name, the one added first is found.
        for (nebx::CameraConfig* c : cameras)
            if (c->objectName() == name) return c;
        return nullptr;
    }
    QStringList cameraConfigNames() override {
        QStringList names;
        for (nebx::CameraConfig* c : cameras) names << c->objectName();
        return names;
    }
    bool isSavedCamera(const nebx::CameraConfig* camera) override {
        // Compares addresses only and never reads through the pointer, so a test may pass a camera
        // that deleteCamera has already destroyed.
        for (nebx::CameraConfig* c : cameras)
            if (c == camera) return true;
        return false;
    }
    nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) override {
        // sceneLength is read at each call, so a test can change it between two items.
        return nebx::createCameraAnimation(&owner, camera, sceneLength);
    }
    nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* before,
                                                            nebx::CameraAnimation* after) override {
        return nebx::createCameraTransition(&owner, before, after, transitionTime);
    }
    nebx::NullAnimation* createPauseAnimation() override {
        // A pause starts out as long as a transition; appendPause then gives it the length the
        // test asks for.
        return nebx::createNullAnimation(&owner, transitionTime);
    }
    double camTransitionTime() override { return transitionTime; }

    // A saved camera: keys keyframes, the last at lastKeyMs (a path of its own from 2 keys on);
    // sceneCameraIndex >= 0 stands for a scene camera, which lasts sceneLength.
    nebx::CameraConfig* addCamera(const QString& name, int sceneCameraIndex, int keys, int lastKeyMs) {
        auto* cam = new nebx::CameraConfig(&owner, sceneCameraIndex);
        cam->setObjectName(name);
        for (int i = 0; i < keys; ++i) {
            nebx::CameraKeyframe key;
            // Spreads the keys evenly: 3 keys with lastKeyMs 2000 fall at 0, 1000 and 2000. A
            // single key sits at 0 whatever lastKeyMs is, which also keeps the divisor keys - 1
            // from being zero.
            key.time = keys > 1 ? float(lastKeyMs) * i / (keys - 1) : 0.0f;
            cam->keyframes.push_back(key);
        }
        // The limit is not consulted here, only in createCameraConfig, so a test can set up any
        // number of cameras.
        cameras.push_back(cam);
        return cam;
    }
    void deleteCamera(nebx::CameraConfig* cam) {
        // The camera leaves the list before it is destroyed, so the lookups by name, which read
        // each listed camera, never meet a dead one and isSavedCamera answers false from now on.
        cameras.erase(std::remove(cameras.begin(), cameras.end(), cam), cameras.end());
        delete cam;
    }

    // Handed to each camera and item the host makes. Declared before the list, it is destroyed
    // after it.
    QObject owner;
    std::vector<nebx::CameraConfig*> cameras;
    double transitionTime = 1.0;
    double sceneLength = 4.0;
    int limit = 100;
};

// Holds the timeline, the host and the editor of one test. A test usually fills the tracks with
// the append helpers, calls makeEditor, paints once so that the hit rectangles exist, and then
// sends mouse events; paint and the mouse helpers dereference editor and so need makeEditor first.
class TimelineTest : public ::testing::Test {
protected:
    // The editor at the given width, expanded, its view reset to the root's span.
    void makeEditor(int width = 611, bool expanded = true) {
        // The editor keeps working on this fixture's tracks and host rather than on copies. On a
        // second call the new editor is built before the old one is destroyed, so both exist for a
        // moment.
        editor = std::make_unique<TamiroAnimationEditor>(&timeline.tracks, nullptr, &host);
        editor->setPalette(appPalette());
        editor->resize(width, 196);
        editor->setExpanded(expanded);
        // Comes last, so that the view is reset with the final width and expansion in place.
        editor->resetView();
    }
    // Paints the editor (which fills its hit rectangles) and returns the picture.
    QImage paint() { return editor->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    nebx::AnimationGroupSequential& sceneTrack() { return timeline.sceneTrack; }
    nebx::AnimationGroupSequential& cameraTrack() { return timeline.cameraTrack; }
    nebx::AnimationGroupSequential& sunTrack() { return timeline.sunTrack; }

    // Appends an item to the camera track.
    nebx::CameraAnimation* appendCamera(nebx::CameraConfig* cam) {
        nebx::CameraAnimation* a = host.createCameraAnimation(cam);
        // Without a position the item goes to the end, so the order of the append calls is the
        // order on the track.
        cameraTrack().insertAnimation(a);
        return a;
    }
    nebx::CameraTransitionAnimation* appendTransition(nebx::CameraAnimation* from, nebx::CameraAnimation* to,
                                                      double seconds = 1.0) {
        nebx::CameraTransitionAnimation* t = host.createCameraTransition(from, to);
        // Replaces the length taken from the host's transitionTime, and does so before the
        // insertion, so the track receives the item at its final length.
        t->setRange(0, seconds);
        cameraTrack().insertAnimation(t);
        return t;
    }
    nebx::NullAnimation* appendPause(nebx::AnimationGroup& track, double seconds) {
        nebx::NullAnimation* p = host.createPauseAnimation();
        p->setRange(0, seconds);
        track.insertAnimation(p);
        return p;
    }
    // Names of the camera track's items: camera names, "T" for transitions, "P" for pauses.
    QStringList cameraTrackItems() {
        QStringList out;
        // A camera "A", a transition, a camera "B" and a pause read as A, T, B, P, so a test can
        // compare the whole track with one list. An item of another type would show its object
        // name.
        for (nebx::Animation* a : cameraTrack().animations()) {
            if (qobject_cast<nebx::CameraTransitionAnimation*>(a))
                out << QStringLiteral("T");
            else if (qobject_cast<nebx::NullAnimation*>(a))
                out << QStringLiteral("P");
            else
                out << a->objectName();
        }
        return out;
    }
    static void flushDeletes() {
        // Objects given to deleteLater are destroyed only when their DeferredDelete event is
        // delivered, which processEvents alone does not do outside a running event loop, hence the
        // explicit send. The rounds repeat because a destructor or a handled event may schedule
        // further deletions.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Takes a position in the editor's coordinates and derives the global one from it. button
        // is the one that caused the event, held the buttons down after it. sendEvent delivers at
        // once and does not take ownership, so the event can live on the stack.
        QMouseEvent event(type, QPointF(pos), QPointF(editor->mapToGlobal(pos)), button, held, modifiers);
        QApplication::sendEvent(editor.get(), &event);
    }
    void press(QPoint pos, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Qt counts the pressed button among those held, so it is passed twice.
        mouse(QEvent::MouseButtonPress, pos, button, button, mods);
    }
    void moveTo(QPoint pos, Qt::MouseButtons held = Qt::LeftButton,
                Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // A move has no causing button. The default stands for a drag with the left button; pass
        // Qt::NoButton as held for plain hovering.
        mouse(QEvent::MouseMove, pos, Qt::NoButton, held, mods);
    }
    void release(QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The released button no longer counts as held, so the state is empty.
        mouse(QEvent::MouseButtonRelease, pos, button, Qt::NoButton, mods);
    }

    // The order of these three matters: members are destroyed in reverse, so the editor goes
    // first, while the host and the tracks it points to still exist.
    nebx::AppTimeline timeline;
    TestTimelineHost host;
    std::unique_ptr<TamiroAnimationEditor> editor;
};

}  // namespace testing
}  // namespace kestrix
