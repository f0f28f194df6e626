// The viewport's key, mouse, wheel and focus input: every event is offered to the overlay
// first, then walk keys become the scene's walk key word, shortcuts run their commands, and
// mouse drags and wheel steps go to the focus drag, the tools or the navigation controller.
// Before Qt: its "slots" macro clashes with the scene's headers.
// clang-format off
#include "src/renderer/tamiro_core.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
// clang-format on
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/os/native_keys.h"
#include "sdkutils/log/log.h"
#include "src/animation/camera_config.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/editing/saved_camera_commands.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/editors/object_list_widget.h"

namespace kestrix {

using namespace shortcuts;

namespace {

class SystemClipboard : public ClipboardSink {
public:
    // Does nothing when QGuiApplication has no clipboard to give. Callers get no sign of that.
    void setImage(const QImage& image) override {
        if (QClipboard* c = QGuiApplication::clipboard()) c->setImage(image);
    }
};

// The key that is the modifier itself (Shift for the Shift binding), 0 for other bindings.
int32_t modifierKeyOf(int32_t binding) {
    switch (binding) {
        case kShift: return kKeyShift;
        case kCtrl: return kKeyControl;
        case kAlt: return kKeyAlt;
        default: return 0;
    }
}

// Odd codes are presses and even ones releases: left 1 and 2, middle 3 and 4, right 5 and 6. Other
// buttons give 0, the same code onViewportMouseEvent passes for a plain move.
int overlayButtonCode(Qt::MouseButton button, bool press) {
    switch (button) {
        case Qt::LeftButton: return press ? 1 : 2;
        case Qt::MiddleButton: return press ? 3 : 4;
        case Qt::RightButton: return press ? 5 : 6;
        default: return 0;
    }
}

}  // namespace

std::unique_ptr<ClipboardSink> systemClipboardSink() { return std::make_unique<SystemClipboard>(); }

// The application owns the sink from here, and the earlier one is destroyed. Passing null makes
// the next copyViewportToClipboard fall back to the system clipboard.
void TamiroApp::setClipboardSink(std::unique_ptr<ClipboardSink> sink) { m_clipboard = std::move(sink); }

// Pause flags stop the mouse but not the keys, since the pause shortcut itself is a key and must
// still get through to lift the pause. A false result also guarantees that m_core is set, which
// the mouse handler relies on when it dereferences it.
bool TamiroApp::viewportInputBlocked(bool mouse) const {
    if (mouse && m_pauseFlags != 0) return true;
    if (!m_core) return true;
    if (state() == kStateLoadingScene) return true;
    return m_currentOfflineJob.isRunning();
}

// m_walkKeys is the master copy that handleWalkKey builds on, and the scene's word is overwritten
// from it. The value is kept even while there is no scene to receive it.
void TamiroApp::setWalkKeys(uint32_t keys) {
    m_walkKeys = keys;
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    if (core && core->scene()) core->scene()->walkState().moveKeys = keys;
}

// ---- Keys

void TamiroApp::handleWalkKey(int32_t& c, bool press, bool& done) {
    const int32_t key = c & ~kModifierMask;
    const int32_t mods = c & kModifierMask;
    uint32_t keys = m_walkKeys;
    const struct {
        int command;
        uint32_t bit;
    } modifierBits[] = {{kWalkFaster, kWalkFasterBit}, {kWalkIgnoreCollisions, kWalkNoCollisionBit}};
    // The modifier bindings go first, because they may strip their bits from c before the move and
    // turn keys are compared with it.
    for (const auto& m : modifierBits) {
        const int32_t binding = shortcutKeys[m.command];
        // An unbound command has to be skipped here: with a binding of 0 both halves of the held
        // test below would be true, and any key press would set the bit.
        if (!binding) continue;
        // True for a binding made purely of modifiers, all of which are down in this event. For a
        // binding with an ordinary key it is false, and the test on the next line decides.
        const bool held = (binding & kModifierMask) == binding && (mods & binding) == binding;
        const bool itself = key == modifierKeyOf(binding) || key == (binding & ~kModifierMask);
        if (press && (held || itself)) keys |= m.bit;
        // With Shift bound to a modifier command, releasing W while Shift is down leaves the bit
        // set. Releasing Shift itself clears it, whether or not the event still reports Shift as
        // held. A release that no longer carries Shift clears it too.
        if (!press && (!held || itself)) keys &= ~m.bit;
        // Lets Shift+W match a plain W binding below. As c is a reference, the caller goes on with
        // the stripped value as well when no walk or turn key matches.
        if (held) c &= ~(binding & kModifierMask);
    }
    if (keys != m_walkKeys) setWalkKeys(keys);

    const struct {
        int command;
        uint32_t bit;
    } moves[] = {{kWalkForward, kWalkForwardBit}, {kWalkBackward, kWalkBackwardBit}, {kWalkLeft, kWalkLeftBit},
                 {kWalkRight, kWalkRightBit},     {kWalkUp, kWalkUpBit},             {kWalkDown, kWalkDownBit}};
    for (const auto& m : moves)
        if (shortcutKeys[m.command] && c == shortcutKeys[m.command]) {
            // Starts from m_walkKeys rather than the local copy, so several move keys held
            // together add up, and a release takes away just its own bit.
            setWalkKeys(press ? (m_walkKeys | m.bit) : (m_walkKeys & ~m.bit));
            if (press) m_navigationFlag = true;
            done = true;
            return;
        }
    const struct {
        int command;
        uint32_t bit;
    } turns[] = {{kTurnUp, 4}, {kTurnDown, 8}, {kTurnLeft, 2}, {kTurnRight, 1}};
    // Turn bits are not part of the walk key word. They go straight to the core, one bit at a time
    // with its press state, and nothing is kept here.
    for (const auto& t : turns)
        if (shortcutKeys[t.command] && c == shortcutKeys[t.command]) {
            nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
            if (core) core->setTurnKeys(t.bit, press);
            if (press) m_navigationFlag = true;
            done = true;
            return;
        }
}

void TamiroApp::onViewportKeyEvent(QKeyEvent* event) {
    if (!event) return;
    // Anything that is not a KeyPress is treated as a release from here on.
    const bool press = event->type() == QEvent::KeyPress;
    if (m_renderer && m_renderer->overlayTakesKey(event->key(), event->text(), int(event->modifiers()), press))
        return;
    if (viewportInputBlocked(false)) return;

    // Keys outside Latin-1 (a W on a Cyrillic layout) match by where they sit on a US keyboard.
    const int32_t key = kxos::bindingKeyCode(event->key(), event->nativeScanCode());
    const int32_t mods = int32_t(event->modifiers()) & kModifierMask;
    int32_t c = mods | key;

    // Walk keys are tried before the shortcuts, so that in these modes a key bound to both moves
    // the camera. Outside them handleWalkKey is not called at all, which is why leaving a mode has
    // to clear the held keys separately.
    if (m_firstPersonNavigation || m_walkNavigation) {
        bool done = false;
        handleWalkKey(c, press, done);
        if (done) return;
    }

    const int32_t tool = m_appProps->currentTool();
    // One press undoes one thing, in this order: first-person mode, the hidden interface, then the
    // selection or, with the list picking or light placing tool, the tool itself. The comparison
    // is with c, so Escape with a modifier goes on to the shortcuts, unless walk mode has stripped
    // that modifier.
    if (c == kKeyEscape) {
        if (!press) return;
        if (m_firstPersonNavigation) {
            onFirstPerson(false);
        } else if (m_mainWindow && m_mainWindow->interfaceHidden()) {
            m_mainWindow->setInterfaceHidden(false);
        } else if (tool != kToolPickList && tool != kToolPlaceLights) {
            // While the left button is down the selection stays, as a drag may be working on it.
            if (!m_leftButton) clearSelection();
        } else {
            m_appProps->setCurrentTool(kToolNone);
        }
        return;
    }
    // Compares key and not c, so Delete is caught with any modifier. Shift alone passes true to
    // deleteSelectedObjects, every other combination false. The release is swallowed too.
    if (key == kKeyDelete) {
        if (press && tool != kToolPickList && tool != kToolPlaceLights && m_mainWindow)
            m_mainWindow->deleteSelectedObjects(mods == kShift);
        return;
    }
    // An unbound shortcut is stored as 0, so an empty c must not be allowed to match it.
    if (press && c != 0 && c == shortcutKeys[kFirstPerson]) {
        onFirstPerson(!m_firstPersonNavigation);
        return;
    }
    if (press && c != 0 && c == shortcutKeys[kToggleInterface]) {
        setFirstPersonNavigation(false);
        if (m_mainWindow) m_mainWindow->setInterfaceHidden(!m_mainWindow->interfaceHidden());
        return;
    }
    // Runs for releases too, or the gizmos would not hear of Shift coming up until the next mouse
    // event.
    handShiftToGizmos((mods & kShift) == 0);
    if (press) runShortcut(c, event->modifiers());
}

void TamiroApp::handShiftToGizmos(bool shiftUp) {
    // Key, mouse and focus handlers all call this, so the scene is touched just when the state
    // changes. m_import.align follows the key even if there is no editing core.
    if (shiftUp == m_shiftUp) return;
    m_shiftUp = shiftUp;
    m_import.align = shiftUp;
    nebx::TamiroCore* core = editingCore();
    if (nebx::GizmoManager* gizmos = core && core->scene() ? core->scene()->gizmos() : nullptr) {
        gizmos->surfacePicking = m_import.hover ? 1 : 0;
        gizmos->alignToSurface = shiftUp ? 1 : 0;
    }
}

void TamiroApp::showPickCursor(int x, int y) {
    QWidget* viewport = m_mainWindow ? m_mainWindow->viewportWidget() : nullptr;
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    if (!viewport || !core) return;
    nebx::PickResult hit{};
    core->pick(x, y, hit, false);
    auto* list = qobject_cast<TamiroObjectListWidget*>(m_pickTarget.data());
    // The order matters: the hit is checked before its index is used, and selectObject is called
    // for a real object alone. Its result then picks the cursor.
    const bool addable = list && !hit.nothingHit && hit.objectIndex >= 0 && list->selectObject(hit.objectIndex);
    viewport->setCursor(pickCursor(addable));
    // Tells the mouse handler that a cursor has to be taken back once the picking tool is gone.
    m_pickCursorShown = true;
}

void TamiroApp::loadSavedCamera(int index) {
    QVector<nebx::CameraConfig*>& cameras = savedCameraCommands().cameras;
    // An index with no saved camera is ignored, so F12 with three cameras does nothing.
    if (index >= 0 && index < cameras.size()) onCamLoad(cameras[index], false);
}

void TamiroApp::selectTool(int command) {
    if (m_mainWindow && !m_mainWindow->toolCommandEnabled(command)) return;
    const int32_t tool = m_appProps->currentTool();
    switch (command) {
        case kSelectTool:
            // Choosing Select again switches the tool off, even if it was in group mode. Coming
            // from another tool it starts with group mode off.
            if (tool != kToolSelect) {
                m_appProps->setCurrentTool(kToolSelect);
                m_appProps->setToolGroupSelect(false);
            } else {
                m_appProps->setCurrentTool(kToolNone);
            }
            return;
        case kGroupSelectTool:
            // Unlike the other tool commands, this one does not switch the tool off: with Select
            // active it just flips group mode.
            if (tool == kToolSelect) {
                m_appProps->setToolGroupSelect(!m_appProps->toolGroupSelect());
            } else {
                m_appProps->setCurrentTool(kToolSelect);
                m_appProps->setToolGroupSelect(true);
            }
            return;
        default: break;
    }
    // The last arm takes every command not named, so a new tool command needs its own arm here or
    // it would pick the focus tool.
    const int32_t wanted = command == kMoveTool     ? kToolMove
                           : command == kRotateTool ? kToolRotate
                           : command == kScaleTool  ? kToolScale
                                                    : kToolPickFocus;
    m_appProps->setCurrentTool(tool == wanted ? kToolNone : wanted);
}

// The tests run in order of priority, and the first match wins. True means the key was consumed,
// even if the command had nothing to act on, such as no window or no saved camera.
bool TamiroApp::runShortcut(int32_t c, Qt::KeyboardModifiers modifiers) {
    if (c == 0) return false;
    auto is = [&](int command) { return shortcutKeys[command] != 0 && c == shortcutKeys[command]; };
    const int32_t tool = m_appProps->currentTool();
    AppMainWindow* window = m_mainWindow.get();

    for (int command : {kFullScreen, kFullScreenAndInterface, kFlipUpAxis})
        if (is(command)) {
            if (window) window->runViewportCommand(command);
            return true;
        }
    if (is(kPlayAnimation)) {
        onToggleAnimation(!m_playing);
        return true;
    }
    if (is(kPauseRendering)) {
        // Flips the user's own bit alone, so a pause set for another reason, such as kIdlePause
        // from onFocusOut, stays in force.
        onPauseRender(m_pauseFlags ^ kUserPause);
        if (window) window->showPauseFlags(m_pauseFlags);
        return true;
    }
    if (is(kHideSelection) || is(kShowSelection)) {
        onObjectsToggleVisibility(nullptr, is(kShowSelection));
        return true;
    }
    if (is(kFrameView) || is(kCameraCollisions)) {
        const int command = is(kFrameView) ? kFrameView : kCameraCollisions;
        // Framing has no meaning in free look.
        if (command == kFrameView && m_navigationController && m_navigationController->preset() == 3) return true;
        if (command == kFrameView)
            onFrameView();
        else if (window)
            window->runViewportCommand(command);
        return true;
    }
    if (is(kCloneSelection)) {
        if (tool != kToolPlaceLights) cloneSelection();
        return true;
    }
    if (is(kNewLight)) {
        if (tool == kToolPlaceLights)
            m_appProps->setCurrentTool(kToolNone);
        else
            newLightOfLastType();
        return true;
    }
    if (is(kLevelCamera)) {
        levelCamera();
        return true;
    }
    if (is(kHomeCamera) || is(kNextCamera) || is(kPreviousCamera)) {
        // A copy, because orderCamerasAsPanel rearranges it. The stored list must keep its order,
        // since the card index below counts in that one.
        QVector<nebx::CameraConfig*> panel = savedCameraCommands().cameras;
        if (window) window->orderCamerasAsPanel(panel);
        if (panel.isEmpty()) return true;
        const QVector<nebx::CameraConfig*>& saved = savedCameraCommands().cameras;
        const int card = window ? window->currentCameraCardIndex() : -1;
        // Translates the current card from stored order to panel order by looking up its pointer.
        // It is -1 if no card is current.
        const int current = card >= 0 && card < saved.size() ? panel.indexOf(saved[card]) : -1;
        const int n = panel.size();
        // Home keeps 0. With three cameras, next from 2 gives (2 + 1) % 3 = 0 and previous from 0
        // gives (0 - 1 + 3) % 3 = 2. With no current camera, next takes the first and previous the
        // last.
        int target = 0;
        if (is(kNextCamera)) target = current < 0 ? 0 : (current + 1) % n;
        if (is(kPreviousCamera)) target = current < 0 ? n - 1 : (current - 1 + n) % n;
        onCamLoad(panel[target], false);
        return true;
    }
    if (is(kSaveNewCamera)) {
        createCameraConfig(QString(), -1, false);
        return true;
    }
    if (is(kOverwriteCamera)) {
        const QVector<nebx::CameraConfig*>& saved = savedCameraCommands().cameras;
        const int card = window ? window->currentCameraCardIndex() : -1;
        if (card >= 0 && card < saved.size()) onCamOverwrite(saved[card]);
        return true;
    }
    const int32_t key = c & ~kModifierMask;
    const int32_t mods = c & kModifierMask;
    // Modifiers are ignored here, so Shift+F2 loads the same camera as F2. Commands tested above
    // keep an F key bound to them.
    if (key >= kKeyF1 && key <= kKeyF12) {
        // Saved camera 0 is reached through the panel.
        loadSavedCamera(key - kKeyF1 + 1);
        return true;
    }
    const int32_t digitChar = unshiftDigit(key);
    if (digitChar >= '0' && digitChar <= '9' && (mods & kAlt) == 0) {
        const int digit = digitChar - '0';
        nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
        if (tool == kToolPlaceLights) {
            // Digit 1 is light type 0. Digit 0 and digits beyond the number of types are consumed
            // without effect.
            if (window && digit >= 1 && digit <= window->lightTypeCount()) window->selectLightType(digit - 1);
        } else if (mods & kCtrl) {
            if (core && core->scene()) {
                TsUtils::Table<int32_t> ids(16);
                core->scene()->selection().getIds(ids);
                m_selectionSets[digit].assign(ids.begin(), ids.end());
            }
        } else {
            // Recalling a set that was never stored passes an empty table, which clears the
            // selection just as clearSelection does. The extra one keeps the table's initial size
            // above zero in that case.
            TsUtils::Table<int32_t> ids(int(m_selectionSets[digit].size()) + 1);
            for (int32_t id : m_selectionSets[digit]) ids.add(id);
            onObjectsSelectionChanged(ids, 1);
        }
        return true;
    }
    if (is(kSelectParents)) {
        onSelectParents();
        return true;
    }
    for (int command : {kCameraRecording, kVideoRecording, kViewportOverlay})
        if (is(command)) {
            if (window) window->runViewportCommand(command);
            return true;
        }
    // The commands above work during a left-button drag. Those below change tools, undo history or
    // settings and wait until the button is up.
    if (m_leftButton) return false;
    if (!m_firstPersonNavigation && !m_walkNavigation)
        for (int command : {kSelectTool, kGroupSelectTool, kMoveTool, kRotateTool, kScaleTool, kFocusTool})
            if (is(command)) {
                selectTool(command);
                return true;
            }
    if (is(kUndo) || is(kRedo) || is(kUndoCamera) || is(kRedoCamera)) {
        const bool camera = is(kUndoCamera) || is(kRedoCamera);
        if (is(kUndo) || is(kUndoCamera))
            onEditUndo(camera);
        else
            onEditRedo(camera);
        return true;
    }
    if (is(kCopyViewport)) {
        copyViewportToClipboard();
        return true;
    }
    if (is(kRenderSetup)) {
        if (window) window->runViewportCommand(kRenderSetup);
        return true;
    }
    if (is(kAlwaysOnTop)) {
        m_appProps->setAlwaysOnTop(!m_appProps->alwaysOnTop());
        return true;
    }
    if (is(kUpdateDynamicObjects)) {
        m_sceneProps->setAutoUpdateDynamicObjects(!m_sceneProps->autoUpdateDynamicObjects());
        return true;
    }
    (void)modifiers;
    return false;
}

// ---- Mouse and wheel

void TamiroApp::onViewportMouseEvent(QMouseEvent* event) {
    if (!event) return;
    // Counted before the overlay and the blocking test, so events that go no further are included.
    ++m_viewportInputEvents;
    const QEvent::Type type = event->type();
    // Qt sends a double click in place of the second press. Without it here, the second click
    // would be a release with no press before it.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    const bool release = type == QEvent::MouseButtonRelease;
    if (m_renderer) {
        const int code = press || release ? overlayButtonCode(event->button(), press) : 0;
        if (m_renderer->overlayTakesMouse(code, event->pos().x(), event->pos().y())) return;
    }
    if (viewportInputBlocked(true)) return;

    // The position in render pixels.
    int x = event->pos().x(), y = event->pos().y();
    QWidget* viewport = m_mainWindow ? m_mainWindow->viewportWidget() : nullptr;
    // For a widget 800 wide showing a 1600 pixel render, x = 100 becomes 200. If either size is
    // not known yet, the widget's own coordinates are kept, which also avoids dividing by zero.
    if (viewport && viewport->width() > 0 && viewport->height() > 0 && m_renderWidth > 0 && m_renderHeight > 0) {
        x = int(double(x) * m_renderWidth / viewport->width());
        y = int(double(y) * m_renderHeight / viewport->height());
    }
    const int32_t mods = int32_t(event->modifiers()) & kModifierMask;
    // Mouse events carry the modifiers too, so a Shift change that reached no key handler is
    // caught up here.
    handShiftToGizmos((mods & kShift) == 0);
    const int32_t tool = m_appProps->currentTool();
    nebx::TamiroCore* core = m_core->tamiroCore();

    if (press && m_navigationController) m_navigationController->buttonPressed(event->globalPos());
    // On a release Qt's buttons() no longer includes the button that went up, so this holds when
    // the last one is let go.
    if (release && event->buttons() == Qt::NoButton && m_navigationController)
        m_navigationController->buttonsReleased();
    if (press) {
        if (event->button() == Qt::LeftButton) {
            // Two ways into a focus drag: the focus tool, which follows the surface under the
            // cursor, or the bound modifier and left button, which changes the distance by
            // sideways movement and needs the starting x.
            if (tool == kToolPickFocus || (shortcutKeys[kFocusDrag] && (mods | kLeftButton) == shortcutKeys[kFocusDrag])) {
                m_focusDrag = true;
                m_focusLastX = x;
            } else if (tool == kToolPickList) {
                m_pickingIntoList = true;
            } else if (tool == kToolPlaceLights) {
                m_placingLight = true;
            }
            m_leftButton = true;
        } else if (event->button() == Qt::RightButton && mods == 0 && !m_firstPersonNavigation) {
            setWalkNavigation(true);
        }
    } else if (release) {
        if (event->button() == Qt::LeftButton) {
            // The flag is still set just when the press did not turn into a navigation drag, so
            // orbiting the view adds nothing to the list.
            if (m_pickingIntoList && core) {
                // The object under the cursor joins the list, or with Ctrl leaves it.
                nebx::PickResult hit{};
                core->pick(x, y, hit, false);
                auto* list = qobject_cast<TamiroObjectListWidget*>(m_pickTarget.data());
                if (list && !hit.nothingHit && hit.objectIndex >= 0) list->addObject(hit.objectIndex, (mods & kCtrl) != 0);
            }
            if (m_placingLight && tool == kToolPlaceLights) placeLightAtCursor(x, y, event->modifiers(), true);
            m_leftButton = m_focusDrag = m_pickingIntoList = m_placingLight = false;
        } else if (event->button() == Qt::RightButton) {
            setWalkNavigation(false);
            // Once walk mode is off, key releases no longer reach handleWalkKey, and a key still
            // held would leave the camera walking.
            setWalkKeys(0);
            setPickTarget(nullptr);
        }
    } else if (type == QEvent::MouseMove) {
        if (m_navigationController) {
            m_navigationController->mouseMoved(*event);
            // dragging() is asked after the controller has seen the move. Once the move counts as
            // a drag, the pending click is dropped and the release will neither pick nor place.
            if (m_navigationController->dragging()) m_pickingIntoList = m_placingLight = false;
        }
        if (tool == kToolPickList && !(m_navigationController && m_navigationController->dragging())) {
            showPickCursor(x, y);
        } else if (m_pickCursorShown && tool != kToolPickList) {
            // The picking ended: the viewport's own cursor again.
            if (QWidget* viewport = m_mainWindow ? m_mainWindow->viewportWidget() : nullptr) viewport->unsetCursor();
            m_pickCursorShown = false;
        }
        if (tool == kToolPlaceLights && !m_navigationController->dragging())
            placeLightAtCursor(x, y, event->modifiers(), false);
        if (m_import.materialDrag.active) previewMaterialDrag(x, y, event->modifiers());
        if (m_focusDrag && tool == kToolPickFocus && core) {
            // The focus goes to the surface under the cursor.
            nebx::PickResult hit{};
            core->pick(x, y, hit, false);
            if (!hit.nothingHit && hit.depth > 0.0f) setPropertyWithUndo("camFocusDistance", double(hit.depth), true);
        } else if (m_focusDrag && tool != kToolPickFocus && x != m_focusLastX) {
            const double scale = m_sceneProps->renderMetersScale();
            // Ten pixels to the right add 1.0 at a scale of 1 and 0.5 at a scale of 2, so the step
            // in metres is the same in either scene.
            const double distance = m_sceneProps->camFocusDistance() + (x - m_focusLastX) * 0.1 / scale;
            // A focus distance is never zero or negative.
            if (distance > 0.0) setPropertyWithUndo("camFocusDistance", distance, true);
            // Moves on even if the distance was refused, so turning back takes effect at once
            // instead of first making up the refused pixels.
            m_focusLastX = x;
        }
    }
    const bool navigating = type == QEvent::MouseMove && m_navigationController && m_navigationController->dragging();
    // Presses and releases reach the gizmos even during navigation. Just the moves of a drag are
    // held back.
    if (!navigating) onGizmoMouse(x, y, event->modifiers());
}

void TamiroApp::onViewportWheelEvent(QWheelEvent* event) {
    if (!event) return;
    ++m_viewportInputEvents;
    const QPoint at = event->position().toPoint();
    if (m_renderer && m_renderer->overlayTakesWheel(at.x(), at.y(), event->angleDelta().x() / 120.0f,
                                                    event->angleDelta().y() / 120.0f))
        return;
    if (viewportInputBlocked(true)) return;
    const int32_t mods = int32_t(event->modifiers()) & kModifierMask;
    // Qt gives 120 units for one notch of a common wheel, so 240 makes two steps. Finer wheels and
    // touchpads give fractions.
    const double steps = event->angleDelta().y() / 120.0;
    // Falls back to 1 because the scale is a divisor below.
    const double scale = m_sceneProps->renderMetersScale() > 0 ? m_sceneProps->renderMetersScale() : 1.0;
    if (m_appProps->currentTool() == kToolPlaceLights && mods == kCtrl) {
        const double least = 0.01 / scale;
        // At a scale of 1, a distance of 0.03 and one notch down would give -0.02, and the lower
        // limit makes it 0.01.
        m_appProps->setPlaceLightsDistance(float(std::max(least, m_appProps->placeLightsDistance() + steps * 0.05 / scale)));
        return;
    }
    if (m_appProps->currentTool() == kToolPlaceLights && mods == kAlt) {
        // Up steps down through the five orientation modes, down steps up; both wrap.
        const int turn = steps > 0 ? -1 : (steps < 0 ? 1 : 0);
        // From mode 0, one step up gives -1 % 5 = -1, then (-1 + 5) % 5 = 4. Adding 5 is needed
        // because % keeps the sign in C++.
        m_appProps->setPlaceLightsOrientMode(((m_appProps->placeLightsOrientMode() + turn) % 5 + 5) % 5);
        return;
    }
    if (m_appProps->currentTool() == kToolPlaceLights && mods == kShift) {
        // Some platforms turn a wheel held with Shift into a horizontal one.
        const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
        growPreviewLight(delta / 120.0);
        return;
    }
    // Reached with the light tool as well when none of the three modifier combinations matched, so
    // a plain wheel still moves the camera there.
    if (m_navigationController) m_navigationController->wheelTurned(*event);
}

// ---- Focus

void TamiroApp::onFocusOut() {
    if (!m_core) return;
    // The button's release may go to another window, so the drag state cannot wait for it.
    m_leftButton = false;
    // Shift comes up unseen when the focus goes.
    handShiftToGizmos(true);
    leaveNavigationModes();
    if (m_navigationController && m_navigationController->dragging()) {
        // The camera from before the drag is read before endDrag closes it, then handed on so the
        // interrupted move is recorded like a finished one.
        const nebx::CameraTransform saved = m_navigationController->savedCamera();
        const float roll = m_navigationController->savedRoll();
        m_navigationController->endDrag();
        recordMouseCameraMove(saved, roll);
    }
    // The releases of keys still held will not arrive here after the focus has gone.
    setWalkKeys(0);
    nebx::TamiroCore* core = m_core->tamiroCore();
    if (core && core->scene()) core->scene()->resetWalkKeys();
    const LiveLinkInfo link = m_liveLink.seen();
    const bool linked = link.state == 2 || link.state == 3;
    // A running offline job and a link in one of the two states above keep rendering without the
    // focus. The pause sets its own bit and leaves a user's pause untouched.
    if (!linked && m_appProps->pauseOnLostFocus() && !m_currentOfflineJob.isRunning()) {
        m_pauseFlags |= kIdlePause;
        if (m_mainWindow) m_mainWindow->showPauseFlags(m_pauseFlags);
    }
}

void TamiroApp::clearSelection() {
    TsUtils::Table<int32_t> none(1);
    onObjectsSelectionChanged(none, 1);
}

// ---- The clipboard

bool TamiroApp::grabFinalImage(QImage& image) {
    if (!m_core || state() == kStateLoadingScene) return false;
    const int64_t w = m_renderWidth, h = m_renderHeight;
    // The size an in-memory 32-bit image file of it would have; beyond its 32-bit size field
    // (or without area) nothing is copied.
    const int64_t fileBytes = 56 + 4 * w * h;
    // The product is formed in 64 bits, so it cannot wrap for int sizes before it is compared.
    // 16384 x 16384 needs 1 GiB plus 56 bytes and passes, while 32768 x 32768 needs 4 GiB plus 56
    // and is refused.
    if (w <= 0 || h <= 0 || fileBytes > int64_t(UINT32_MAX)) {
        logWarning("The viewport image of %lld x %lld pixels is too large to copy.", (long long)w, (long long)h);
        return false;
    }
    QImage made;
    try {
        made = QImage(int(w), int(h), QImage::Format_ARGB32);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // QImage reports a failed allocation as a null image, so this is tested in addition to the
    // exception above.
    if (made.isNull()) return false;
    // Format_ARGB32 is B, G, R, A in memory on little-endian machines, as the core copies.
    if (!m_core->copyFinalImage(made.bits(), int(w), int(h))) return false;
    // Assigned last, so the caller's image stays as it was on every failure.
    image = made;
    return true;
}

void TamiroApp::copyViewportToClipboard() {
    QImage image;
    if (grabFinalImage(image)) {
        // The system sink is made on first use, and just under a QGuiApplication, as a plain
        // QCoreApplication has no clipboard. A sink set earlier through setClipboardSink is kept.
        if (!m_clipboard && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            m_clipboard = systemClipboardSink();
        if (m_clipboard) m_clipboard->setImage(image);
    }
    Q_EMIT viewportCopied();
}

}  // namespace kestrix
