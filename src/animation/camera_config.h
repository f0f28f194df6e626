// Saved cameras: a stored viewpoint (one keyframe or a recorded walkthrough), the camera's
// parameters, the render size to use with it, its thumbnail, linked scene state and group.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QSize>
#include <cstdint>
#include <vector>

#include "src/renderer/camera_parameters.h"
#include "src/scene/rotation_interpolation.h"

namespace nebx {

class CameraConfig : public QObject {
    Q_OBJECT

public:
    // The size of a thumbnail in logical pixels.
    static constexpr int kThumbnailWidth = 144;
    static constexpr int kThumbnailHeight = 81;

    // sceneCameraIndex: -1 for a camera with keyframes of its own, else the scene file's
    // camera it stands for. renderSize: the size the user chose in the application.
    explicit CameraConfig(QObject* parent = nullptr, int32_t sceneCameraIndex = -1,
                          QSize renderSize = QSize(1280, 720));

    // The camera at t seconds: clamped to the first and last keyframes, blended between the
    // two around t. The result's time is 0 between keyframes.
    CameraKeyframe cameraAtTime(double seconds) const;

    // Stores the scaled thumbnail and announces it.
    void setThumbnail(const QPixmap& pixmap);
    const QPixmap& thumbnail() const { return m_thumbnail; }
    // Fits the pixmap into the thumbnail size at the application's device pixel ratio (or
    // the given one), keeping its aspect ratio.
    static QPixmap scaledThumbnail(const QPixmap& pixmap);
    static QPixmap scaledThumbnail(const QPixmap& pixmap, qreal ratio);
    // The image averaged over each pixel of an image of that size (premultiplied ARGB), on the
    // calling thread; null for an empty image or size.
    static QImage thumbnailImage(const QImage& image, QSize size);
    static QPixmap blankThumbnail();
    static QPixmap blankThumbnail(qreal ratio);

    // Replaces the linked scene state and announces it (receivers may change the index).
    void setSceneState(int32_t stateIdx);

    int32_t sceneCameraIndex = -1;
    std::vector<CameraKeyframe> keyframes;  // in time order
    CameraParams params{};
    int32_t cameraType = 0;  // 0 .. 15
    uint32_t renderWidth = 1280;
    uint32_t renderHeight = 720;
    int32_t linkedSceneState = -1;
    int32_t groupIndex = -1;

Q_SIGNALS:
    void thumbnailUpdated(QPixmap pixmap);
    void sceneStateUpdated(int& stateIdx);

private:
    QPixmap m_thumbnail;
};

}  // namespace nebx
