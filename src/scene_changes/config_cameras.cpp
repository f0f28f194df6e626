// "camera", "cameras" (with the older "camera_slot0" to "camera_slot11") and "camera_groups".
#include "src/scene_changes/config_sections.h"
// The document before Qt's headers, which define "slots" away.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <cmath>
#include <limits>
#include <string>

#include "sdkutils/log/log.h"
#include "src/animation/camera_config.h"
#include "src/import/camera_conversion.h"
#include "src/scene/camera_lens.h"
#include "src/scene_types/transform.h"

namespace nebx {

namespace {

// The largest picture a thumbnail may claim (it is 144 x 81 logical pixels): a larger one
// is not decoded.
constexpr int kMaxThumbnailSide = 4096;

// Any non-zero flag is written as 1, so a value of 4 in memory becomes 1 in the file. getFlag
// folds values the same way on reading, which keeps a second save equal to the first.
void addFlagMember(JsonValue& o, const char* name, int32_t flag, JsonAllocator& a) {
    addIntMember(o, name, flag != 0 ? 1 : 0, a);
}

// Builds the "dof" object apart and hangs it under the camera's object last. The focus distance is
// not among its members: addLens writes that at the camera's own level, while readDof also accepts
// it in here.
void addDof(JsonValue& object, const CameraParams& p, JsonAllocator& a) {
    JsonValue dof(rapidjson::kObjectType);
    addFlagMember(dof, "enable", p.depthOfField, a);
    addFlagMember(dof, "aperture_override", p.apertureOverride, a);
    addFloatMember(dof, "aperture_size_mm", p.apertureMm, a);
    addFloatMember(dof, "center_bias", p.centerBias, a);
    addFlagMember(dof, "sides_on", p.polygonalAperture, a);
    addIntMember(dof, "num_sides", p.apertureSides, a);
    addFloatMember(dof, "sides_rotation_deg", p.apertureRotation, a);
    addFloatMember(dof, "aniso", p.anisotropy, a);
    addValueMember(object, "dof", dof, a);
}

// "ortho_width" to "white_balance", in the order both camera objects write them.
void addLens(JsonValue& o, const CameraParams& p, JsonAllocator& a) {
    // The lengths come from the millimetre fields, not from the scaled filmGate and focalLength
    // that readSavedCamera derives, so the written numbers do not depend on the scene's scale.
    addFloatMember(o, "ortho_width", p.orthographicWidth, a);
    addFloatMember(o, "film_gate", p.filmGateMm, a);
    addFloatMember(o, "focal_length", p.focalLengthMm, a);
    addFloatMember(o, "zoom_factor", p.zoom, a);
    addFloatMember(o, "focus_dist", p.focusDistance, a);
    addFloatMember(o, "f_number", p.fNumber, a);
    addFloatMember(o, "ISO", p.iso, a);
    addFloatMember(o, "shutter_speed", p.shutterSpeed, a);
    addFlagMember(o, "vert_tilt_correction", p.verticalTiltCorrect, a);
    addFloatMember(o, "vert_tilt", p.verticalTilt, a);
    addFloatMember(o, "hor_tilt", p.horizontalTilt, a);
    addFloatMember(o, "vert_shift", p.verticalShift, a);
    addFloatMember(o, "hor_shift", p.horizontalShift, a);
    addIntMember(o, "exposure_mode", p.exposureMode, a);
    addFloatMember(o, "exposure_value", p.exposureValue, a);
    addColorMember(o, "white_balance",
                   TsUtils::Color{p.whiteBalance[0], p.whiteBalance[1], p.whiteBalance[2]}, a);
}

// The picture goes into the file as base64 text of a PNG made in memory. A null picture, or one
// that does not encode, adds no member at all, so a reader sees a camera without a thumbnail.
void addThumbnail(JsonValue& o, const QPixmap& picture, JsonAllocator& a) {
    if (picture.isNull()) return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) return;
    const QByteArray text = png.toBase64();
    // Passing the allocator makes the value copy the characters. Without it the document would
    // point into text, which is gone when this function returns.
    JsonValue v(text.constData(), rapidjson::SizeType(text.size()), a);
    addValueMember(o, "thumbnail", v, a);
}

// A keyframe holds its placement as a separate matrix and position, while the file's helpers take
// one Transform. The readers also use this to seed a transform with the keyframe's present
// placement before trying to read a new one.
Transform keyframeTransform(const CameraKeyframe& k) {
    Transform t;
    t.m = k.matrix;
    t.offs = k.position;
    return t;
}

// Writes back the matrix and position alone: the keyframe's time, roll, focal length and
// orthographic width stay as they are.
void setKeyframeTransform(CameraKeyframe& k, const Transform& t) {
    k.matrix = t.m;
    k.position = t.offs;
}

// Reads into a local first, so out keeps its value when the member does not read. A number such as
// 7 or -1 comes out as 1.
bool getFlag(const JsonValue& o, const char* name, int32_t& out) {
    int32_t v = 0;
    if (!getIntMember(o, name, v)) return false;
    out = v != 0 ? 1 : 0;
    return true;
}

// A lens length that is not a positive number, or a field of view not between 0 and 180
// degrees, shows nothing of the scene (a focal length of 0 traced the sky alone) or shows it
// turned over (a negative zoom): such a value is named and the one in force kept. False when
// out keeps its value.
bool getLensMember(const JsonValue& o, const char* name, float& out, const char* camera,
                   float below = std::numeric_limits<float>::infinity()) {
    // The value is read apart from out so that a refused number can be reported next to the one
    // that stays in force.
    float v = 0;
    if (!getFloatMember(o, name, v)) return false;
    // Both comparisons are false for a NaN, which is therefore refused. With the default limit an
    // infinite value is refused too, since infinity is not below infinity: "focal_length": 1e300
    // overflows a float and ends here.
    if (v > 0.0f && v < below) {
        out = v;
        return true;
    }
    logWarning("File load: camera '%s' has %s %g, with which it shows no picture of the scene; it keeps %g.",
               camera, name, double(v), double(out));
    return false;
}

// The field of view drives the lens only with "use_fov": otherwise it is kept as written.
bool readFieldOfView(const JsonValue& o, CameraParams& p, const char* camera) {
    // Depends on p.useFieldOfView, so the callers read "use_fov" first. With it set, 180 is
    // refused and 179 taken; without it even 0 is stored. The result tells readSavedCamera whether
    // there is a new angle to derive a focal length from.
    if (p.useFieldOfView) return getLensMember(o, "hfov_deg", p.fieldOfView, camera, 180.0f);
    return getFloatMember(o, "hfov_deg", p.fieldOfView);
}

// A polygon of fewer than 3 blades renders round: told as a scene file's camera is.
void readDof(const JsonValue& dof, CameraParams& p, const char* camera) {
    // Each member that does not read leaves its parameter as it was, so a partial "dof" changes
    // just what it names. The "focus_dist" taken here can still be replaced, because both callers
    // run readExposureAndTilt afterwards and a value at the camera's own level wins. The blade
    // warning comes last, when the switch and the count are both settled.
    getFlag(dof, "enable", p.depthOfField);
    getFlag(dof, "aperture_override", p.apertureOverride);
    getFloatMember(dof, "aperture_size_mm", p.apertureMm);
    getFloatMember(dof, "focus_dist", p.focusDistance);
    getFloatMember(dof, "center_bias", p.centerBias);
    getFlag(dof, "sides_on", p.polygonalAperture);
    getIntMember(dof, "num_sides", p.apertureSides);
    getFloatMember(dof, "sides_rotation_deg", p.apertureRotation);
    getFloatMember(dof, "aniso", p.anisotropy);
    warnTooFewBlades(p.polygonalAperture != 0, p.apertureSides, camera);
}

// The colour is seeded with the current white balance and copied back only after a successful
// read, so a missing or unreadable member changes nothing.
void readWhiteBalance(const JsonValue& o, CameraParams& p) {
    TsUtils::Color c{p.whiteBalance[0], p.whiteBalance[1], p.whiteBalance[2]};
    if (!getColorMember(o, "white_balance", c)) return;
    p.whiteBalance[0] = c.r;
    p.whiteBalance[1] = c.g;
    p.whiteBalance[2] = c.b;
}

// "focus_dist" to "exposure_value" but "white_balance", as both readers take them.
void readExposureAndTilt(const JsonValue& o, CameraParams& p) {
    // These values do not pass through getLensMember: a focus distance of 0, for one, is stored as
    // read and brings no warning.
    getFloatMember(o, "focus_dist", p.focusDistance);
    getFloatMember(o, "f_number", p.fNumber);
    getFloatMember(o, "ISO", p.iso);
    getFloatMember(o, "shutter_speed", p.shutterSpeed);
    getFlag(o, "vert_tilt_correction", p.verticalTiltCorrect);
    getFloatMember(o, "vert_tilt", p.verticalTilt);
    getFloatMember(o, "hor_tilt", p.horizontalTilt);
    getFloatMember(o, "vert_shift", p.verticalShift);
    getFloatMember(o, "hor_shift", p.horizontalShift);
    getIntMember(o, "exposure_mode", p.exposureMode);
    getFloatMember(o, "exposure_value", p.exposureValue);
}

// The result is used as a divisor. A scale that is NaN, infinite or below kMinMetersScale is
// replaced by 1, which keeps zero and negative divisors out of the length conversions.
float metersScaleOf(const CameraParams& p) {
    return std::isfinite(p.metersScale) && p.metersScale >= kMinMetersScale ? p.metersScale : 1.0f;
}

// The focal length in millimetres that gives the horizontal field of view in degrees.
float focalLengthForFovDegrees(float degrees, const CameraParams& p) {
    // Millimetres become scene units by way of metres: a film gate of 36 mm at a scale of 0.01
    // gives 36 * 0.001 / 0.01 = 3.6 units. The result goes back through the inverse factors, so
    // the caller gets millimetres again.
    const float scale = metersScaleOf(p);
    PhysicalCameraSetup setup;
    setup.filmWidth = p.filmGateMm * 0.001f / scale;
    setup.focalLength = p.focalLengthMm * 0.001f / scale;
    setup.zoom = p.zoom;
    setup.focusDistance = p.focusDistance;
    // The names cross here: the tilts fill the setup's shift fields and the shifts fill its offset
    // fields. Pairing them by name would feed the conversion the wrong values.
    setup.lensShift = p.verticalTilt;
    setup.horizontalShift = p.horizontalTilt;
    setup.horizontalOffset = p.horizontalShift;
    setup.verticalOffset = p.verticalShift;
    return focalLengthForFov(degrees * 3.1415927f / 180.0f, setup) * scale * 1000.0f;
}

// The thumbnail's picture, or a null one when it does not decode or claims a size beyond
// what a thumbnail can be.
QPixmap decodeThumbnail(const QByteArray& base64) {
    // The buffer reads from this array in place, so the decoded bytes have to stay alive until the
    // reader is done.
    QByteArray png = QByteArray::fromBase64(base64);
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    // The size is asked of the reader before the pixels are decoded, so a small file that claims a
    // huge picture is turned away without the memory for it being allocated. Bytes that are no PNG
    // give an invalid size and leave by the same test.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxThumbnailSide || size.height() > kMaxThumbnailSide)
        return QPixmap();
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

}  // namespace

// Placement and roll are passed in because the viewport camera has no keyframes to take them from.
// With withoutDof the whole "dof" object is left out rather than written as disabled, and
// readViewport then keeps the depth of field its caller already has.
void CamerasSection::writeViewport(ConfigSaveContext& doc, const CameraSettings& viewport,
                                   const Transform& transform, float roll, bool withoutDof,
                                   const QPixmap& thumbnail) {
    JsonAllocator& a = doc.allocator();
    const CameraParams& p = viewport.params;
    JsonValue o(rapidjson::kObjectType);
    if (!withoutDof) addDof(o, p, a);
    addIntMember(o, "cam_type", viewport.cameraType, a);
    addFlagMember(o, "use_fov", p.useFieldOfView, a);
    addFloatMember(o, "hfov_deg", p.fieldOfView, a);
    addTransformMember(o, "transform", transform, a);
    addFloatMember(o, "roll_angle", roll, a);
    addFlagMember(o, "clip_enabled", p.clipping, a);
    addFloatMember(o, "clip_near", p.clipNear, a);
    addFloatMember(o, "clip_far", p.clipFar, a);
    addLens(o, p, a);
    addThumbnail(o, thumbnail, a);
    addValueMember(doc.root, "camera", o, a);
}

// Saves the cameras in the order given. It also modifies them: the first keyframe's orthographic
// width is brought in line with the camera's before anything is written. The "cameras" array is
// added even when it ends up empty.
void CamerasSection::writeCameras(ConfigSaveContext& doc, const std::vector<CameraConfig*>& cameras) {
    JsonAllocator& a = doc.allocator();
    JsonValue array(rapidjson::kArrayType);
    for (CameraConfig* camera : cameras) {
        // A camera's transform and roll are taken from its first keyframe, so one without
        // keyframes has nothing to save and is skipped, as is a null entry. Later cameras
        // therefore move up in the file.
        if (!camera || camera->keyframes.empty()) continue;
        const CameraParams& p = camera->params;
        // The first keyframe always carries the camera's own orthographic width.
        camera->keyframes.front().orthoWidth = p.orthographicWidth;
        const CameraKeyframe& first = camera->keyframes.front();
        JsonValue o(rapidjson::kObjectType);
        addIntMember(o, "cam_type", camera->cameraType, a);
        addFlagMember(o, "use_fov", p.useFieldOfView, a);
        addFloatMember(o, "hfov_deg", p.fieldOfView, a);
        addTransformMember(o, "transform", keyframeTransform(first), a);
        addFloatMember(o, "roll_angle", first.roll, a);
        addFlagMember(o, "clip_enabled", p.clipping, a);
        addFloatMember(o, "clip_near", p.clipNear, a);
        addFloatMember(o, "clip_far", p.clipFar, a);
        addQStringMember(o, "name", camera->objectName(), a);
        addLens(o, p, a);
        addIntMember(o, "cam_scene_state", camera->linkedSceneState, a);
        addDof(o, p, a);
        addThumbnail(o, camera->thumbnail(), a);
        addIntMember(o, "resolution_x", int32_t(camera->renderWidth), a);
        addIntMember(o, "resolution_y", int32_t(camera->renderHeight), a);
        addIntMember(o, "cam_group_idx", camera->groupIndex, a);
        // A single keyframe gets no array, as its transform and roll already stand in the camera's
        // own members. readSavedCamera uses the same limit of two.
        if (camera->keyframes.size() >= 2) {
            JsonValue keys(rapidjson::kArrayType);
            keys.Reserve(rapidjson::SizeType(camera->keyframes.size()), a);
            for (const CameraKeyframe& k : camera->keyframes) {
                JsonValue key(rapidjson::kObjectType);
                addFloatMember(key, "time", k.time, a);
                addFloatMember(key, "focal_length", k.focalLength, a);
                addFloatMember(key, "ortho_width", k.orthoWidth, a);
                // The roll goes with each key: navigation after playback turns about it.
                addFloatMember(key, "roll", k.roll, a);
                addTransformMember(key, "tm", keyframeTransform(k), a);
                keys.PushBack(key, a);
            }
            addValueMember(o, "keyframes", keys, a);
        }
        array.PushBack(o, a);
    }
    addValueMember(doc.root, "cameras", array, a);
}

// With no groups the member is left out altogether, and readGroups then does not call the
// application. Each record is written with its group index; firstCameraIndex is not saved, since
// it belongs to the older form of the record.
void CamerasSection::writeGroups(ConfigSaveContext& doc, const std::vector<CameraGroupRecord>& groups) {
    if (groups.empty()) return;
    JsonAllocator& a = doc.allocator();
    JsonValue array(rapidjson::kArrayType);
    array.Reserve(rapidjson::SizeType(groups.size()), a);
    for (const CameraGroupRecord& g : groups) {
        JsonValue o(rapidjson::kObjectType);
        // The name even when empty: the panel lets a group go without one, and the reader
        // takes no group whose name is missing.
        if (g.name.isEmpty()) {
            JsonValue empty("", a);
            addValueMember(o, "camera_group_name", empty, a);
        }
        addQStringMember(o, "camera_group_name", g.name, a);
        addBoolMember(o, "camera_group_visible", g.visible, a);
        addIntMember(o, "camera_group_ss_idx", g.sceneStateIndex, a);
        addIntMember(o, "camera_group_index", g.groupIndex, a);
        addIntMember(o, "camera_group_count", g.cameraCount, a);
        array.PushBack(o, a);
    }
    addValueMember(doc.root, "camera_groups", array, a);
}

// Reads over the caller's values in place: what the file does not give stays as the caller set it,
// apart from clipping. If "camera" is missing or is no object, nothing changes, clipping included.
void CamerasSection::readViewport(ConfigLoadContext& doc, CameraSettings& viewport, Transform& transform,
                                  float& roll) {
    JsonValue o;
    getMemberValue(o, doc.root, "camera");
    if (!o.IsObject()) return;
    CameraParams& p = viewport.params;
    const char* const camera = "viewport";
    // Read before the lens members so that a "focus_dist" at the camera's own level overrides one
    // inside "dof".
    if (const JsonValue* dof = findMember(o, "dof"); dof && dof->IsObject()) readDof(*dof, p, camera);
    getIntMember(o, "cam_type", viewport.cameraType);
    getFlag(o, "use_fov", p.useFieldOfView);
    readFieldOfView(o, p, camera);
    getLensMember(o, "ortho_width", p.orthographicWidth, camera);
    getLensMember(o, "film_gate", p.filmGateMm, camera);
    getLensMember(o, "focal_length", p.focalLengthMm, camera);
    getLensMember(o, "zoom_factor", p.zoom, camera);
    readExposureAndTilt(o, p);
    readWhiteBalance(o, p);
    getTransformMember(o, "transform", transform);
    getFloatMember(o, "roll_angle", roll);
    // Unlike the other members, a missing "clip_enabled" does not keep the caller's setting but
    // turns clipping off. The near and far distances are still read, so they are in place if
    // clipping is turned on later.
    int32_t clip = 0;
    p.clipping = getIntMember(o, "clip_enabled", clip) && clip != 0 ? 1 : 0;
    getFloatMember(o, "clip_near", p.clipNear);
    getFloatMember(o, "clip_far", p.clipFar);
}

namespace {

// Builds a camera under the given parent and returns it whatever the value holds. It starts as a
// copy of the viewport's settings with one keyframe, and the file's members are laid over that. A
// value that is no object, such as 7, thus gives a camera named "Camera" with the viewport's lens.
CameraConfig* readSavedCamera(const JsonValue& o, const CameraSettings& defaults, QObject* parent) {
    auto* camera = new CameraConfig(parent);
    camera->groupIndex = -1;
    camera->cameraType = defaults.cameraType;
    CameraParams& p = camera->params;
    p = defaults.params;
    const float scale = metersScaleOf(p);
    p.filmGate = p.filmGateMm * 0.001f / scale;
    p.focalLength = p.focalLengthMm * 0.001f / scale;
    CameraKeyframe first{};
    // The keyframe carries the focal length that is played, so a viewport driven by its field of
    // view has its angle converted here; otherwise the millimetre value is taken directly.
    first.focalLength = p.useFieldOfView ? focalLengthForFovDegrees(p.fieldOfView, p) : p.focalLengthMm;
    first.orthoWidth = p.orthographicWidth;
    camera->keyframes.assign(1, first);
    // This reference is good only until the keyframes are resized further down. After that point
    // the first keyframe has to be fetched again.
    CameraKeyframe& k0 = camera->keyframes.front();

    TsUtils::CharString name;
    camera->setObjectName(getStringMember(o, "name", name) && name.length() > 0
                              ? QString::fromUtf8(name.c_str(), int(name.length()))
                              : QStringLiteral("Camera"));
    // The name is settled before the lens is read because the warnings quote it. The bytes are
    // held in a local so that the pointers passed below stay valid.
    const QByteArray label = camera->objectName().toUtf8();
    if (const JsonValue* dof = findMember(o, "dof"); dof && dof->IsObject())
        readDof(*dof, p, label.constData());
    getIntMember(o, "cam_type", camera->cameraType);
    getFlag(o, "use_fov", p.useFieldOfView);
    if (getLensMember(o, "ortho_width", p.orthographicWidth, label.constData()))
        k0.orthoWidth = p.orthographicWidth;
    // The film gate comes before the field of view, whose conversion depends on it. "focal_length"
    // is read after both, so when a camera has an angle and a valid focal length, the keyframe
    // ends with the focal length.
    getLensMember(o, "film_gate", p.filmGateMm, label.constData());
    if (readFieldOfView(o, p, label.constData())) k0.focalLength = focalLengthForFovDegrees(p.fieldOfView, p);
    if (getLensMember(o, "focal_length", p.focalLengthMm, label.constData()))
        k0.focalLength = p.focalLengthMm;
    getLensMember(o, "zoom_factor", p.zoom, label.constData());
    readExposureAndTilt(o, p);
    readWhiteBalance(o, p);
    Transform t = keyframeTransform(k0);
    if (getTransformMember(o, "transform", t)) setKeyframeTransform(k0, t);
    getFloatMember(o, "roll_angle", k0.roll);
    // Clipping is not inherited from the viewport: it is on only if this camera's own
    // "clip_enabled" says so.
    p.clipping = 0;
    getFlag(o, "clip_enabled", p.clipping);
    getFloatMember(o, "clip_near", p.clipNear);
    getFloatMember(o, "clip_far", p.clipFar);
    getIntMember(o, "cam_scene_state", camera->linkedSceneState);

    QByteArray thumbnail;
    if (getByteArrayMember(o, "thumbnail", thumbnail) && !thumbnail.isEmpty()) {
        // A picture that does not decode, or claims more than a thumbnail can be, leaves an
        // empty one; the camera announces it either way.
        const QPixmap picture = decodeThumbnail(thumbnail);
        if (picture.isNull())
            Q_EMIT camera->thumbnailUpdated(camera->thumbnail());
        else
            camera->setThumbnail(picture);
    }
    // Negative sizes are dropped before the cast, which would turn -1 into 4294967295. The camera
    // then keeps the size it was made with.
    int32_t v = 0;
    if (getIntMember(o, "resolution_x", v) && v >= 0) camera->renderWidth = uint32_t(v);
    if (getIntMember(o, "resolution_y", v) && v >= 0) camera->renderHeight = uint32_t(v);
    getIntMember(o, "cam_group_idx", camera->groupIndex);

    const JsonValue* keys = findMember(o, "keyframes");
    // An array of fewer than two keys is ignored, and the keyframe built from the camera's own
    // members stays the only one.
    if (keys && keys->IsArray() && keys->Size() >= 2) {
        // Growing the array keeps the first keyframe as read so far and fills the others with
        // zeros, so a member missing from a key falls back to the camera's value in the first
        // keyframe and to 0 in later ones.
        camera->keyframes.resize(keys->Size(), CameraKeyframe{TsUtils::Matrix{}, {}, 0, 0, 0, 0});
        for (rapidjson::SizeType i = 0; i < keys->Size(); ++i) {
            const JsonValue& key = (*keys)[i];
            CameraKeyframe& k = camera->keyframes[i];
            getFloatMember(key, "time", k.time);
            // "hfov" is tried only when the key has no readable "focal_length". The angle is
            // converted with the lens as fully read above, so a key's 90 degrees depends on this
            // camera's film gate and zoom.
            float hfov = 0;
            if (!getFloatMember(key, "focal_length", k.focalLength) && getFloatMember(key, "hfov", hfov))
                k.focalLength = focalLengthForFovDegrees(hfov, p);
            getFloatMember(key, "ortho_width", k.orthoWidth);
            getFloatMember(key, "roll", k.roll);
            Transform tm = keyframeTransform(k);
            if (getTransformMember(key, "tm", tm)) setKeyframeTransform(k, tm);
        }
    }
    // Overrides any "ortho_width" of the first key with the camera's own, the same rule
    // writeCameras applies before saving.
    camera->keyframes.front().orthoWidth = p.orthographicWidth;
    return camera;
}

}  // namespace

// Appends to out without clearing it. The older slots come first, in number order, then the
// "cameras" array, so a file with both forms gives the slot cameras the lower indices.
void CamerasSection::readCameras(ConfigLoadContext& doc, std::vector<CameraConfig*>& out,
                                 const CameraSettings& viewport, QObject* parent) {
    int32_t made = 0, left = 0;
    auto take = [&](const JsonValue& o) {
        // The count covers slots and array together and is tested before a camera is built, so a
        // file with a huge array makes no objects beyond the limit. The surplus is counted for one
        // warning at the end.
        if (made >= kMaxSavedCameras) {
            ++left;
            return;
        }
        out.push_back(readSavedCamera(o, viewport, parent));
        ++made;
    };
    for (int n = 0; n < 12; ++n) {
        const std::string key = "camera_slot" + std::to_string(n);
        // Presence decides, not type: an absent slot makes no camera, while a slot holding a bare
        // number still makes one from the defaults.
        if (!findMember(doc.root, key.c_str())) continue;
        JsonValue slot;
        getMemberValue(slot, doc.root, key.c_str());
        take(slot);
    }
    JsonValue cameras;
    getMemberValue(cameras, doc.root, "cameras");
    if (cameras.IsArray())
        for (const JsonValue& o : cameras.GetArray()) take(o);
    if (left > 0)
        logWarning("File load: a file holds at most %d saved cameras; %d more are left out.",
                   kMaxSavedCameras, left);
}

// Hands the application one complete list in file order. An empty array still leads to a call with
// no records, whereas a missing member or one that is no array leaves the application's groups
// alone.
void CamerasSection::readGroups(ConfigLoadContext& doc, SceneChangesApp& app) {
    JsonValue groups;
    getMemberValue(groups, doc.root, "camera_groups");
    if (!groups.IsArray()) return;
    std::vector<CameraGroupRecord> records;
    for (const JsonValue& o : groups.GetArray()) {
        CameraGroupRecord r;
        TsUtils::CharString name;
        const bool hasName = getStringMember(o, "camera_group_name", name);
        r.name = QString::fromUtf8(name.c_str(), int(name.length()));
        const bool hasVisible = getBoolMember(o, "camera_group_visible", r.visible);
        const bool hasState = getIntMember(o, "camera_group_ss_idx", r.sceneStateIndex);
        const bool hasCount = getIntMember(o, "camera_group_count", r.cameraCount);
        bool hasIndex = getIntMember(o, "camera_group_index", r.groupIndex);
        // The older form gives the group's first camera instead of its own index. Then -2 in
        // groupIndex marks that firstCameraIndex holds the position. If "camera_group_index" is
        // readable the older member is not looked at.
        if (!hasIndex && getIntMember(o, "camera_group_first_idx", r.firstCameraIndex)) {
            r.groupIndex = -2;
            hasIndex = true;
        }
        // A record lacking one member is dropped whole rather than completed with defaults; the
        // records around it are kept.
        if (hasName && hasVisible && hasState && hasIndex && hasCount) records.push_back(r);
    }
    app.restoreCameraGroups(records);
}

}  // namespace nebx
