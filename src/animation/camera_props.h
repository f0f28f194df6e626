// A camera's lens, exposure and clipping put into the scene settings, one way for every camera
// that becomes the view's: the core's camera block (a camera chosen, a scene file's camera) and
// the viewport camera of a scene-changes file.
#pragma once

#include <QColor>

#include "src/renderer/camera_parameters.h"

class SceneProps;

namespace nebx {

// Far clip distances from here on mean no far plane: the scene settings show this value, the
// core takes the largest float.
inline constexpr double kUnboundedFarClip = 1e12;

// A camera's white balance as the scene settings show it, each channel within 0 to 1 (a channel
// that is not a number is 0, as the exposure takes it).
QColor whiteBalanceColour(float red, float green, float blue);

// A far clip distance as the scene settings show it: at most kUnboundedFarClip, and that value
// for one that stood for it in single precision (a saved 1e12 reads back a float step below).
double shownFarClip(float far);

// Sets every lens, depth-of-field, exposure and clipping property of the scene settings from
// the block (each setter signals only a change). Without the override the aperture shown is the
// one in force when the block carries it (refreshed from a camera), else the block's own input.
// The camera type, unit scale and field-of-view's focal length are the caller's.
void applyCameraParams(SceneProps& props, const CameraParams& block);

}  // namespace nebx
