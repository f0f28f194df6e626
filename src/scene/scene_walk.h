// Keyboard walking and flying of the scene's active camera: the walk state, the probe points
// of the walker's body, what the collision queries report, and SceneWalker, the scene's part
// that moves the camera one frame at a time (scene_walk.cpp).
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"
#include "sdkutils/base/timers_locks.h"
#include "src/scene/scene_part.h"

namespace nebx {

class Scene;

// Move keys.
enum WalkMoveKey : uint32_t {
    kWalkRight = 0x1,
    kWalkLeft = 0x2,
    kWalkForward = 0x4,
    kWalkBackward = 0x8,
    kWalkUp = 0x10,    // flying only
    kWalkDown = 0x20,  // flying only
    kWalkRun = 0x40,   // 2.5 times faster
    kWalkSuspendCollisions = 0x80,
};
// Turn keys.
enum WalkTurnKey : uint32_t {
    kTurnYawPositive = 0x1,
    kTurnYawNegative = 0x2,
    kTurnPitchNegative = 0x4,
    kTurnPitchPositive = 0x8,
};

inline constexpr float kWalkNoHit = 1e27f;
inline constexpr float kWalkRunFactor = 2.5f;
inline constexpr float kWalkMaxVerticalSpeed = 54.0f;
inline constexpr int32_t kWalkGroundHistory = 32;

struct WalkState {
    uint32_t moveKeys = 0;
    uint32_t turnKeys = 0;
    uint8_t collisions = 0;    // walking with a body; off means flying
    uint8_t moveAccepted = 1;  // cleared when a blocked move was rejected
    uint8_t falling = 0;
    float moveSpeed = 2.0f;      // metres per second
    float verticalSpeed = 0.0f;  // metres per second, positive downwards
    float gravity = 9.81f;       // metres per second squared
    TsUtils::HighResTimer moveTimer, turnTimer, fallTimer, groundTimer;
    float eyeHeight = 1.8f;  // metres
    float stepHeightRatio = 0.3f;
    float heightTolerance = 0.1f;  // a fraction of the height
    float lastDirection[3] = {0, 0, 0};
    float lastValidPosition[3] = {0, 0, 0};
    // Whether a walk has recorded a valid position yet: before that there is none to go back to.
    uint8_t lastValidKnown = 0;
    // Distances of the ground below the head, newest first.
    TsUtils::Table<float> groundHistory{kWalkGroundHistory + 1};
};

// The points of the walker's body about an eye position P, with up axis U, height H (scene
// units), the eye m below the top of the head and a step height.
struct WalkProbe {
    float up[3] = {0, 0, 1};
    float height = 0, headOffset = 0, stepHeight = 0;
    float eye[3] = {0, 0, 0};
    float head[3] = {0, 0, 0};    // P + U m
    float step[3] = {0, 0, 0};    // P - U (H - m - step)
    float bottom[3] = {0, 0, 0};  // the step point, or the feet when the ground ahead is too high
    void setPosition(const float position[3]);
    // The bottom point at the feet, P - U (H - m - 0.000001).
    void moveBottomToFeet();
};

// Ceiling and ground from an eye position: distances along U and -U (1e27 for none).
struct GroundDistances {
    float up = kWalkNoHit;
    float down = kWalkNoHit;
};

// A sweep of the body: the nearest obstacle as a direction and distance from the head point,
// and the clearance along the move, the upward clearance and the downward distance, all three
// read from the top of the head.
struct CapsuleSweep {
    float nearestDirection[3] = {0, 0, 0};
    float nearest = kWalkNoHit;
    float along = kWalkNoHit;
    float up = kWalkNoHit;
    float down = kWalkNoHit;
};

// The scene's walker: the walk state and the per-frame move of the scene's active camera,
// with its collision queries on device 0 (through the scene's ray dispatch).
class SceneWalker : private ScenePart {
public:
    using ScenePart::ScenePart;

    WalkState& state() { return m_state; }
    const WalkState& state() const { return m_state; }
    // One frame of keyboard navigation; true when the camera record changed.
    bool update();
    // The direction of the held move keys over the ground (the last direction while falling).
    void direction(bool falling, float out[3]) const;
    // Adds a ground distance to the history; true when the distances shrink strictly.
    bool pushGroundDistance(float distance);
    // Clears the move keys and restarts the move and turn timers.
    void resetKeys();
    // The collision queries on device 0's GPU (1e27 for nothing hit). The nearest obstacle
    // along dir of `rays` rays spread from upper to lower.
    float castMoveRays(const float upper[3], const float lower[3], const float dir[3], int32_t rays);
    GroundDistances probeGround(const float eye[3], const float dir[3], const float up[3],
                                const float down[3], float radius, float height);
    CapsuleSweep sweepCapsule(const float head[3], const float bottom[3], const float dir[3],
                              const float up[3], const float down[3], float stepLength, float radius,
                              float height);

private:
    WalkState m_state;
};

}  // namespace nebx
