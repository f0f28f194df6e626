/*
 * Moves a saved camera and its group position through a Qt drag as a QVariant held inside the mime
 * data, not as bytes. startCameraDrag fills the payload and gives it to a QDrag; a drop target
 * passes its event to cameraPayload, then asks the result for camera() and groupIndex().
 * Announcing the format and reading the pair both depend on the variant converting to the
 * registered pair type.
 */
#include "src/ui/cameras/camera_mime_data.h"

#include <QDrag>
#include <QDropEvent>
#include <QPixmap>
#include <QWidget>

#include "src/animation/camera_config.h"

namespace kestrix {

namespace {

// Built on first use. An empty function means that startCameraDrag calls QDrag::exec itself.
CameraDragRunner& dragRunner() {
    static CameraDragRunner runner;
    return runner;
}

}  // namespace

int cameraConfigGroupIdxPairTypeId() {
    static const int id = qRegisterMetaType<CameraConfigGroupIdxPair>("CameraConfigGroupIdxPair");
    return id;
}

bool TamiroMimeData::hasCameraPayload(const QString& mimeType) const {
    return mimeType == QLatin1String(kCameraMimeType) && payload.canConvert(cameraConfigGroupIdxPairTypeId());
}

bool TamiroMimeData::hasFormat(const QString& mimeType) const {
    return hasCameraPayload(mimeType) || QMimeData::hasFormat(mimeType);
}

QStringList TamiroMimeData::formats() const {
    QStringList list = QMimeData::formats();
    if (hasCameraPayload(QLatin1String(kCameraMimeType))) list << QLatin1String(kCameraMimeType);
    return list;
}

QVariant TamiroMimeData::retrieveData(const QString& mimeType, QVariant::Type preferredType) const {
    if (!payload.isNull() && hasCameraPayload(mimeType)) return payload;
    return QMimeData::retrieveData(mimeType, preferredType);
}

// A payload of exactly the pair type is read in place. Any other type is converted in a copy,
// because convert() changes the variant it is called on; out is left untouched on failure.
bool TamiroMimeData::readPair(CameraConfigGroupIdxPair& out) const {
    const int id = cameraConfigGroupIdxPairTypeId();
    if (payload.userType() == id) {
        out = *static_cast<const CameraConfigGroupIdxPair*>(payload.constData());
        return true;
    }
    QVariant converted = payload;
    if (!converted.convert(id)) return false;
    out = *static_cast<const CameraConfigGroupIdxPair*>(converted.constData());
    return true;
}

nebx::CameraConfig* TamiroMimeData::camera() const {
    CameraConfigGroupIdxPair pair{};
    return readPair(pair) ? pair.first : nullptr;
}

int TamiroMimeData::groupIndex() const {
    CameraConfigGroupIdxPair pair{};
    // 0 is also the first group's position, so only a payload known to convert gives a meaningful
    // index.
    return readPair(pair) ? pair.second : 0;
}

const TamiroMimeData* cameraPayload(const QDropEvent* event) {
    // The cast goes by class, so the format name alone is not enough. The result belongs to the
    // event's mime data and must not be kept beyond it.
    const auto* data = event ? qobject_cast<const TamiroMimeData*>(event->mimeData()) : nullptr;
    return data && data->hasFormat(QLatin1String(kCameraMimeType)) ? data : nullptr;
}

CameraDragRunner setCameraDragRunner(CameraDragRunner runner) {
    CameraDragRunner previous = std::move(dragRunner());
    dragRunner() = std::move(runner);
    return previous;
}

void startCameraDrag(QWidget* source, nebx::CameraConfig* camera, int groupIndex, const QPixmap& thumbnail) {
    // The QDrag takes ownership of the mime data. A null camera still makes a payload that
    // converts: the text is empty and camera() reads back null.
    auto* data = new TamiroMimeData;
    data->setText(camera ? camera->objectName() : QString());
    data->payload = QVariant::fromValue(CameraConfigGroupIdxPair{camera, groupIndex});
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    drag->setPixmap(thumbnail);
    if (const CameraDragRunner& runner = dragRunner())
        runner(drag, Qt::MoveAction);
    else
        drag->exec(Qt::MoveAction);
}

}  // namespace kestrix
