#include "src/animation/camera_config.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace nebx {

namespace {

qreal applicationRatio() { return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0; }

QSize thumbnailPixels(qreal ratio) {
    const float r = float(ratio);
    return QSize(int(std::lround(CameraConfig::kThumbnailWidth * r)),
                 int(std::lround(CameraConfig::kThumbnailHeight * r)));
}

}  // namespace

CameraConfig::CameraConfig(QObject* parent, int32_t sceneCameraIndex, QSize renderSize)
    : QObject(parent), sceneCameraIndex(sceneCameraIndex) {
    params.cameraEnabled = 1;
    renderWidth = uint32_t(std::max(0, renderSize.width()));
    renderHeight = uint32_t(std::max(0, renderSize.height()));
}

CameraKeyframe CameraConfig::cameraAtTime(double seconds) const {
    if (keyframes.empty()) return CameraKeyframe{};
    if (keyframes.size() < 2) return keyframes.front();
    const double ms = seconds * 1000.0;
    const auto it = std::lower_bound(keyframes.begin(), keyframes.end(), ms,
                                     [](const CameraKeyframe& k, double t) { return double(k.time) < t; });
    if (it == keyframes.end()) return keyframes.back();
    if (it == keyframes.begin()) return keyframes.front();
    const CameraKeyframe& a = *(it - 1);
    const CameraKeyframe& b = *it;
    const double ta = a.time * 0.001, tb = b.time * 0.001;
    const double f = tb > ta ? (seconds - ta) / (tb - ta) : 0.0;
    return interpolateKeyframe(a, b, f);
}

void CameraConfig::setThumbnail(const QPixmap& pixmap) {
    m_thumbnail = scaledThumbnail(pixmap);
    Q_EMIT thumbnailUpdated(m_thumbnail);
}

QPixmap CameraConfig::scaledThumbnail(const QPixmap& pixmap) {
    return scaledThumbnail(pixmap, applicationRatio());
}

QPixmap CameraConfig::scaledThumbnail(const QPixmap& pixmap, qreal ratio) {
    const QSize target = thumbnailPixels(ratio);
    QPixmap result = pixmap.size() == target
                         ? pixmap
                         : pixmap.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    result.setDevicePixelRatio(ratio);
    return result;
}

QPixmap CameraConfig::blankThumbnail() { return blankThumbnail(applicationRatio()); }

QPixmap CameraConfig::blankThumbnail(qreal ratio) {
    QPixmap blank(thumbnailPixels(ratio));
    blank.fill(Qt::black);
    blank.setDevicePixelRatio(ratio);
    return blank;
}

void CameraConfig::setSceneState(int32_t stateIdx) {
    linkedSceneState = stateIdx;
    Q_EMIT sceneStateUpdated(linkedSceneState);
}

}  // namespace nebx
