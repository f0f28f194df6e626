// The payload of a dragged camera card: the saved camera and the group it was dragged from,
// carried under "application/x-kestrix-camera". Camera cards, camera groups and the timeline
// read it back with readCameraPayload; a plain QMimeData announcing the same type (another
// process's, say) is never taken for a camera.
#pragma once

#include <QMetaType>
#include <QMimeData>
#include <QVariant>
#include <functional>

class QDrag;
class QDropEvent;
class QPixmap;
class QWidget;

namespace nebx {
class CameraConfig;
}

namespace kestrix {

// The MIME type of a camera payload, compared exactly (letter case counts).
inline constexpr char kCameraMimeType[] = "application/x-kestrix-camera";

// first: the dragged camera (the application's, not owned); second: the position of its group
// in the camera panel when the drag began, -1 for the ungrouped cameras.
struct CameraConfigGroupIdxPair {
    nebx::CameraConfig* first;
    int second;
};

// The pair's meta-type id, registered under "CameraConfigGroupIdxPair" on the first call.
int cameraConfigGroupIdxPairTypeId();

class TamiroMimeData : public QMimeData {
    Q_OBJECT

public:
    TamiroMimeData() = default;

    bool hasFormat(const QString& mimeType) const override;
    QStringList formats() const override;

    // True when mimeType is exactly the camera type and the payload converts to the pair.
    bool hasCameraPayload(const QString& mimeType) const;
    // The payload's members; null and 0 when it does not convert.
    nebx::CameraConfig* camera() const;
    int groupIndex() const;

    // Invalid until the drag source sets it.
    QVariant payload;

protected:
    QVariant retrieveData(const QString& mimeType, QVariant::Type preferredType) const override;

private:
    bool readPair(CameraConfigGroupIdxPair& out) const;
};

// The camera payload of a drag or drop event: its mime data must be a TamiroMimeData that has
// the camera format; null otherwise.
const TamiroMimeData* cameraPayload(const QDropEvent* event);

// Runs a prepared drag with the supported actions and returns the drop action. It takes the
// drag over as QDrag::exec's caller hands it to Qt. Tests replace it, so that no drag loop
// ever runs under them.
using CameraDragRunner = std::function<Qt::DropAction(QDrag* drag, Qt::DropActions actions)>;
// Null restores QDrag::exec; returns the previous runner.
CameraDragRunner setCameraDragRunner(CameraDragRunner runner);

// Starts dragging the camera from source: a payload {camera, groupIndex} with the camera's name
// as text and a copy of the thumbnail as the drag's picture, moved only. The drop action is
// not used: the drop targets act in their own handlers.
void startCameraDrag(QWidget* source, nebx::CameraConfig* camera, int groupIndex, const QPixmap& thumbnail);

}  // namespace kestrix

// Registered under exactly this name, a plain copy of its two members.
using CameraConfigGroupIdxPair = kestrix::CameraConfigGroupIdxPair;
Q_DECLARE_TYPEINFO(CameraConfigGroupIdxPair, Q_PRIMITIVE_TYPE);
Q_DECLARE_METATYPE(CameraConfigGroupIdxPair)
