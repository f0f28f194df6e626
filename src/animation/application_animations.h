// The timeline's five kinds of animation: the scene's own, the sun's date and time, saved
// cameras, transitions between saved cameras, and pauses. Each reacts to its own timeChanged;
// the application connects the reactions.
#pragma once

#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "sdkutils/base/table.h"
#include "src/animation/animation.h"

namespace nebx {

class CameraConfig;
class Property;

// Which parts of the scene follow the scene animation; the low byte is the sequences' mask.
enum AnimationUseFlags : int32_t {
    kAnimateCamera = 0x1,
    kAnimateLights = 0x2,  // sky textures count as lights
    kAnimateObjects = 0x4,
    kAnimateMaterials = 0x8,
    kAnimateFrameInterpolation = 0x100,
    kAnimateAll = 511,
};

class SceneAnimation : public Animation {
    Q_OBJECT

public:
    explicit SceneAnimation(QObject* parent = nullptr) : Animation(parent) {}

    // Offsets and range to 0, every use flag, no names, camera 0 (announced when it changes).
    void clear() override;
    void setCamIndex(int32_t index);
    int32_t camIndex() const { return m_camIndex; }
    // The mask handed to the sequences' evaluation.
    int32_t sequenceMask() const { return useFlags & 0xFF; }

    QStringList names;
    int32_t useFlags = kAnimateAll;

Q_SIGNALS:
    void camIndexChanged(int newIndex);

private:
    int32_t m_camIndex = 0;
};

// One sun light's run from a start to an end date and time of day.
struct SunKey {
    int32_t lightIndex = -1;  // in the scene's object list
    int32_t startDay = 1, startMonth = 1, startYear = 2000;
    int32_t startHour = 0, startMinute = 0, startSecond = 0;
    int32_t endDay = 1, endMonth = 1, endYear = 2000;
    int32_t endHour = 0, endMinute = 0, endSecond = 0;
};

struct SunDateTime {
    int32_t day = 1, month = 1, year = 2000;
    int32_t hour = 0, minute = 0, second = 0;
};

class SunAnimation : public Animation {
    Q_OBJECT

public:
    // The date and time properties of the sun light of an object index, or false when the
    // index names no sun light.
    using SunLightLookup = std::function<bool(int32_t lightIndex, Property** date, Property** time)>;

    explicit SunAnimation(QObject* parent = nullptr) : Animation(parent) {}

    // No keys, offsets and range 0.
    void clear() override;
    // The key's date and time at t of an animation of duration seconds: start + (end - start)
    // * t / duration in whole seconds (the start for a duration of 0).
    static SunDateTime dateTimeAt(const SunKey& key, double t, double duration);
    // Moves every keyed sun light to its date and time at t.
    void applyTime(double t, const SunLightLookup& sunLight) const;

    TsUtils::Table<SunKey> sunKeys{100};
};

// Plays a saved camera's keyframes; the camera is held weakly.
class CameraAnimation : public Animation {
    Q_OBJECT

public:
    explicit CameraAnimation(QObject* parent = nullptr) : Animation(parent) {}

    QPointer<CameraConfig> camera;
};

// Blends from one camera animation to the next; both ends are held weakly, and the transition
// deletes itself (later) when either goes.
class CameraTransitionAnimation : public Animation {
    Q_OBJECT

public:
    explicit CameraTransitionAnimation(QObject* parent = nullptr) : Animation(parent) {}

    void setFrom(CameraAnimation* from);
    void setTo(CameraAnimation* to);
    CameraAnimation* from() const { return m_from; }
    CameraAnimation* to() const { return m_to; }
    // Whether playing it does anything: both ends there, different, and a duration.
    bool isPlayable() const;
    // min(1, max(0, t / duration)), shaped by the easing curve of easingType (a QEasingCurve
    // type: 0 linear, 1 in-quad, 2 out-quad, 3 in-out-quad).
    double progress(double t) const;

    int32_t easingType = 0;

private:
    void follow(QPointer<CameraAnimation>& end, CameraAnimation* animation);

    QPointer<CameraAnimation> m_from;
    QPointer<CameraAnimation> m_to;
};

// A pause: it does nothing when played.
class NullAnimation : public Animation {
    Q_OBJECT

public:
    explicit NullAnimation(QObject* parent = nullptr) : Animation(parent) {}
};

// The shortest transition or pause, in seconds.
inline constexpr double kMinTransitionTime = 0.1;

// A camera animation of the saved camera, child of parent: it goes with the camera, follows
// its renames and lasts until its last keyframe (a camera standing for a scene camera lasts
// sceneAnimationLength). Null without a camera.
CameraAnimation* createCameraAnimation(QObject* parent, CameraConfig* camera, double sceneAnimationLength);
// Lasting max(0.1, camTransitionTime) seconds, linear.
CameraTransitionAnimation* createCameraTransition(QObject* parent, CameraAnimation* from, CameraAnimation* to,
                                                  double camTransitionTime);
NullAnimation* createNullAnimation(QObject* parent, double camTransitionTime);

}  // namespace nebx
