// The viewport's user commands: their ids, factory keys and the constants the viewport's key
// and mouse handling shares with them (walk-key bits, tools, modifier bits). A binding is a Qt
// key code or mouse button or-ed with the keyboard modifiers; 0 is unbound. For keys outside
// Latin-1 the viewport matches the key's US-layout virtual key, whose values for letters and
// digits are the Qt codes of those letters and digits.
#pragma once

#include <cstdint>

namespace kestrix::shortcuts {

inline constexpr int kCount = 56;

inline constexpr int32_t kShift = 0x02000000, kCtrl = 0x04000000, kAlt = 0x08000000;
inline constexpr int32_t kModifierMask = kShift | kCtrl | kAlt;
inline constexpr int32_t kLeftButton = 0x1, kRightButton = 0x2, kMiddleButton = 0x4;

// Qt key codes the table uses (Qt::Key values, kept here so the header needs no Qt).
inline constexpr int32_t kKeyEscape = 0x01000000, kKeyBackspace = 0x01000003, kKeyReturn = 0x01000004,
                         kKeyDelete = 0x01000007, kKeyPause = 0x01000008, kKeyHome = 0x01000010,
                         kKeyLeft = 0x01000012, kKeyUp = 0x01000013, kKeyRight = 0x01000014,
                         kKeyDown = 0x01000015, kKeyPageUp = 0x01000016, kKeyPageDown = 0x01000017,
                         kKeyShift = 0x01000020, kKeyControl = 0x01000021, kKeyAlt = 0x01000023,
                         kKeyF1 = 0x01000030, kKeyF12 = 0x0100003b, kKeySpace = 0x20, kKeyQuoteLeft = 0x60;

enum Command : int {
    kFocusDrag = 1,
    kFovDrag = 2,
    kPanDrag = 3,
    kOrbitDrag = 4,
    kZoomDrag = 5,
    kRollDrag = 6,
    kFirstPerson = 7,
    kToggleInterface = 8,
    kFullScreen = 9,
    kFullScreenAndInterface = 10,
    kFlipUpAxis = 11,
    kPlayAnimation = 12,
    kPauseRendering = 13,
    kHideSelection = 14,
    kShowSelection = 15,
    kFrameView = 16,
    kCameraCollisions = 17,
    kCloneSelection = 18,
    kNewLight = 19,
    kSelectParents = 20,
    kCameraRecording = 21,
    kVideoRecording = 22,
    kSelectTool = 23,
    kGroupSelectTool = 24,
    kMoveTool = 25,
    kRotateTool = 26,
    kScaleTool = 27,
    kViewportOverlay = 28,
    kFocusTool = 29,
    kUndo = 30,
    kRedo = 31,
    kUndoCamera = 32,
    kRedoCamera = 33,
    kUpdateDynamicObjects = 34,
    kCopyViewport = 35,
    kRenderSetup = 36,
    kAlwaysOnTop = 37,
    kWalkForward = 38,
    kWalkBackward = 39,
    kWalkLeft = 40,
    kWalkRight = 41,
    kWalkUp = 42,
    kWalkDown = 43,
    kWalkFaster = 44,
    kWalkIgnoreCollisions = 45,
    kTurnUp = 46,
    kTurnDown = 47,
    kTurnLeft = 48,
    kTurnRight = 49,
    kLevelCamera = 50,
    kSaveNewCamera = 51,
    kOverwriteCamera = 52,
    kHomeCamera = 53,
    kNextCamera = 54,
    kPreviousCamera = 55,
};

// The factory keys by command id; the mouse commands 2 to 6 and 16 come from the navigation
// preset (0 here).
inline constexpr int32_t kDefaultKeys[kCount] = {
    0,
    kCtrl | kAlt | kLeftButton,  // 1
    0, 0, 0, 0, 0,               // 2-6
    kKeyQuoteLeft,               // 7
    kCtrl | kKeyQuoteLeft,       // 8
    kAlt | kKeyReturn,           // 9
    kAlt | kKeyQuoteLeft,        // 10
    'Y', kKeySpace, kKeyPause, 'V', kShift | 'V',  // 11-15
    0,                                             // 16
    'C', kCtrl | 'D', 'L', kCtrl | kKeyUp, kCtrl | kShift | 'R', kCtrl | kKeyBackspace,  // 17-22
    'Q', kShift | 'Q', 'W', 'E', 'R', 'S', 'T',                                        // 23-29
    kCtrl | 'Z', kCtrl | kShift | 'Z', kAlt | 'Z', kAlt | kShift | 'Z',                // 30-33
    'U', kCtrl | 'C', kCtrl | 'R', kCtrl | kAlt | 'T',                                 // 34-37
    'W', 'S', 'A', 'D', 'E', 'Q', kShift, kCtrl,                                       // 38-45
    kKeyUp, kKeyDown, kKeyLeft, kKeyRight,                                             // 46-49
    'X', kCtrl | 'K', kCtrl | kShift | 'K', kKeyHome, kKeyPageDown, kKeyPageUp,        // 50-55
};

// Walk key word of the scene.
enum WalkBits : uint32_t {
    kWalkRightBit = 1,
    kWalkLeftBit = 2,
    kWalkForwardBit = 4,
    kWalkBackwardBit = 8,
    kWalkUpBit = 16,
    kWalkDownBit = 32,
    kWalkFasterBit = 64,
    kWalkNoCollisionBit = 128,
};

// AppProps currentTool.
enum Tool : int32_t {
    kToolNone = 0,
    kToolSelect = 1,
    kToolMove = 2,
    kToolRotate = 3,
    kToolScale = 4,
    kToolMovePivot = 5,
    kToolPickList = 6,
    kToolPlaceLights = 7,
    kToolPickFocus = 8,
};

// The characters Shift with the digit keys gives on a US layout map back to the digits; other
// characters stay.
constexpr int32_t unshiftDigit(int32_t c) {
    switch (c) {
        case '!': return '1';
        case '@': return '2';
        case '#': return '3';
        case '$': return '4';
        case '%': return '5';
        case '^': return '6';
        case '&': return '7';
        case '*': return '8';
        case '(': return '9';
        case ')': return '0';
        default: return c;
    }
}

}  // namespace kestrix::shortcuts
