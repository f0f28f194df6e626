#include "src/renderer/camera_parameters.h"

#include <cmath>
#include <cstring>

#include "src/scene/camera_state.h"

namespace nebx {

namespace {

// Exposure fields are stored only when they differ; a NaN on either side differs.
template <typename T>
bool storeIfDifferent(T& field, T value) {
    if (!(field == value)) {
        field = value;
        return true;
    }
    return false;
}

bool flagBit(int32_t flags, int32_t bit) { return (flags & bit) != 0; }
void setFlagBit(int32_t& flags, int32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

}  // namespace

float atLeast(float value, float minimum) { return value >= minimum ? value : minimum; }

double CameraParams::apertureInForceMm() const {
    return double(aperture) * (double(atLeast(metersScale, kMinMetersScale)) * 1000.0);
}

void readCameraParams(const CameraState& c, CameraParams& p) {
    p.metersScale = c.sceneScale;
    p.fieldOfView = c.fov;
    p.orthographicWidth = c.orthographicWidth;
    p.useFieldOfView = c.explicitFov ? 1 : 0;
    p.cameraEnabled = c.enabled;
    p.filmGate = c.filmWidth;
    p.focalLength = c.focalLength;
    p.zoom = c.zoom;
    p.verticalTilt = c.lensShift;
    p.horizontalTilt = c.horizontalShift;
    p.verticalTiltCorrect = flagBit(c.lensFlags, kCameraTiltCorrectionBit);
    p.horizontalShift = c.horizontalOffset;
    p.verticalShift = c.verticalOffset;
    p.depthOfField = flagBit(c.lensFlags, kCameraDepthOfFieldBit);
    p.apertureOverride = c.apertureOverride;
    p.aperture = c.aperture;
    p.focusDistance = c.focusDistance;
    p.fNumber = c.fNumber;
    p.iso = c.iso;
    p.shutterSpeed = c.shutterSpeed;
    p.centerBias = c.centerBias;
    p.polygonalAperture = flagBit(c.lensFlags, kCameraPolygonalApertureBit);
    p.apertureSides = c.bladeCount;
    p.apertureRotation = c.bladeRotation;
    p.anisotropy = c.anisotropy;
    p.exposureMode = c.exposureMode;
    p.exposureValue = c.exposureValue;
    std::memcpy(p.whiteBalance, c.whiteBalance, sizeof p.whiteBalance);
    p.clipping = c.clipping;
    p.clipNear = c.clipNear;
    p.clipFar = c.clipFar;

    // The millimetre inputs are what a write takes the lens from: they follow the camera's
    // lengths unless they already give them, so that a read and a write leave the lens as it is
    // even when nobody filled them (a freshly loaded scene). A length they follow converts in
    // double precision, nearest to the millimetres that gave it.
    const float k = 0.001f / atLeast(c.sceneScale, kMinMetersScale);
    const double mm = double(atLeast(c.sceneScale, kMinMetersScale)) * 1000.0;
    if (!(k * p.filmGateMm == c.filmWidth)) p.filmGateMm = float(c.filmWidth * mm);
    if (!(k * p.focalLengthMm == c.focalLength)) p.focalLengthMm = float(c.focalLength * mm);
    // The aperture's own length is in force with the override only; without it, an unset one
    // takes the aperture in force, which the override then starts from.
    if (c.apertureOverride ? !(k * p.apertureMm == c.aperture) : !(p.apertureMm > 0.0f))
        p.apertureMm = float(p.apertureInForceMm());
}

bool writeCameraParams(const CameraParams& p, CameraState& c) {
    c.enabled = 1;
    const bool fovChanged = p.fieldOfView != c.fov || c.explicitFov != (p.useFieldOfView ? 1 : 0);
    // The block's unit scale is the scene's; one that is not a positive number is ignored.
    if (p.metersScale > 0.0f && std::isfinite(p.metersScale) && p.metersScale != c.sceneScale) {
        c.sceneScale = p.metersScale;
        c.changed = 1;
    }
    // Scene units per millimetre; a zero scale would make every lens length infinite.
    const float k = 0.001f / atLeast(c.sceneScale, kMinMetersScale);
    c.filmWidth = k * p.filmGateMm;
    const float f = k * p.focalLengthMm;
    c.focalLength = f;
    // Focused at the focal length the image distance is infinite, and stored so.
    c.imageDistance = f * p.focusDistance / (p.focusDistance - f);
    c.aperture = p.apertureOverride ? k * p.apertureMm : f / atLeast(p.fNumber, kMinFNumber);
    if (p.fieldOfView != c.fov) {
        c.fov = p.fieldOfView;
        c.changed = 1;
    }
    c.orthographicWidth = p.orthographicWidth;
    c.explicitFov = p.useFieldOfView ? 1 : 0;
    c.zoom = p.zoom;
    c.lensShift = p.verticalTilt;
    c.horizontalShift = p.horizontalTilt;
    setFlagBit(c.lensFlags, kCameraTiltCorrectionBit, p.verticalTiltCorrect != 0);
    c.horizontalOffset = p.horizontalShift;
    c.verticalOffset = p.verticalShift;
    setFlagBit(c.lensFlags, kCameraDepthOfFieldBit, p.depthOfField != 0);
    c.focusDistance = p.focusDistance;
    c.centerBias = p.centerBias;
    setFlagBit(c.lensFlags, kCameraPolygonalApertureBit, p.polygonalAperture != 0);
    c.bladeCount = p.apertureSides;
    c.bladeRotation = p.apertureRotation;
    c.anisotropy = p.anisotropy;
    // A camera driven by its field of view takes a new angle through its lens: the focal length
    // follows it (the traced rays come from the lens), keeping the old one where the lens model
    // gives no answer, and where the answer is not inside the focus distance (there the image
    // distance turns negative and the picture upside down).
    if (c.explicitFov && fovChanged) {
        if (const std::optional<float> f =
                definedFocalLengthForFov(c.fov * 3.1415927f / 180.0f, c.physicalSetup())) {
            const float derived = *f;
            c.focalLength = derived;
            c.imageDistance = derived * c.focusDistance / (c.focusDistance - derived);
            if (!p.apertureOverride) c.aperture = derived / atLeast(p.fNumber, kMinFNumber);
        }
    }

    bool exposure = false;
    exposure |= storeIfDifferent(c.apertureOverride, uint8_t(p.apertureOverride ? 1 : 0));
    exposure |= storeIfDifferent(c.fNumber, p.fNumber);
    exposure |= storeIfDifferent(c.iso, p.iso);
    exposure |= storeIfDifferent(c.shutterSpeed, p.shutterSpeed);
    exposure |= storeIfDifferent(c.exposureMode, p.exposureMode);
    exposure |= storeIfDifferent(c.exposureValue, p.exposureValue);
    if (!(c.whiteBalance[0] == p.whiteBalance[0] && c.whiteBalance[1] == p.whiteBalance[1] &&
          c.whiteBalance[2] == p.whiteBalance[2])) {
        std::memcpy(c.whiteBalance, p.whiteBalance, sizeof c.whiteBalance);
        exposure = true;
    }

    // Clipping: a range that is empty or inverted means no clipping range at all.
    const uint8_t clipping = p.clipping ? 1 : 0;
    if (c.clipping != clipping) c.clipping = clipping;
    if (!(p.clipNear < p.clipFar)) {
        if (!(c.clipNear == 0.0f && c.clipFar == kNoFarClip)) {
            c.clipNear = 0.0f;
            c.clipFar = kNoFarClip;
        }
    } else if (!(c.clipNear == p.clipNear && c.clipFar == p.clipFar)) {
        c.clipNear = p.clipNear;
        c.clipFar = std::fmin(p.clipFar, kNoFarClip);
    }
    return exposure;
}

void readNavigationParams(const NavigationSettings& n, CameraParams& p) {
    p.moveSpeed = n.moveSpeed;
    p.collisions = n.collisions;
    p.eyeHeight = n.eyeHeight;
    p.stepHeightRatio = n.stepHeightRatio;
    p.heightTolerance = n.heightTolerance;
    p.gravity = n.gravity;
}

bool writeNavigationParams(const CameraParams& p, NavigationSettings& n) {
    n.moveSpeed = p.moveSpeed;
    n.stepHeightRatio = p.stepHeightRatio;
    n.gravity = p.gravity;
    bool changed = false;
    changed |= storeIfDifferent(n.collisions, p.collisions);
    changed |= storeIfDifferent(n.eyeHeight, p.eyeHeight);
    changed |= storeIfDifferent(n.heightTolerance, p.heightTolerance);
    return changed;
}

void readGizmoParams(const GizmoParams& gizmo, CameraParams& p) {
    // The snap switches and steps are the caller's: the block keeps what was put there.
    uint8_t switches[3];
    float steps[3];
    std::memcpy(switches, p.gizmo.switches, sizeof switches);
    std::memcpy(steps, p.gizmo.switchValues, sizeof steps);
    p.gizmo = gizmo;
    std::memcpy(p.gizmo.switches, switches, sizeof switches);
    std::memcpy(p.gizmo.switchValues, steps, sizeof steps);
}

}  // namespace nebx
