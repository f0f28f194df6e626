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
#include "src/app/app_import.h"
#include "src/app/app_services.h"
#include "src/app/camera_controller.h"
#include "src/app/camera_host.h"
#include "src/app/live_link_watch.h"
#include "src/app/shortcut_table.h"
#include "src/app/task_info.h"
#include "src/editing/saved_camera_commands.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/editors/object_list_widget.h"

namespace kestrix {

using namespace shortcuts;

namespace {

// The sink that puts images on the desktop's clipboard through Qt. It stands behind the
// ClipboardSink interface so that setClipboardSink() can put another in its place.
class SystemClipboard : public ClipboardSink {
public:
    void setImage(const QImage& image) override {
        // Without a clipboard the image is dropped in silence.
        if (QClipboard* c = QGuiApplication::clipboard()) c->setImage(image);
    }
};

// A position over the viewport in the overlay's pixels: the overlay is drawn at its display size,
// the viewport's device pixels, which a scaled screen makes larger than its widget's.
QPoint overlayPosition(QPoint at, const QWidget* viewport, QSize shown) {
    // With a size missing on either side there is no ratio to scale by, so the point comes back as
    // it was instead of being divided by zero.
    if (!viewport || viewport->width() <= 0 || viewport->height() <= 0 || shown.isEmpty()) return at;
    // On a widget 800 wide shown at 1600, x = 100 becomes 200. The product is taken in double, so
    // it cannot overflow an int, and the result is cut toward zero.
    return QPoint(int(double(at.x()) * shown.width() / viewport->width()),
                  int(double(at.y()) * shown.height() / viewport->height()));
}

// The key that is the modifier itself (Shift for the Shift binding), 0 for other bindings.
int32_t modifierKeyOf(int32_t binding) {
    // Only a binding that is exactly one modifier matches. Ctrl+Shift, or Shift with a letter,
    // gives 0.
    switch (binding) {
        case kShift:
            return kKeyShift;
        case kCtrl:
            return kKeyControl;
        case kAlt:
            return kKeyAlt;
        default:
            return 0;
    }
}

int overlayButtonCode(Qt::MouseButton button, bool press) {
    // A press has the odd code and its release the even one after it. Other buttons give 0, which
    // the mouse handler also passes for a plain move.
    switch (button) {
        case Qt::LeftButton:
            return press ? 1 : 2;
        case Qt::MiddleButton:
            return press ? 3 : 4;
        case Qt::RightButton:
            return press ? 5 : 6;
        default:
            return 0;
    }
}

}  // namespace

std::unique_ptr<ClipboardSink> systemClipboardSink() { return std::make_unique<SystemClipboard>(); }

void CameraController::setClipboardSink(std::unique_ptr<ClipboardSink> sink) {
    // The controller owns the sink from here on. After a null one, the next copy makes the
    // system's again.
    m_clipboard = std::move(sink);
}

bool CameraController::viewportInputBlocked(bool mouse) const {
    // A pause stops only the mouse and the wheel. Keys must still get through, or the pause
    // shortcut could not end the pause.
    if (mouse && m_host.pauseFlags() != 0) return true;
    // Handlers that get past this check use m_host.core() without testing it again.
    if (!m_host.core()) return true;
    if (m_host.loadingScene()) return true;
    return m_host.currentOfflineJob().isRunning();
}

void CameraController::setWalkKeys(uint32_t keys) {
    // m_walkKeys is the word that counts, and the walker gets a copy of it whole. It is kept
    // without a scene too, so key changes are still worked out from the right state.
    m_walkKeys = keys;
    nebx::TamiroCore* core = m_host.core() ? m_host.core()->tamiroCore() : nullptr;
    if (core && core->scene()) core->scene()->walker().state().moveKeys = keys;
}

// ---- Keys

void CameraController::handleWalkKey(int32_t& c, bool press, bool& done) {
    // Two passes: the modifiers bound to walking faster or ignoring collisions are dealt with
    // first and taken out of c, then what is left is compared with the move and turn keys. So with
    // Shift bound to faster, Shift+W still matches plain W. c is changed for the caller as well,
    // and done tells it that the key was used up.
    const int32_t key = c & ~kModifierMask;
    const int32_t mods = c & kModifierMask;
    uint32_t keys = m_walkKeys;
    const struct {
        int command;
        uint32_t bit;
    } modifierBits[] = {{kWalkFaster, kWalkFasterBit}, {kWalkIgnoreCollisions, kWalkNoCollisionBit}};
    for (const auto& m : modifierBits) {
        const int32_t binding = m_host.shortcutKeys()[m.command];
        if (!binding) continue;
        // held means that the binding consists of modifiers alone and that all of them are down in
        // this event.
        const bool held = (binding & kModifierMask) == binding && (mods & binding) == binding;
        // itself means that this event is about the bound key, so its own press or release counts
        // even if the modifier flags do not show it.
        const bool itself = key == modifierKeyOf(binding) || key == (binding & ~kModifierMask);
        // A modifier already down before walking began is picked up with the next key press, since
        // its own press was never seen here.
        if (press && (held || itself)) keys |= m.bit;
        if (!press && (!held || itself)) keys &= ~m.bit;
        if (held) c &= ~(binding & kModifierMask);
    }
    // The walker's word is written only when a modifier changed it.
    if (keys != m_walkKeys) setWalkKeys(keys);

    const struct {
        int command;
        uint32_t bit;
    } moves[] = {{kWalkForward, kWalkForwardBit}, {kWalkBackward, kWalkBackwardBit},
                 {kWalkLeft, kWalkLeftBit},       {kWalkRight, kWalkRightBit},
                 {kWalkUp, kWalkUpBit},           {kWalkDown, kWalkDownBit}};
    // Each direction has its own bit, so two held keys walk diagonally and releasing one leaves
    // the other going.
    for (const auto& m : moves)
        if (m_host.shortcutKeys()[m.command] && c == m_host.shortcutKeys()[m.command]) {
            setWalkKeys(press ? (m_walkKeys | m.bit) : (m_walkKeys & ~m.bit));
            if (press) m_navigationFlag = true;
            done = true;
            return;
        }
    const struct {
        int command;
        uint32_t bit;
    } turns[] = {{kTurnUp, 4}, {kTurnDown, 8}, {kTurnLeft, 2}, {kTurnRight, 1}};
    // Turn keys bypass the walk word: the core is told of each press and release, one bit at a
    // time.
    for (const auto& t : turns)
        if (m_host.shortcutKeys()[t.command] && c == m_host.shortcutKeys()[t.command]) {
            nebx::TamiroCore* core = m_host.core() ? m_host.core()->tamiroCore() : nullptr;
            if (core) core->setTurnKeys(t.bit, press);
            if (press) m_navigationFlag = true;
            done = true;
            return;
        }
}

void CameraController::onViewportKeyEvent(QKeyEvent* event) {
    if (!event) return;
    const bool press = event->type() == QEvent::KeyPress;
    // The overlay is asked before the checks below, so it gets keys, and their releases, even
    // while a job runs or a scene loads.
    if (m_host.renderer() &&
        m_host.renderer()->overlayTakesKey(event->key(), event->text(), int(event->modifiers()), press))
        return;
    if (viewportInputBlocked(false)) return;

    // Keys outside Latin-1 (a W on a Cyrillic layout) match by where they sit on a US keyboard.
    const int32_t key = kxos::bindingKeyCode(event->key(), event->nativeScanCode());
    const int32_t mods = int32_t(event->modifiers()) & kModifierMask;
    int32_t c = mods | key;

    // Only while navigating do walk keys come first; at other times the same keys are free for the
    // shortcuts below.
    if (m_firstPersonNavigation || m_walkNavigation) {
        bool done = false;
        handleWalkKey(c, press, done);
        if (done) return;
    }

    const int32_t tool = m_host.appProps()->currentTool();
    // Each press of Escape undoes one thing, in this order: first person, the hidden interface,
    // then the selection, or the tool when it is picking into a list or placing lights. The
    // comparison is with c, so Escape with a modifier goes on to the shortcuts.
    if (c == kKeyEscape) {
        // The release is used up without acting, so one stroke takes one step only.
        if (!press) return;
        if (m_firstPersonNavigation) {
            onFirstPerson(false);
        } else if (m_host.mainWindow() && m_host.mainWindow()->interfaceHidden()) {
            m_host.mainWindow()->setInterfaceHidden(false);
        } else if (tool != kToolPickList && tool != kToolPlaceLights) {
            // With the left button down a drag may be under way, and it keeps its selection.
            if (!m_leftButton) clearSelection();
        } else {
            m_host.appProps()->setCurrentTool(kToolNone);
        }
        return;
    }
    // Compared with key and not c, so Delete works with whatever modifiers are held; Shift alone
    // is passed on as a variant. Both picking tools keep Delete from removing objects, yet the key
    // is still used up.
    if (key == kKeyDelete) {
        if (press && tool != kToolPickList && tool != kToolPlaceLights && m_host.mainWindow())
            m_host.mainWindow()->deleteSelectedObjects(mods == kShift);
        return;
    }
    // An unbound command has the code 0, so c must not be 0, or it would match every unbound one.
    // First person is handled ahead of runShortcut(), and the same key leaves it again.
    if (press && c != 0 && c == m_host.shortcutKeys()[kFirstPerson]) {
        onFirstPerson(!m_firstPersonNavigation);
        return;
    }
    if (press && c != 0 && c == m_host.shortcutKeys()[kToggleInterface]) {
        setFirstPersonNavigation(false);
        if (m_host.mainWindow())
            m_host.mainWindow()->setInterfaceHidden(!m_host.mainWindow()->interfaceHidden());
        return;
    }
    // Runs for presses and releases alike, since letting go of Shift must turn the alignment back
    // on. The shortcuts after it act on presses only.
    handShiftToGizmos((mods & kShift) == 0);
    if (press) runShortcut(c, event->modifiers());
}

void CameraController::handShiftToGizmos(bool shiftUp) {
    // Called from every key and mouse event, so it does work only when Shift really changed.
    if (shiftUp == m_shiftUp) return;
    m_shiftUp = shiftUp;
    // Alignment is on while Shift is up. The import flag is set even without a scene; the gizmos
    // follow only if there is one.
    m_host.imports().align = shiftUp;
    nebx::TamiroCore* core = m_host.editingCore();
    if (nebx::GizmoManager* gizmos = core && core->scene() ? core->scene()->gizmos() : nullptr) {
        gizmos->surfacePicking = m_host.imports().hover ? 1 : 0;
        gizmos->alignToSurface = shiftUp ? 1 : 0;
    }
}

void CameraController::showPickCursor(int x, int y) {
    QWidget* viewport = m_host.mainWindow() ? m_host.mainWindow()->viewportWidget() : nullptr;
    nebx::TamiroCore* core = m_host.core() ? m_host.core()->tamiroCore() : nullptr;
    if (!viewport || !core) return;
    nebx::PickResult hit{};
    core->pick(x, y, hit, false);
    auto* list = qobject_cast<TamiroObjectListWidget*>(m_host.pickTarget());
    // The tests run left to right, so selectObject() is asked only about a real object under the
    // cursor. Its answer chooses the cursor.
    const bool addable =
        list && !hit.nothingHit && hit.objectIndex >= 0 && list->selectObject(hit.objectIndex);
    viewport->setCursor(pickCursor(addable));
    // Remembered so that the first move after the tool has changed puts the viewport's own cursor
    // back.
    m_pickCursorShown = true;
}

void CameraController::loadSavedCamera(int index) {
    QVector<nebx::CameraConfig*>& cameras = m_host.savedCameraCommands().cameras;
    // The list may be shorter than the function key asks for, so an index outside it does nothing.
    if (index >= 0 && index < cameras.size()) m_host.onCamLoad(cameras[index], false);
}

void CameraController::selectTool(int command) {
    // The window can disable a tool, and its shortcut must then be dead too.
    if (m_host.mainWindow() && !m_host.mainWindow()->toolCommandEnabled(command)) return;
    const int32_t tool = m_host.appProps()->currentTool();
    switch (command) {
        case kSelectTool:
            // Choosing the select tool again turns it off, whether it was selecting groups or not.
            if (tool != kToolSelect) {
                m_host.appProps()->setCurrentTool(kToolSelect);
                m_host.appProps()->setToolGroupSelect(false);
            } else {
                m_host.appProps()->setCurrentTool(kToolNone);
            }
            return;
        case kGroupSelectTool:
            // With the select tool already on, only the group mode flips and the tool stays; from
            // another tool both are set.
            if (tool == kToolSelect) {
                m_host.appProps()->setToolGroupSelect(!m_host.appProps()->toolGroupSelect());
            } else {
                m_host.appProps()->setCurrentTool(kToolSelect);
                m_host.appProps()->setToolGroupSelect(true);
            }
            return;
        default:
            break;
    }
    const int32_t wanted = command == kMoveTool     ? kToolMove
                           : command == kRotateTool ? kToolRotate
                           : command == kScaleTool  ? kToolScale
                                                    : kToolPickFocus;
    // Like the select tool, these turn themselves off when chosen twice.
    m_host.appProps()->setCurrentTool(tool == wanted ? kToolNone : wanted);
}

bool CameraController::runShortcut(int32_t c, Qt::KeyboardModifiers modifiers) {
    // 0 is the code of an unbound command, never that of a key press that should run one.
    if (c == 0) return false;
    auto is = [&](int command) {
        return m_host.shortcutKeys()[command] != 0 && c == m_host.shortcutKeys()[command];
    };
    const int32_t tool = m_host.appProps()->currentTool();
    AppMainWindow* window = m_host.mainWindow();

    // The tests run in order and the first match wins, so where two commands share a key the upper
    // one runs. A match returns true even without a window: the key is used up all the same.
    for (int command : {kFullScreen, kFullScreenAndInterface, kFlipUpAxis})
        if (is(command)) {
            if (window) window->runViewportCommand(command);
            return true;
        }
    if (is(kPlayAnimation)) {
        m_host.onToggleAnimation(!m_host.playing());
        return true;
    }
    if (is(kPauseRendering)) {
        // The exclusive or flips the user's bit alone. A pause set for another reason, such as
        // lost focus, stays in force.
        m_host.onPauseRender(m_host.pauseFlags() ^ CameraHost::kUserPause);
        if (window) window->showPauseFlags(m_host.pauseFlags());
        return true;
    }
    if (is(kHideSelection) || is(kShowSelection)) {
        m_host.onObjectsToggleVisibility(nullptr, is(kShowSelection));
        return true;
    }
    if (is(kFrameView) || is(kCameraCollisions)) {
        const int command = is(kFrameView) ? kFrameView : kCameraCollisions;
        // Framing has no meaning in free look.
        if (command == kFrameView && m_host.navigationController() &&
            m_host.navigationController()->preset() == 3)
            return true;
        if (command == kFrameView)
            onFrameView();
        else if (window)
            window->runViewportCommand(command);
        return true;
    }
    if (is(kCloneSelection)) {
        // While lights are being placed the key is used up without cloning anything.
        if (tool != kToolPlaceLights) m_host.cloneSelection();
        return true;
    }
    if (is(kNewLight)) {
        // A second press leaves light placing again instead of starting another light.
        if (tool == kToolPlaceLights)
            m_host.appProps()->setCurrentTool(kToolNone);
        else
            m_host.newLightOfLastType();
        return true;
    }
    if (is(kLevelCamera)) {
        m_host.levelCamera();
        return true;
    }
    if (is(kHomeCamera) || is(kNextCamera) || is(kPreviousCamera)) {
        // A copy, because orderCamerasAsPanel() rearranges it and the saved list must keep its own
        // order.
        QVector<nebx::CameraConfig*> panel = m_host.savedCameraCommands().cameras;
        if (window) window->orderCamerasAsPanel(panel);
        // Leaves before the remainders below could divide by zero.
        if (panel.isEmpty()) return true;
        const QVector<nebx::CameraConfig*>& saved = m_host.savedCameraCommands().cameras;
        const int card = window ? window->currentCameraCardIndex() : -1;
        // The card index counts in the saved list, so the camera is looked up in the panel's order
        // to find its neighbours. -1 means that no card is current.
        const int current = card >= 0 && card < saved.size() ? panel.indexOf(saved[card]) : -1;
        const int n = panel.size();
        int target = 0;
        // Both ways wrap: of three cameras, next after index 2 is (2 + 1) % 3 = 0, and previous
        // before 0 is (0 - 1 + 3) % 3 = 2. With none current, next takes the first and previous
        // the last. The home command keeps target 0.
        if (is(kNextCamera)) target = current < 0 ? 0 : (current + 1) % n;
        if (is(kPreviousCamera)) target = current < 0 ? n - 1 : (current - 1 + n) % n;
        m_host.onCamLoad(panel[target], false);
        return true;
    }
    if (is(kSaveNewCamera)) {
        m_host.newCameraFromView();
        return true;
    }
    if (is(kOverwriteCamera)) {
        const QVector<nebx::CameraConfig*>& saved = m_host.savedCameraCommands().cameras;
        const int card = window ? window->currentCameraCardIndex() : -1;
        // Without a current card there is nothing to overwrite.
        if (card >= 0 && card < saved.size()) m_host.onCamOverwrite(saved[card]);
        return true;
    }
    const int32_t key = c & ~kModifierMask;
    const int32_t mods = c & kModifierMask;
    // Modifiers are not looked at, so a function key loads its camera with any of them held. F1
    // loads index 1 and F12 index 12. Commands tested above can still take a combination first.
    if (key >= kKeyF1 && key <= kKeyF12) {
        // Saved camera 0 is reached through the panel.
        loadSavedCamera(key - kKeyF1 + 1);
        return true;
    }
    // Shift turns the digit row into other characters on many keyboards, so the key is brought
    // back to its digit before it is tested.
    const int32_t digitChar = unshiftDigit(key);
    // Alt with a digit is left to the commands below. While lights are placed a digit chooses the
    // light type; otherwise Ctrl stores the selection under the digit, and the digit without Ctrl
    // brings it back.
    if (digitChar >= '0' && digitChar <= '9' && (mods & kAlt) == 0) {
        const int digit = digitChar - '0';
        nebx::TamiroCore* core = m_host.core() ? m_host.core()->tamiroCore() : nullptr;
        if (tool == kToolPlaceLights) {
            // Digits count from 1 and light types from 0, so 1 picks type 0. The digit 0 and those
            // past the last type do nothing.
            if (window && digit >= 1 && digit <= window->lightTypeCount()) window->selectLightType(digit - 1);
        } else if (mods & kCtrl) {
            if (core && core->scene()) {
                TsUtils::Table<int32_t> ids(16);
                core->scene()->selection().getIds(ids);
                // Replaces whatever the digit held before. Storing while nothing is selected
                // empties the set.
                m_selectionSets[digit].assign(ids.begin(), ids.end());
            }
        } else {
            // The one added keeps the table's size above zero for an empty set. Recalling such a
            // set makes the same call as clearSelection(), so it deselects everything.
            TsUtils::Table<int32_t> ids(int(m_selectionSets[digit].size()) + 1);
            for (int32_t id : m_selectionSets[digit]) ids.add(id);
            m_host.onObjectsSelectionChanged(ids, 1);
        }
        return true;
    }
    if (is(kSelectParents)) {
        m_host.onSelectParents();
        return true;
    }
    for (int command : {kCameraRecording, kVideoRecording, kViewportOverlay})
        if (is(command)) {
            if (window) window->runViewportCommand(command);
            return true;
        }
    // The commands from here on wait until the left button is up, so that no undo or change of
    // tool comes in the middle of a drag. The caller ignores the false.
    if (m_leftButton) return false;
    // While walking, a tool key the walk has not taken must not change the tool.
    if (!m_firstPersonNavigation && !m_walkNavigation)
        for (int command : {kSelectTool, kGroupSelectTool, kMoveTool, kRotateTool, kScaleTool, kFocusTool})
            if (is(command)) {
                selectTool(command);
                return true;
            }
    if (is(kUndo) || is(kRedo) || is(kUndoCamera) || is(kRedoCamera)) {
        // One flag says which history is meant, the camera's or the scene's, so two calls serve
        // all four commands.
        const bool camera = is(kUndoCamera) || is(kRedoCamera);
        if (is(kUndo) || is(kUndoCamera))
            m_host.onEditUndo(camera);
        else
            m_host.onEditRedo(camera);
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
        m_host.appProps()->setAlwaysOnTop(!m_host.appProps()->alwaysOnTop());
        return true;
    }
    if (is(kUpdateDynamicObjects)) {
        m_host.sceneProps()->setAutoUpdateDynamicObjects(!m_host.sceneProps()->autoUpdateDynamicObjects());
        return true;
    }
    (void)modifiers;
    return false;
}

// ---- Mouse and wheel

void CameraController::focusOnSurfaceAt(nebx::TamiroCore& core, int x, int y) {
    // Shared by the press and the drag of the focus tool. A click into empty space hits nothing
    // and leaves the focus where it was.
    nebx::PickResult hit{};
    core.pick(x, y, hit, false);
    // The depth along the view axis: the focus is a plane, as the lens focuses.
    if (!hit.nothingHit && hit.depth > 0.0f)
        m_host.setPropertyWithUndo("camFocusDistance", double(hit.depth), true);
}

void CameraController::onViewportMouseEvent(QMouseEvent* event) {
    if (!event) return;
    // Counted before anything can return, so events taken by the overlay or blocked are included.
    ++m_viewportInputEvents;
    const QEvent::Type type = event->type();
    // Qt sends a double click in place of the second press. Left out here, that click would have a
    // release without a press.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    const bool release = type == QEvent::MouseButtonRelease;
    QWidget* viewport = m_host.mainWindow() ? m_host.mainWindow()->viewportWidget() : nullptr;
    if (m_host.renderer()) {
        const int code = press || release ? overlayButtonCode(event->button(), press) : 0;
        // The overlay gets its position from the widget's, before the scaling to render pixels
        // below, as the two sizes may differ.
        const QPoint at = overlayPosition(event->pos(), viewport, m_host.renderer()->overlayDisplaySize());
        if (m_host.renderer()->overlayTakesMouse(code, at.x(), at.y())) return;
    }
    if (viewportInputBlocked(true)) return;

    // The position in render pixels.
    int x = event->pos().x(), y = event->pos().y();
    const QSize render = m_host.renderResolution();
    // In a widget 800 wide that shows 1600 render pixels, x = 100 picks at 200. While either size
    // is empty the position stays as it came.
    if (viewport && viewport->width() > 0 && viewport->height() > 0 && render.width() > 0 &&
        render.height() > 0) {
        x = int(double(x) * render.width() / viewport->width());
        y = int(double(y) * render.height() / viewport->height());
    }
    const int32_t mods = int32_t(event->modifiers()) & kModifierMask;
    // The mouse event brings its own modifiers, so Shift is noticed even if its key event went to
    // another window.
    handShiftToGizmos((mods & kShift) == 0);
    const int32_t tool = m_host.appProps()->currentTool();
    nebx::TamiroCore* core = m_host.core()->tamiroCore();

    // The controller hears of the press before the tools do. Its position is the global one,
    // unlike the render pixels that picks use.
    if (press && m_host.navigationController())
        m_host.navigationController()->buttonPressed(event->globalPos());
    // Only the release of the last button counts; with another still held the drag goes on.
    if (release && event->buttons() == Qt::NoButton && m_host.navigationController())
        m_host.navigationController()->buttonsReleased();
    // A navigation drag whose buttons came up ends here, with its camera entry, and not only at
    // the next move over the viewport: the mouse may leave it first (for the Edit menu, say),
    // and until then the camera history would lack the step that Edit > Undo Camera shows.
    // Free look (preset 3) needs no button: it ends with the walk that forced it.
    if (release && m_host.navigationController() && m_host.navigationController()->dragging() &&
        m_host.navigationController()->preset() != 3)
        m_host.navigationController()->mouseMoved(*event);
    if (press) {
        if (event->button() == Qt::LeftButton) {
            // The binding holds the left button as a bit beside its modifiers, and they must match
            // exactly: with Ctrl bound, Ctrl+Shift does not start a focus drag. An unbound 0 is
            // ruled out first.
            const int32_t focusDrag = m_host.shortcutKeys()[kFocusDrag];
            if (tool == kToolPickFocus || (focusDrag && (mods | kLeftButton) == focusDrag)) {
                m_focusDrag = true;
                m_focusLastX = x;
                // A click focuses as well as a drag: the press picks where it lands.
                if (tool == kToolPickFocus && core) focusOnSurfaceAt(*core, x, y);
            } else if (tool == kToolPickList) {
                m_pickingIntoList = true;
            } else if (tool == kToolPlaceLights) {
                m_placingLight = true;
            }
            // Set for every left press, whatever the tool. It holds back Escape's deselecting and
            // the later shortcuts until the release or the loss of focus.
            m_leftButton = true;
        } else if (event->button() == Qt::RightButton && mods == 0 && !m_firstPersonNavigation) {
            // Walking lasts as long as the right button is down. Modifiers leave the button to
            // other uses, and first person walks already.
            setWalkNavigation(true);
        }
    } else if (release) {
        if (event->button() == Qt::LeftButton) {
            // Picking waits for the release: a press that turned into a navigation drag has lost
            // this flag by then and must not change the list.
            if (m_pickingIntoList && core) {
                // The object under the cursor joins the list, or with Ctrl leaves it.
                nebx::PickResult hit{};
                core->pick(x, y, hit, false);
                auto* list = qobject_cast<TamiroObjectListWidget*>(m_host.pickTarget());
                if (list && !hit.nothingHit && hit.objectIndex >= 0)
                    list->addObject(hit.objectIndex, (mods & kCtrl) != 0);
            }
            // The tool is tested again because a key may have changed it since the press. The last
            // argument sets this call apart from the preview made on moves.
            if (m_placingLight && tool == kToolPlaceLights)
                m_host.placeLightAtCursor(x, y, event->modifiers(), true);
            // Everything a left press may have begun ends here, whether it did anything or not.
            m_leftButton = m_focusDrag = m_pickingIntoList = m_placingLight = false;
        } else if (event->button() == Qt::RightButton) {
            setWalkNavigation(false);
            // The releases of keys still held will no longer reach the walk code once walking is
            // off, so the word is emptied here or the camera would keep moving.
            setWalkKeys(0);
            m_host.setPickTarget(nullptr);
        }
    } else if (type == QEvent::MouseMove) {
        if (m_host.navigationController()) {
            m_host.navigationController()->mouseMoved(*event);
            // dragging() is read after the move was handed over, since that move may be the one
            // that starts the drag. A drag cancels the pending pick or light.
            if (m_host.navigationController()->dragging()) m_pickingIntoList = m_placingLight = false;
        }
        if (tool == kToolPickList &&
            !(m_host.navigationController() && m_host.navigationController()->dragging())) {
            showPickCursor(x, y);
        } else if (m_pickCursorShown && tool != kToolPickList) {
            // The picking ended: the viewport's own cursor again.
            if (QWidget* viewport = m_host.mainWindow() ? m_host.mainWindow()->viewportWidget() : nullptr)
                viewport->unsetCursor();
            m_pickCursorShown = false;
        }
        if (tool == kToolPlaceLights && !m_host.navigationController()->dragging())
            m_host.placeLightAtCursor(x, y, event->modifiers(), false);
        if (m_host.imports().materialDrag.active) m_host.previewMaterialDrag(x, y, event->modifiers());
        if (m_focusDrag && tool == kToolPickFocus && core) {
            // With the focus tool each move picks again, so the focus follows the surface under
            // the cursor.
            focusOnSurfaceAt(*core, x, y);
        } else if (m_focusDrag && tool != kToolPickFocus && x != m_focusLastX) {
            // The shortcut's drag changes the distance by 0.1 / scale for each render pixel moved
            // sideways: at a scale of 0.01, ten pixels to the right add 10 * 0.1 / 0.01 = 100.
            const double scale = m_host.sceneProps()->renderMetersScale();
            const double distance =
                m_host.sceneProps()->camFocusDistance() + (x - m_focusLastX) * 0.1 / scale;
            // A focus distance is never zero or negative.
            if (distance > 0.0) m_host.setPropertyWithUndo("camFocusDistance", distance, true);
            // Moves on even when the distance was refused, so turning the mouse back takes effect
            // at once.
            m_focusLastX = x;
        }
    }
    const bool navigating = type == QEvent::MouseMove && m_host.navigationController() &&
                            m_host.navigationController()->dragging();
    // The gizmos get every event that came this far, except moves that belong to a navigation
    // drag, which would otherwise pull a handle while the camera turns.
    if (!navigating) m_host.onGizmoMouse(x, y, event->modifiers());
}

void CameraController::onViewportWheelEvent(QWheelEvent* event) {
    if (!event) return;
    ++m_viewportInputEvents;
    QWidget* viewport = m_host.mainWindow() ? m_host.mainWindow()->viewportWidget() : nullptr;
    // The position is needed only for the overlay, so without a renderer an empty point does.
    const QPoint at = m_host.renderer() ? overlayPosition(event->position().toPoint(), viewport,
                                                          m_host.renderer()->overlayDisplaySize())
                                        : QPoint();
    // Qt counts 120 for one notch of a usual wheel. Finer wheels and touchpads send less, and the
    // division keeps the fractions.
    if (m_host.renderer() &&
        m_host.renderer()->overlayTakesWheel(at.x(), at.y(), event->angleDelta().x() / 120.0f,
                                             event->angleDelta().y() / 120.0f))
        return;
    if (viewportInputBlocked(true)) return;
    const int32_t mods = int32_t(event->modifiers()) & kModifierMask;
    const double steps = event->angleDelta().y() / 120.0;
    // The scale divides below, so zero or less is replaced by 1.
    const double scale =
        m_host.sceneProps()->renderMetersScale() > 0 ? m_host.sceneProps()->renderMetersScale() : 1.0;
    if (m_host.appProps()->currentTool() == kToolPlaceLights && mods == kCtrl) {
        const double least = 0.01 / scale;
        // A notch moves the light by 0.05 / scale and the distance never falls under 0.01 / scale:
        // at scale 1, one notch down from 0.04 would give -0.01 and is held at 0.01.
        const double distance = m_host.appProps()->placeLightsDistance() + steps * 0.05 / scale;
        m_host.appProps()->setPlaceLightsDistance(float(std::max(least, distance)));
        return;
    }
    if (m_host.appProps()->currentTool() == kToolPlaceLights && mods == kAlt) {
        // Up steps down through the five orientation modes, down steps up; both wrap.
        const int turn = steps > 0 ? -1 : (steps < 0 ? 1 : 0);
        // The remainder of a negative number is negative in C++, hence the added 5: from mode 0
        // one step up gives -1, then 4.
        m_host.appProps()->setPlaceLightsOrientMode(
            ((m_host.appProps()->placeLightsOrientMode() + turn) % 5 + 5) % 5);
        return;
    }
    if (m_host.appProps()->currentTool() == kToolPlaceLights && mods == kShift) {
        // Some platforms turn a wheel held with Shift into a horizontal one.
        const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
        m_host.growPreviewLight(delta / 120.0);
        return;
    }
    // Reached when lights are not being placed, or when none of the three modifiers is held alone.
    if (m_host.navigationController()) m_host.navigationController()->wheelTurned(*event);
}

// ---- Focus

void CameraController::onFocusOut() {
    if (!m_host.core()) return;
    // The release will go to whichever window has the focus next, so the button counts as up from
    // now on.
    m_leftButton = false;
    // Shift comes up unseen when the focus goes.
    handShiftToGizmos(true);
    leaveNavigationModes();
    if (m_host.navigationController() && m_host.navigationController()->dragging()) {
        // The camera and roll from before the drag are read first, since ending the drag may
        // discard them. The move is then recorded from there, so a drag cut short still leaves its
        // camera step to undo.
        const nebx::CameraTransform saved = m_host.navigationController()->savedCamera();
        const float roll = m_host.navigationController()->savedRoll();
        m_host.navigationController()->endDrag();
        m_host.recordMouseCameraMove(saved, roll);
    }
    setWalkKeys(0);
    nebx::TamiroCore* core = m_host.core()->tamiroCore();
    // setWalkKeys(0) empties the moves only. The walker's reset also drops the other keys it may
    // still hold as down.
    if (core && core->scene()) core->scene()->walker().resetKeys();
    const LiveLinkInfo link = m_host.liveLinkInfo();
    const bool linked = link.state == 2 || link.state == 3;
    // Rendering goes on without the focus in two cases: while the live link is in one of these two
    // states, since its edits arrive from another program, and while a job runs.
    if (!linked && m_host.appProps()->pauseOnLostFocus() && !m_host.currentOfflineJob().isRunning()) {
        // The bit is added to those already set, so a pause by the user is kept beside it.
        m_host.setPauseFlags(m_host.pauseFlags() | CameraHost::kIdlePause);
        if (m_host.mainWindow()) m_host.mainWindow()->showPauseFlags(m_host.pauseFlags());
    }
}

void CameraController::clearSelection() {
    // An empty table is how the selection is cleared. The 1 is its room, not a count of objects.
    TsUtils::Table<int32_t> none(1);
    m_host.onObjectsSelectionChanged(none, 1);
}

// ---- The clipboard

bool CameraController::grabFinalImage(QImage& image) {
    if (!m_host.core() || m_host.loadingScene()) return false;
    // 64-bit numbers, so that the byte count below cannot overflow before it is compared.
    const int64_t w = m_host.renderResolution().width(), h = m_host.renderResolution().height();
    // The size an in-memory 32-bit image file of it would have; beyond its 32-bit size field
    // (or without area) nothing is copied.
    const int64_t fileBytes = 56 + 4 * w * h;
    // The limit is 4294967295 bytes: 16384 x 16384 pixels need 1073741880 and pass, while 32768 x
    // 32768 need 4294967352 and are refused.
    if (w <= 0 || h <= 0 || fileBytes > int64_t(UINT32_MAX)) {
        logWarning("The viewport image of %lld x %lld pixels is too large to copy.", (long long)w,
                   (long long)h);
        return false;
    }
    QImage made;
    try {
        made = QImage(int(w), int(h), QImage::Format_ARGB32);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Qt can also report failed memory as a null image without throwing, so both ways are caught.
    if (made.isNull()) return false;
    // Format_ARGB32 is B, G, R, A in memory on little-endian machines, as the core copies.
    if (!m_host.core()->copyFinalImage(made.bits(), int(w), int(h))) return false;
    // The caller's image changes only here, once the copy has succeeded; after a false it is still
    // what it was.
    image = made;
    return true;
}

void CameraController::copyViewportToClipboard() {
    QImage image;
    if (grabFinalImage(image)) {
        // The system's sink is made on the first copy that needs it, and only under a GUI
        // application, since Qt's clipboard belongs to one. A sink set beforehand is used as it
        // is.
        if (!m_clipboard && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            m_clipboard = systemClipboardSink();
        if (m_clipboard) m_clipboard->setImage(image);
    }
    m_host.viewportCopied();
}

}  // namespace kestrix
