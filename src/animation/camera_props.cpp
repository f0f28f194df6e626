#include "src/animation/camera_props.h"

#include <algorithm>

#include "src/preferences/scene_props.h"

namespace nebx {

namespace {

float unitChannel(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

}  // namespace

QColor whiteBalanceColour(float red, float green, float blue) {
    QColor white;
    white.setRgbF(unitChannel(red), unitChannel(green), unitChannel(blue), 1.0);
    return white;
}

double shownFarClip(float far) { return far >= float(kUnboundedFarClip) ? kUnboundedFarClip : double(far); }

void applyCameraParams(SceneProps& p, const CameraParams& c) {
    p.setCamFov(c.fieldOfView);
    p.setCamOrthoWidth(c.orthographicWidth);
    p.setCamUseFov(c.useFieldOfView != 0);
    // The lens lengths in the millimetres they were given (the block keeps them while they give
    // the camera's lengths): scene units and back in single precision moved them a float step
    // on every reopening.
    p.setCamFilmGateMM(c.filmGateMm);
    p.setCamFocalLengthMM(c.focalLengthMm);
    p.setCamZoomFactor(c.zoom);
    p.setCamVertTilt(c.verticalTilt);
    p.setCamHorTilt(c.horizontalTilt);
    p.setCamVertTiltCorrection(c.verticalTiltCorrect != 0);
    p.setCamHorShift(c.horizontalShift);
    p.setCamVertShift(c.verticalShift);
    p.setCamDof(c.depthOfField != 0);
    p.setCamApertureSizeOverride(c.apertureOverride != 0);
    // Without the override the aperture in force is the lens's, not a typed length; a file's
    // camera has none yet (the lens makes it when the settings reach the camera).
    p.setCamApertureSizeMM(c.apertureOverride || !(c.aperture > 0.0f) ? double(c.apertureMm)
                                                                      : c.apertureInForceMm());
    p.setCamFocusDistance(c.focusDistance);
    p.setCamFNumber(c.fNumber);
    p.setCamISO(c.iso);
    p.setCamShutterSpeed(c.shutterSpeed);
    p.setCamDofCenterBias(c.centerBias);
    p.setCamDofAniso(c.anisotropy);
    p.setCamDofRotation(c.apertureRotation);
    p.setCamDofPolygonal(c.polygonalAperture != 0);
    p.setCamDofNumSides(c.apertureSides);
    p.setCamExposureMode(c.exposureMode);
    p.setCamExposureValue(c.exposureValue);
    p.setCamWhiteBalance(whiteBalanceColour(c.whiteBalance[0], c.whiteBalance[1], c.whiteBalance[2]));
    p.setCamClipEnabled(c.clipping != 0);
    p.setCamClipNear(c.clipNear);
    p.setCamClipFar(shownFarClip(c.clipFar));
}

}  // namespace nebx
