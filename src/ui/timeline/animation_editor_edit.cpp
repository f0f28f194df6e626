// The timeline's edits of the animation objects: inserting cameras, transitions and pauses,
// deleting, replacing and splitting items, keeping transitions between their cameras, jumping to
// a time, the item and add menus, and the duration dialog. None of it is recorded for undo.
#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

#include "src/animation/animation.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/ui/timeline/animation_editor.h"
#include "src/ui/timeline/timeline_host.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/tool_dialog.h"

namespace kestrix {

using nebx::CameraTransitionAnimation;
using nebx::NullAnimation;
using nebx::SceneAnimation;
using nebx::SunAnimation;

namespace {

// Bounds-checked lookup in a track. A null track or an index off either end gives null, so callers
// can ask for c - 1 or c + 1 at the ends of the track without a test of their own.
nebx::Animation* itemAtIndex(const nebx::AnimationGroup* track, int index) {
    if (!track || index < 0 || index >= track->animationCount()) return nullptr;
    return track->animations()[index];
}

// Null also when the item at the index is something other than a camera, such as a pause or a
// transition. Callers use this to ask whether a neighbour is a camera in one step.
nebx::CameraAnimation* cameraAtIndex(const nebx::AnimationGroup* track, int index) {
    return qobject_cast<nebx::CameraAnimation*>(itemAtIndex(track, index));
}

}  // namespace

// ---- Slots

void TamiroAnimationEditor::onAddCamera(AnimationGroup* track, int position, CameraConfig* cam) {
    addCamera(track, position, cam);
}

// Inserts an item playing cam, repairs the transitions around it and, with m_autoTransition on,
// joins it to neighbouring cameras. Example: C put at index 1 of A, T, B gives A, C, T, B. The fix
// makes T run from C to B; the item after C is then no camera, so the only new transition is
// between A and C. Returns null, with the track unchanged, when an argument or the host is missing
// or no item could be created.
nebx::CameraAnimation* TamiroAnimationEditor::addCamera(AnimationGroup* track, int position,
                                                        CameraConfig* cam) {
    if (!track || !cam || !m_host) return nullptr;
    CameraAnimation* anim = m_host->createCameraAnimation(cam);
    if (!anim) return nullptr;
    // The parent marks the item as made by the editor. onDeleteAll and fixTransitions test for
    // this parent before they destroy anything they take out of a track.
    anim->setParent(this);
    track->insertAnimation(anim, position);
    fixTransitions(track);
    // Where the new camera stands now: the fix may have taken stray transitions out before it.
    const int at = track->animations().indexOf(anim);
    if (m_autoTransition && at >= 0) {
        // The far side goes first because an insertion after the camera leaves its index alone.
        // Were the near side done first, the camera would move to at + 1 and be found there as its
        // own neighbour.
        if (CameraAnimation* next = cameraAtIndex(track, at + 1)) addTransition(track, anim, next);
        if (CameraAnimation* prev = cameraAtIndex(track, at - 1)) addTransition(track, prev, anim);
    }
    return anim;
}

void TamiroAnimationEditor::onAddTransition(AnimationGroup* track, CameraAnimation* before,
                                            CameraAnimation* after) {
    addTransition(track, before, after);
}

// Puts a new transition straight after before. When before is not in the track the transition goes
// to the front, index 0. The track is not repaired here, so the caller must pass cameras that are
// next to each other.
CameraTransitionAnimation* TamiroAnimationEditor::addTransition(AnimationGroup* track,
                                                                CameraAnimation* before,
                                                                CameraAnimation* after) {
    if (!track || !m_host) return nullptr;
    CameraTransitionAnimation* transition = m_host->createCameraTransition(before, after);
    if (!transition) return nullptr;
    transition->setParent(this);
    // New transitions take the easing last chosen in the item menu, or that of the transition last
    // split.
    transition->easingType = m_defaultEasing;
    const int at = track->animations().indexOf(before);
    track->insertAnimation(transition, at >= 0 ? at + 1 : 0);
    return transition;
}

// Only before decides the place: the pause goes right after it, or to the front of the track when
// before is null or no longer in the track. The menus rely on this to put a pause ahead of the
// first item by passing a null before.
void TamiroAnimationEditor::onAddPause(AnimationGroup* track, Animation* before, Animation* after) {
    (void)after;
    if (!track || !m_host) return;
    NullAnimation* pause = m_host->createPauseAnimation();
    if (!pause) return;
    pause->setParent(this);
    const int at = before ? track->animations().indexOf(before) : -1;
    track->insertAnimation(pause, at >= 0 ? at + 1 : 0);
}

void TamiroAnimationEditor::onDelete(AnimationGroup* track, Animation* anim) {
    (void)track;
    // Deletion waits for the event loop, so the item stays valid for the rest of the current call.
    // The track's list is not changed here. Null is accepted because the menu passes a guarded
    // pointer that may have been cleared.
    if (anim) anim->deleteLater();
}

void TamiroAnimationEditor::onDeleteAll(AnimationGroup* track) {
    if (!track) return;
    if (!confirm(this, tr("Confirm deletion"),
                 tr("This will delete all items in this animation track.\n\nDelete them all now?")))
        return;
    // The list has to be copied before clear(), since the loop below still needs the items once
    // the track has let go of them.
    const QList<Animation*> items = track->animations();
    track->clear();
    // Items the editor made belong to nothing else once out of the track.
    for (Animation* item : items)
        if (item->parent() == this) item->deleteLater();
}

// Gives the camera a range of zero length; onMakeNonTransient gives it a real length again.
void TamiroAnimationEditor::onMakeTransient(CameraAnimation* anim) {
    if (anim) anim->setRange(0, 0);
}

// Works out a length from the camera itself. With two or more keyframes it is the time of the last
// one divided by 1000, so a last key at 2500 gives 2.5 seconds. With fewer, or with no camera, it
// is the host's transition time but at least one second: 0.4 becomes 1.
void TamiroAnimationEditor::onMakeNonTransient(CameraAnimation* anim) {
    if (!anim) return;
    const CameraConfig* cam = anim->camera;
    if (!cam || cam->keyframes.size() < 2)
        anim->setRange(0, std::max(1.0, m_host ? m_host->camTransitionTime() : 1.0));
    else
        anim->setRange(0, cam->keyframes.back().time / 1000.0);
}

// Moves the animation's time and scrolls the view only when the time falls outside it. The width
// of the view is kept.
void TamiroAnimationEditor::onGoToTime(double timeSeconds) {
    if (!m_root) return;
    m_root->setTime(timeSeconds);
    const double sp = span();
    if (timeSeconds < m_viewStart) {
        // Centres the view on the time, held at the start of the animation. With a view of 10 to
        // 20 and a start of 0, going to 4 would centre at -1, so the view becomes 0 to 10.
        m_viewStart = std::max(m_root->start(), timeSeconds - sp / 2);
        m_viewEnd = m_viewStart + sp;
        onTimelineChange();
    } else if (timeSeconds > m_viewEnd) {
        // The mirror case, held at the end of the animation. With a view of 10 to 20 and an end of
        // 100, going to 30 gives 25 to 35; going to 98 gives 90 to 100.
        m_viewEnd = std::min(m_root->end(), timeSeconds + sp / 2);
        m_viewStart = m_viewEnd - sp;
        onTimelineChange();
    }
}

// ---- Operations

void TamiroAnimationEditor::fixTransitions(AnimationGroup* track) {
    // Enforces the rule that a transition stands directly between two cameras and refers to
    // exactly those two. Transitions that qualify are pointed at their present neighbours, the
    // others are removed. In A, T1, T2, B the first has no camera after it and goes; T2 then
    // stands between A and B and stays.
    if (!track) return;
    int i = 0;
    while (i < track->animationCount()) {
        auto* transition = qobject_cast<CameraTransitionAnimation*>(track->animations()[i]);
        if (!transition) {
            ++i;
            continue;
        }
        CameraAnimation* before = cameraAtIndex(track, i - 1);
        CameraAnimation* after = cameraAtIndex(track, i + 1);
        if (before && after) {
            // The setters are called only on a real change, so a track already in order is left
            // untouched.
            if (transition->from() != before) transition->setFrom(before);
            if (transition->to() != after) transition->setTo(after);
            ++i;
            continue;
        }
        // The index is not advanced after a removal, because the next item has moved into this
        // place and must be checked too.
        track->removeAnimation(transition, i);
        if (transition->parent() == this) transition->deleteLater();
    }
}

// Replaces the transition with a new camera at its current time, with a transition on each side
// that together keep the old length. A transition 6 seconds long split at 2 gives halves of 2 and
// 4 seconds. Nothing happens if it is not in the camera track.
void TamiroAnimationEditor::splitTransition(CameraTransitionAnimation* transition) {
    AnimationGroup* cameras = cameraTrack();
    if (!transition || !cameras || !m_host) return;
    const int c = cameras->animations().indexOf(transition);
    if (c < 0) return;
    const double a = transition->playLength();
    // The time can lie outside the item, and clamping it keeps both halves from getting a negative
    // length.
    const double b = std::clamp(transition->time(), 0.0, a);
    // addTransition reads m_defaultEasing, so setting it here gives both halves the easing of the
    // transition they replace. It also stays the default for later ones.
    m_defaultEasing = transition->easingType;
    // Both the camera and its item are made before the track is touched, so a failure of either
    // leaves the transition in place.
    CameraConfig* cam = m_host->createCameraConfig(QString(), -1);
    if (!cam) return;  // the application's camera limit; it has told the user
    CameraAnimation* anim = m_host->createCameraAnimation(cam);
    if (!anim) return;
    anim->setParent(this);
    cameras->removeAnimation(transition, c);
    cameras->insertAnimation(anim, c);
    transition->deleteLater();
    // A transition left at either end of the track (a camera deleted next to it) has a camera
    // on one side only: only the halves with a camera neighbour are made.
    if (CameraAnimation* prev = cameraAtIndex(cameras, c - 1))
        if (CameraTransitionAnimation* first = addTransition(cameras, prev, anim)) first->setRange(0, b);
    // The first half, if made, went in before the camera and moved it from c to c + 1, so its
    // index is looked up again.
    const int at = cameras->animations().indexOf(anim);
    if (CameraAnimation* next = cameraAtIndex(cameras, at + 1))
        if (CameraTransitionAnimation* second = addTransition(cameras, anim, next))
            second->setRange(0, a - b);
}

// Swaps the item for a new one playing the named camera, at the same index. The item may be null,
// as the menu passes a guarded pointer.
void TamiroAnimationEditor::replaceCamera(CameraAnimation* item, const QString& cameraName) {
    AnimationGroup* cameras = cameraTrack();
    if (!item || !cameras || !m_host) return;
    // The camera may have been renamed or deleted while the menu was open.
    CameraConfig* cam = m_host->findCameraConfig(cameraName);
    if (!cam) return;
    const int c = cameras->animations().indexOf(item);
    if (c < 0) return;
    // Created before the old item is taken out, so that a failure leaves the track as it was.
    CameraAnimation* anim = m_host->createCameraAnimation(cam);
    if (!anim) return;
    anim->setParent(this);
    cameras->removeAnimation(item, c);
    cameras->insertAnimation(anim, c);
    // The old item is destroyed later, not now, because the transitions beside it can still refer
    // to it until fixTransitions points them at the new one.
    item->deleteLater();
    fixTransitions(cameras);
}

// Runs a menu and announces an edit when execMenu returns true. The menu is then given up for
// deletion, so it must come from the heap and not be used by the caller afterwards.
void TamiroAnimationEditor::showMenu(QMenu* menu, const QPoint& globalPos) {
    if (execMenu(menu, globalPos)) Q_EMIT animationEdited(m_shotMode);
    menu->deleteLater();
}

// Builds the context menu of one item; the sections depend on its type and on its direct
// neighbours. The neighbours and the enabled states are fixed when the menu is built, while the
// handlers run later. They therefore hold QPointers, which turn null if an object is deleted
// meanwhile. A null item gives an empty menu.
QMenu* TamiroAnimationEditor::buildItemMenu(const QPoint& globalPos, AnimationGroup* track, Animation* item) {
    auto* menu = new QMenu(this);
    if (!item) return menu;
    const QPointer<AnimationGroup> trackRef(track);
    const QPointer<Animation> itemRef(item);
    const int c = track ? track->animations().indexOf(item) : -1;
    Animation* prev = itemAtIndex(track, c - 1);
    Animation* next = itemAtIndex(track, c + 1);
    auto* camera = qobject_cast<CameraAnimation*>(item);
    auto* transition = qobject_cast<CameraTransitionAnimation*>(item);
    auto* scene = qobject_cast<SceneAnimation*>(item);
    const bool sun = qobject_cast<SunAnimation*>(item) != nullptr;
    const bool pause = qobject_cast<NullAnimation*>(item) != nullptr;
    auto icon = [](const char* name) { return QIcon(QStringLiteral(":/res/icons/") + QLatin1String(name)); };

    // 1. What the item is.
    if (camera) {
        QMenu* cameras = menu->addMenu(item->objectName());
        const QString playing = camera->camera ? camera->camera->objectName() : QString();
        const QPointer<CameraAnimation> cameraRef(camera);
        for (const QString& name : m_host ? m_host->cameraConfigNames() : QStringList()) {
            QAction* a = cameras->addAction(name);
            // The camera already playing is shown ticked and disabled, with no handler. If the
            // item has no camera, no name is ticked and all can be chosen.
            if (camera->camera && name == playing) {
                a->setCheckable(true);
                a->setChecked(true);
                a->setEnabled(false);
            } else {
                connect(a, &QAction::triggered, this,
                        [this, cameraRef, name] { replaceCamera(cameraRef, name); });
            }
        }
        menu->addSeparator();
    } else {
        QString text = item->objectName();
        if (text.isEmpty()) text = pause ? tr("Pause") : transition ? tr("Transition") : QString();
        if (!text.isEmpty()) {
            QAction* label = menu->addAction(text);
            label->setObjectName(QStringLiteral("propertyLabel"));
            label->setEnabled(false);
            menu->addSeparator();
        }
    }

    // 2. What the scene animation plays.
    if (scene) {
        struct Part {
            const char* text;
            const char* icon;
            int flag;
        };
        // The table is static and built once, so it holds only marked source strings; tr() is
        // applied when the menu is built and follows the language in use then.
        static const Part parts[] = {
            {QT_TR_NOOP("Camera"), "camera_settings.svg", nebx::kAnimateCamera},
            {QT_TR_NOOP("Lights"), "lights.svg", nebx::kAnimateLights},
            {QT_TR_NOOP("Objects"), "objects.svg", nebx::kAnimateObjects},
            {QT_TR_NOOP("Materials and Textures"), "materials_settings.svg", nebx::kAnimateMaterials},
            {QT_TR_NOOP("Frame Interpolation"), "interpolate_easeinout_icon.svg",
             nebx::kAnimateFrameInterpolation},
        };
        const QPointer<SceneAnimation> sceneRef(scene);
        for (const Part& part : parts) {
            QAction* a = menu->addAction(icon(part.icon), tr(part.text));
            a->setCheckable(true);
            // The tick is set before toggled is connected, so showing the present state does not
            // run the handler.
            a->setChecked((scene->useFlags & part.flag) != 0);
            const int flag = part.flag;
            connect(a, &QAction::toggled, this, [sceneRef, flag](bool on) {
                if (!sceneRef) return;
                // Only this entry's bits change: they are set with OR or cleared with AND NOT,
                // leaving the other parts as they were.
                sceneRef->useFlags = on ? (sceneRef->useFlags | flag) : (sceneRef->useFlags & ~flag);
            });
        }
        menu->addSeparator();
        if (scene->names.size() > 1) {
            QMenu* active = menu->addMenu(icon("camera_settings.svg"), tr("Active Camera"));
            for (int i = 0; i < scene->names.size(); ++i) {
                QAction* a = active->addAction(scene->names[i]);
                a->setCheckable(true);
                a->setChecked(i == scene->camIndex());
                connect(a, &QAction::triggered, this, [sceneRef, i] {
                    if (sceneRef) sceneRef->setCamIndex(i);
                });
            }
            menu->addSeparator();
        }
    }

    // 3. and 4. Pauses and transitions around the item.
    if (scene || sun) {
        QAction* a = menu->addAction(icon("add_pause_icon.svg"), tr("Add Pause Before"));
        // Offered only for the first item of the track. prev is null there, which makes onAddPause
        // insert at index 0.
        a->setEnabled(c == 0);
        const QPointer<Animation> prevRef(prev);
        connect(a, &QAction::triggered, this,
                [this, trackRef, prevRef, itemRef] { onAddPause(trackRef, prevRef, itemRef); });
    }
    if (camera) {
        auto* prevCamera = qobject_cast<CameraAnimation*>(prev);
        auto* nextCamera = qobject_cast<CameraAnimation*>(next);
        const QPointer<CameraAnimation> cameraRef(camera), prevRef(prevCamera), nextRef(nextCamera);
        const QPointer<Animation> prevItem(prev), nextItem(next);
        QAction* transitionBefore =
            menu->addAction(icon("add_transition_icon.svg"), tr("Add Transition Before"));
        QAction* transitionAfter =
            menu->addAction(icon("add_transition_icon.svg"), tr("Add Transition After"));
        QAction* pauseBefore = menu->addAction(icon("add_pause_icon.svg"), tr("Add Pause Before"));
        QAction* pauseAfter = menu->addAction(icon("add_pause_icon.svg"), tr("Add Pause After"));
        if (prevCamera) {
            connect(transitionBefore, &QAction::triggered, this, [this, trackRef, prevRef, cameraRef] {
                if (prevRef && cameraRef) onAddTransition(trackRef, prevRef, cameraRef);
            });
        } else {
            transitionBefore->setEnabled(false);
            // With no camera before it, the item accepts a pause in front only when it is first in
            // the track. After a pause or a transition the entry is disabled, so the menu neither
            // stacks pauses nor separates a transition from its camera.
            pauseBefore->setEnabled(c == 0);
        }
        if (pauseBefore->isEnabled())
            connect(pauseBefore, &QAction::triggered, this,
                    [this, trackRef, prevItem, itemRef] { onAddPause(trackRef, prevItem, itemRef); });
        // Both entries need a camera directly after this one, so the last camera of a track gets
        // neither a transition nor a pause behind it.
        if (nextCamera) {
            connect(transitionAfter, &QAction::triggered, this, [this, trackRef, cameraRef, nextRef] {
                if (cameraRef && nextRef) onAddTransition(trackRef, cameraRef, nextRef);
            });
            connect(pauseAfter, &QAction::triggered, this, [this, trackRef, itemRef, nextItem] {
                if (itemRef) onAddPause(trackRef, itemRef, nextItem);
            });
        } else {
            transitionAfter->setEnabled(false);
            pauseAfter->setEnabled(false);
        }
    }

    // 5. Easing of a transition.
    if (transition) {
        struct Easing {
            const char* text;
            const char* icon;
            int type;
        };
        static const Easing easings[] = {
            {QT_TR_NOOP("Linear"), "interpolate_linear_icon.svg", 0},
            {QT_TR_NOOP("In/Out Quad"), "interpolate_easeinout_icon.svg", 3},
            {QT_TR_NOOP("In Quad"), "interpolate_easein_icon.svg", 1},
            {QT_TR_NOOP("Out Quad"), "interpolate_easeout_icon.svg", 2},
        };
        const QPointer<CameraTransitionAnimation> transitionRef(transition);
        for (const Easing& easing : easings) {
            QAction* a = menu->addAction(icon(easing.icon), tr(easing.text));
            // Only the current easing is made checkable, so the tick marks one entry. A type that
            // is not in the table leaves all four unticked.
            if (easing.type == transition->easingType) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            const int type = easing.type;
            connect(a, &QAction::triggered, this, [this, transitionRef, type] {
                if (!transitionRef) return;
                transitionRef->easingType = type;
                // The choice also becomes the default that addTransition gives to new transitions.
                m_defaultEasing = type;
                update();
            });
        }
    }

    // 6. Duration.
    if (transition || pause || sun) {
        menu->addSeparator();
        QAction* a = menu->addAction(icon("duration_icon.svg"), tr("Set Duration"));
        connect(a, &QAction::triggered, this, [this, globalPos, itemRef] {
            if (itemRef) onDurationDialog(globalPos, itemRef);
        });
    }

    // 7. Going to the item.
    menu->addSeparator();
    QAction* toStart = menu->addAction(icon("play_start_icon.svg"), tr("Go To Start"));
    connect(toStart, &QAction::triggered, this, [this, itemRef] {
        // The start is worked out when the entry is chosen, not when the menu is built.
        if (itemRef) onGoToTime(itemStartTime(itemRef));
    });
    QAction* toEnd = menu->addAction(icon("play_end_icon.svg"), tr("Go To End"));
    connect(toEnd, &QAction::triggered, this, [this, itemRef] {
        if (itemRef) onGoToTime(itemStartTime(itemRef) + itemRef->playLength());
    });

    // 8. Deleting.
    menu->addSeparator();
    QAction* remove = menu->addAction(icon("trash_icon.svg"), tr("Delete"));
    QAction* removeAll = nullptr;
    if (track && track->animationCount() >= 2)
        removeAll = menu->addAction(icon("trash_icon.svg"), tr("Delete ALL"));
    // Scene and sun items cannot be deleted from the menu, one by one or all together; their
    // entries are shown disabled and have no handler.
    if (scene || sun) {
        remove->setEnabled(false);
        if (removeAll) removeAll->setEnabled(false);
    } else {
        connect(remove, &QAction::triggered, this,
                [this, trackRef, itemRef] { onDelete(trackRef, itemRef); });
        if (removeAll)
            connect(removeAll, &QAction::triggered, this, [this, trackRef] { onDeleteAll(trackRef); });
    }
    return menu;
}

// Builds the menu of an add button in the camera track. Kind 1 adds in front of the button's item
// and kind 2 behind it. The button may have no item: cameras can then still be inserted, while
// transition and pause are disabled.
QMenu* TamiroAnimationEditor::buildAddMenu(const AddButton& button) {
    auto* menu = new QMenu(this);
    AnimationGroup* cameras = cameraTrack();
    const QPointer<AnimationGroup> trackRef(cameras);
    const int b = cameras && button.item ? cameras->animations().indexOf(button.item) : -1;
    Animation* prev = itemAtIndex(cameras, b - 1);
    // Without the test on b, a missing item (b of -1) would make b + 1 zero and pass off the first
    // item of the track as its neighbour.
    Animation* next = b >= 0 ? itemAtIndex(cameras, b + 1) : nullptr;
    auto* camera = qobject_cast<CameraAnimation*>(button.item);
    const QPointer<Animation> itemRef(button.item), prevRef(prev), nextRef(next);
    const int kind = button.kind;

    QMenu* insert =
        menu->addMenu(QIcon(QStringLiteral(":/res/icons/create_camera.svg")), tr("Insert Camera"));
    // For an item at index 3, kind 1 inserts at 3 and pushes it back, and other kinds insert at 4.
    // With kind 2 and no item, b is -1 and the camera goes to index 0.
    const int position = kind == 1 ? b : b + 1;
    for (const QString& name : m_host ? m_host->cameraConfigNames() : QStringList()) {
        QAction* a = insert->addAction(name);
        connect(a, &QAction::triggered, this, [this, trackRef, position, name] {
            // Looked up when chosen: the camera may be gone or renamed since the menu opened.
            if (CameraConfig* cam = m_host->findCameraConfig(name)) onAddCamera(trackRef, position, cam);
        });
    }

    menu->addSeparator();
    QAction* transition =
        menu->addAction(QIcon(QStringLiteral(":/res/icons/add_transition_icon.svg")), tr("Add Transition"));
    auto* prevCamera = qobject_cast<CameraAnimation*>(prev);
    auto* nextCamera = qobject_cast<CameraAnimation*>(next);
    const QPointer<CameraAnimation> cameraRef(camera), prevCameraRef(prevCamera), nextCameraRef(nextCamera);
    // A transition needs a camera on both sides of the gap, so the entry is live only if the item
    // and its neighbour on the button's side are both cameras.
    if (kind == 1 && camera && prevCamera) {
        connect(transition, &QAction::triggered, this, [this, trackRef, prevCameraRef, cameraRef] {
            if (prevCameraRef && cameraRef) onAddTransition(trackRef, prevCameraRef, cameraRef);
        });
    } else if (kind == 2 && camera && nextCamera) {
        connect(transition, &QAction::triggered, this, [this, trackRef, cameraRef, nextCameraRef] {
            if (cameraRef && nextCameraRef) onAddTransition(trackRef, cameraRef, nextCameraRef);
        });
    } else {
        transition->setEnabled(false);
    }

    menu->addSeparator();
    QAction* pause =
        menu->addAction(QIcon(QStringLiteral(":/res/icons/add_pause_icon.svg")), tr("Add Pause"));
    if (camera) {
        if (kind == 1)
            connect(pause, &QAction::triggered, this, [this, trackRef, prevRef, itemRef] {
                if (itemRef) onAddPause(trackRef, prevRef, itemRef);
            });
        else
            connect(pause, &QAction::triggered, this, [this, trackRef, itemRef, nextRef] {
                if (itemRef) onAddPause(trackRef, itemRef, nextRef);
            });
    } else {
        pause->setEnabled(false);
    }
    return menu;
}

// ---- Duration dialog

void TamiroAnimationEditor::onDurationDialog(QPoint globalPos, Animation* anim) {
    // Opens a dialog whose two boxes show one length in seconds and in frames. Each change is
    // applied to the item at once; OK merely closes the dialog, and Cancel puts the old range
    // back.
    if (!anim) return;
    auto* dialog = new TamiroToolDialog(false, false, this);
    m_durationDialog = dialog;
    auto* grid = new QGridLayout(dialog);
    grid->setSpacing(5);
    auto* box = new QGroupBox(tr("Duration"), dialog);
    box->setObjectName(QStringLiteral("toolBox"));
    auto* boxLayout = new TamiroGroupBoxLayout(box);
    boxLayout->setContentsMargins(10, 35, 10, 10);
    grid->addWidget(box, 0, 0);

    // The fallback of 24 also keeps the rate above zero, which the divisions by fps below depend
    // on.
    const double fps = m_root && m_root->fps() > 0 ? m_root->fps() : 24.0;
    // The range at opening is kept by value: the edits reuse the start, and Cancel restores from
    // it.
    const double start = anim->start();
    const int startFrame = anim->startFrame();
    const double duration = anim->duration();

    auto* durationBox = new TamiroSpinBoxT<double, QDoubleSpinBox>(box);
    // Decimals come before the range because the spin box rounds its limits to them. At 24 fps the
    // minimum of one frame is 0.0417, kept as 0.042.
    durationBox->setDecimals(3);
    durationBox->setSuffix(QStringLiteral(" s"));
    durationBox->setSingleStep(0.1);
    durationBox->setRange(1.0 / fps, 9999);
    // Both boxes are filled before their signals are connected, so opening the dialog does not
    // change the item, even when its length has to be rounded or limited to fit.
    durationBox->setValue(duration);
    auto* framesBox = new TamiroSpinBoxT<int, QSpinBox>(box);
    framesBox->setRange(1, 999999);
    framesBox->setValue(int(duration * fps));

    auto* cancel = new QPushButton(tr("Cancel"), box);
    cancel->setObjectName(QStringLiteral("secondaryButton"));
    auto* ok = new QPushButton(tr("OK"), box);
    ok->setObjectName(QStringLiteral("primaryButton"));
    ok->setDefault(true);

    boxLayout->addWidget(new QLabel(tr("Duration"), box), 0, 0);
    boxLayout->addWidget(durationBox, 0, 1);
    boxLayout->addWidget(new QLabel(tr("Frames"), box), 1, 0);
    boxLayout->addWidget(framesBox, 1, 1);
    boxLayout->addWidget(new QLabel(tr("Framerate"), box), 2, 0);
    auto* rate = new QLabel(QStringLiteral("%1 fps").arg(QString::number(fps, 'g', 15)), box);
    rate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    boxLayout->addWidget(rate, 2, 1);
    boxLayout->addWidget(cancel, 3, 0);
    boxLayout->addWidget(ok, 3, 1);

    // The item may go while the dialog is open (a deleted camera takes its item along, a track
    // is cleared): the dialog then closes and no edit reaches it.
    const QPointer<Animation> item(anim);
    connect(anim, &QObject::destroyed, dialog, &QDialog::reject);
    connect(durationBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), dialog,
            [this, item, framesBox, fps, start, startFrame](double v) {
                if (!item) return;
                // Part frames are dropped: at 24 fps, 1.02 seconds is 24.48 and counts as 24
                // frames.
                const int frames = int(v * fps);
                if (m_timeDisplay == 1)
                    item->setFrameRange(startFrame, frames);
                else
                    item->setRange(start, v);
                // Without the blocker the frames box would answer with its own edit. In the
                // example of 1.02 seconds it would set the item to 24 / 24, and the typed value
                // would snap back to 1.
                const QSignalBlocker blocker(framesBox);
                framesBox->setValue(frames);
            });
    connect(framesBox, QOverload<int>::of(&QSpinBox::valueChanged), dialog,
            [this, item, durationBox, fps, start, startFrame](int n) {
                if (!item) return;
                if (m_timeDisplay == 1)
                    item->setFrameRange(startFrame, n);
                else
                    item->setRange(start, n / fps);
                // Blocked for the same reason, so a frame count such as 36 at 24 fps shows 1.5
                // seconds without a second edit.
                const QSignalBlocker blocker(durationBox);
                durationBox->setValue(n / fps);
            });
    connect(cancel, &QPushButton::clicked, dialog, [item, dialog, start, duration] {
        if (item) item->setRange(start, duration);
        dialog->accept();
    });
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->move(globalPos.x(), globalPos.y() - 100);
    // show() returns at once and the dialog outlives this call, which is why the handlers capture
    // their values by copy.
    dialog->show();
    dialog->activateWindow();
}

}  // namespace kestrix
