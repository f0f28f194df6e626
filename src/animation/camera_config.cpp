#include "src/animation/camera_config.h"

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <vector>

namespace nebx {

namespace {

qreal applicationRatio() { return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0; }

QSize thumbnailPixels(qreal ratio) {
    const float r = float(ratio);
    return QSize(int(std::lround(CameraConfig::kThumbnailWidth * r)),
                 int(std::lround(CameraConfig::kThumbnailHeight * r)));
}

// Row y of the image as premultiplied ARGB. Other formats are converted a row at a time: Qt
// converts a large image on its thread pool too.
void readRow(const QImage& image, int y, std::vector<QRgb>& row) {
    const int w = image.width();
    row.resize(size_t(w));
    const QImage::Format format = image.format();
    if (format == QImage::Format_RGB32) {
        // The byte of alpha is not the image's: whatever it holds, the pixel is opaque.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) row[size_t(x)] = line[x] | 0xFF000000u;
    } else if (format == QImage::Format_ARGB32_Premultiplied) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::copy(line, line + w, row.begin());
    } else if (format == QImage::Format_ARGB32) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) row[size_t(x)] = qPremultiply(line[x]);
    } else {
        const QImage one = image.copy(0, y, w, 1).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (one.isNull()) {
            std::fill(row.begin(), row.end(), 0u);
            return;
        }
        const auto* line = reinterpret_cast<const QRgb*>(one.constScanLine(0));
        std::copy(line, line + w, row.begin());
    }
}

}  // namespace

// Qt's smooth scaling of a large image shares the rows out over its global thread pool and waits
// for them: when no thread can start (no address space left for a stack) the pool keeps the
// work queued and the wait never ends. A thumbnail is small; the caller makes it alone.
QImage CameraConfig::thumbnailImage(const QImage& image, QSize size) {
    const int sw = image.width(), sh = image.height(), dw = size.width(), dh = size.height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return QImage();
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return QImage();
    // Each target pixel covers fx by fy source pixels; the source pixels on its edges count by
    // the part of them it covers.
    const double fx = double(sw) / dw, fy = double(sh) / dh, area = fx * fy;
    std::vector<double> sums(size_t(dw) * 4);
    std::vector<QRgb> row;
    for (int y = 0; y < dh; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0);
        const double y0 = y * fy, y1 = std::min(double(sh), (y + 1) * fy);
        for (int sy = int(y0); sy < sh && sy < y1; ++sy) {
            const double wy = std::min(y1, sy + 1.0) - std::max(y0, double(sy));
            if (wy <= 0) continue;
            readRow(image, sy, row);
            for (int x = 0; x < dw; ++x) {
                const double x0 = x * fx, x1 = std::min(double(sw), (x + 1) * fx);
                double* s = &sums[size_t(x) * 4];
                for (int sx = int(x0); sx < sw && sx < x1; ++sx) {
                    const double w = wy * (std::min(x1, sx + 1.0) - std::max(x0, double(sx)));
                    const QRgb p = row[size_t(sx)];
                    s[0] += w * qAlpha(p);
                    s[1] += w * qRed(p);
                    s[2] += w * qGreen(p);
                    s[3] += w * qBlue(p);
                }
            }
        }
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        auto channel = [&](double v) { return std::clamp(int(std::lround(v / area)), 0, 255); };
        for (int x = 0; x < dw; ++x) {
            const double* s = &sums[size_t(x) * 4];
            const int a = channel(s[0]);
            // Premultiplied: no colour above its alpha.
            line[x] =
                qRgba(std::min(channel(s[1]), a), std::min(channel(s[2]), a), std::min(channel(s[3]), a), a);
        }
    }
    return out;
}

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
    QPixmap result = pixmap;
    if (!pixmap.isNull() && pixmap.size() != target)
        result = QPixmap::fromImage(
            thumbnailImage(pixmap.toImage(), pixmap.size().scaled(target, Qt::KeepAspectRatio)));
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
