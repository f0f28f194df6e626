// The render surface: a present target of the software GPU whose images the widget paints.
#pragma once

#include <QImage>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace softgpu {
struct PresentedImage;
}

namespace kestrix {

class AppWindowHost;
class TamiroResolutionWidget;

// The drop target registered for the viewport's window. A release only counts down (the
// target never deletes itself): its owner revokes the registration and deletes it.
class TamiroDropTarget {
public:
    virtual ~TamiroDropTarget() = default;
    int release() { return --m_references; }
    // Ends the window's registration.
    virtual void revoke() {}
    int references() const { return m_references; }

private:
    int m_references = 1;
};

class TamiroViewportWidget : public QWidget {
    Q_OBJECT

public:
    explicit TamiroViewportWidget(QWidget* parent = nullptr);
    // Releases, revokes and deletes the drop target; unregisters the present target when that
    // has not happened yet.
    ~TamiroViewportWidget() override;

    // The target swap chains present into (a softgpu window handle); 0 once released.
    qulonglong presentTarget() const;
    // No image arrives once this returns; the renderer may then be released.
    void releasePresentTarget();

    QSize sizeHint() const override { return QSize(1280, 720); }
    QSize minimumSizeHint() const override { return QSize(128, 128); }

    // Set by the main window; none is owned but the drop target (null: none registered).
    AppWindowHost* app = nullptr;
    TamiroResolutionWidget* resolutionWidget = nullptr;
    TamiroDropTarget* dropTarget = nullptr;

    // The newest presented image (a copy) and how many arrived.
    QImage latestImage() const;
    uint64_t presentedFrames() const { return m_frames.load(); }
    // Paints of a presented image and the seconds they took, for the frame-rate figures.
    uint64_t paintedFrames() const { return m_painted; }
    double paintSeconds() const { return m_paintSeconds; }
    // The drawable size in device pixels.
    QSize devicePixelSize() const;
    // The sink: takes one presented image on the presenting queue's thread (any thread).
    void takeImage(const softgpu::PresentedImage& image);

Q_SIGNALS:
    void drawableResized(int width, int height);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Hands the drawable's device size and the display's ratio to the renderer, the overlay,
    // the core and the application.
    void followDrawable();

    void* m_target = nullptr;
    // What followDrawable last handed on.
    QSize m_followedSize;
    qreal m_followedRatio = 0;
    mutable std::mutex m_lock;
    QImage m_image;  // the newest image, reused while its size stays
    std::atomic<uint64_t> m_frames{0};
    std::atomic<bool> m_repaintQueued{false};
    uint64_t m_painted = 0;  // GUI thread only
    double m_paintSeconds = 0;
};

}  // namespace kestrix
