/*
 * Turns an animation's time into what its kind needs: a calendar date and time for sun lights, or
 * an eased blend factor for camera transitions. The create functions build camera animations,
 * transitions and pauses as children of a given parent. Lifetimes are tied through destroyed and
 * deleteLater, so a deleted camera takes its animation along, which in turn takes the transitions
 * that touch it.
 */
#include "src/animation/application_animations.h"

#include <QEasingCurve>
#include <algorithm>
#include <cmath>

#include "sdkutils/base/civil_date.h"
#include "src/animation/camera_config.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"

namespace nebx {

void SceneAnimation::clear() {
    Animation::clear();
    useFlags = kAnimateAll;
    names.clear();
    // Goes last and through the setter, so a listener to camIndexChanged already sees the flags
    // and names reset.
    setCamIndex(0);
}

void SceneAnimation::setCamIndex(int32_t index) {
    if (index == m_camIndex) return;
    m_camIndex = index;
    Q_EMIT camIndexChanged(index);
}

// Sun

namespace {

using TsUtils::civilFromDays;
using TsUtils::daysFromCivil;

// Out-of-range fields (a hostile file) are brought into their ranges first, so that the
// arithmetic stays small and exact.
int64_t secondsOf(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute, int32_t second) {
    // The result is widened to 64 bits because days times 86400 would overflow 32.
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return int64_t(std::min(std::max(v, lo), hi)); };
    const int64_t days = daysFromCivil(clamp(year, -100000, 100000), clamp(month, 1, 12), clamp(day, 1, 31));
    return days * 86400 + clamp(hour, 0, 23) * 3600 + clamp(minute, 0, 59) * 60 + clamp(second, 0, 59);
}

}  // namespace

void SunAnimation::clear() {
    sunKeys.clear();
    Animation::clear();
}

SunDateTime SunAnimation::dateTimeAt(const SunKey& key, double t, double duration) {
    const int64_t start = secondsOf(key.startDay, key.startMonth, key.startYear, key.startHour,
                                    key.startMinute, key.startSecond);
    const int64_t end =
        secondsOf(key.endDay, key.endMonth, key.endYear, key.endHour, key.endMinute, key.endSecond);
    int64_t at = start;
    // A t outside 0 to duration is not clamped and runs past the key's dates. The 1e-6 keeps a
    // product that rounding left just under a whole second from being floored to the second
    // before.
    if (duration != 0 && std::isfinite(t / duration))
        at = start + int64_t(std::floor(double(end - start) * (t / duration) + 1e-6));
    SunDateTime r;
    // Rounds down for times before day 0 as well: -1 gives day -1 and 86399 s, that is 23:59:59.
    // Plain division would give day 0 and a negative time of day.
    const int64_t days = (at >= 0 ? at : at - 86399) / 86400;
    const int64_t inDay = at - days * 86400;
    civilFromDays(days, r.year, r.month, r.day);
    r.hour = int32_t(inDay / 3600);
    r.minute = int32_t(inDay / 60 % 60);
    r.second = int32_t(inDay % 60);
    return r;
}

void SunAnimation::applyTime(double t, const SunLightLookup& sunLight) const {
    // Calling an empty std::function would throw.
    if (!sunLight) return;
    for (const SunKey& key : sunKeys) {
        // Reset for each key, so a lookup that fills in just one of the two cannot leave the
        // previous light's property in the other.
        Property* date = nullptr;
        Property* time = nullptr;
        if (!sunLight(key.lightIndex, &date, &time)) continue;
        const SunDateTime at = dateTimeAt(key, t, duration());
        if (date) date->setValue(Variant::date(at.day, at.month, at.year));
        if (time) time->setValue(Variant::time(at.hour, at.minute, at.second));
    }
}

// Camera transitions

void CameraTransitionAnimation::follow(QPointer<CameraAnimation>& end, CameraAnimation* animation) {
    // Without this, deleting an end that was since replaced would still delete the transition.
    if (end) disconnect(end, &QObject::destroyed, this, &QObject::deleteLater);
    end = animation;
    if (animation) connect(animation, &QObject::destroyed, this, &QObject::deleteLater);
}

void CameraTransitionAnimation::setFrom(CameraAnimation* from) { follow(m_from, from); }
void CameraTransitionAnimation::setTo(CameraAnimation* to) { follow(m_to, to); }

bool CameraTransitionAnimation::isPlayable() const {
    return m_from && m_to && m_from != m_to && duration() != 0;
}

double CameraTransitionAnimation::progress(double t) const {
    const double d = duration();
    // With no duration the blend counts as complete. For a duration of 2, a t of 5 gives 1 and a t
    // of -1 gives 0.
    double p = d != 0 ? std::min(1.0, std::max(0.0, t / d)) : 1.0;
    if (p != p) p = 0;
    if (easingType != 0) {
        // Types outside the four supported curves go to the nearest one: 7 becomes in-out-quad, a
        // negative one linear.
        const int type = std::min(std::max(easingType, 0), int(QEasingCurve::InOutQuad));
        p = QEasingCurve(QEasingCurve::Type(type)).valueForProgress(p);
    }
    return p;
}

// Creation

CameraAnimation* createCameraAnimation(QObject* parent, CameraConfig* camera, double sceneAnimationLength) {
    if (!camera) return nullptr;
    auto* anim = new CameraAnimation(parent);
    anim->camera = camera;
    QObject::connect(camera, &QObject::destroyed, anim, &QObject::deleteLater);
    const int32_t keys = int32_t(std::min<size_t>(camera->keyframes.size(), INT32_MAX));
    anim->setFrameRange(0, keys);
    // Copied before connecting, because the signal reports only later renames.
    anim->setObjectName(camera->objectName());
    QObject::connect(camera, &QObject::objectNameChanged, anim, &QObject::setObjectName);
    double duration = 0;
    // A negative index means the camera plays its own keyframes, whose times are in milliseconds:
    // a last key at 2500 lasts 2.5 s. A single keyframe has nothing to move to and lasts 0.
    if (camera->sceneCameraIndex < 0) {
        if (keys >= 2) duration = camera->keyframes.back().time * 0.001;
    } else {
        duration = sceneAnimationLength;
    }
    // A last keyframe time that is negative, infinite or NaN ends up as an empty range.
    if (!std::isfinite(duration) || duration < 0) duration = 0;
    anim->setRange(0, duration);
    return anim;
}

CameraTransitionAnimation* createCameraTransition(QObject* parent, CameraAnimation* from, CameraAnimation* to,
                                                  double camTransitionTime) {
    auto* transition = new CameraTransitionAnimation(parent);
    transition->setFrom(from);
    transition->setTo(to);
    // The minimum stands first on purpose of the comparison: for a NaN time it is false and
    // std::max returns its first argument, 0.1.
    transition->setRange(0, std::max(kMinTransitionTime, camTransitionTime));
    return transition;
}

NullAnimation* createNullAnimation(QObject* parent, double camTransitionTime) {
    auto* pause = new NullAnimation(parent);
    pause->setRange(0, std::max(kMinTransitionTime, camTransitionTime));
    return pause;
}

}  // namespace nebx
