// Where the viewport's copy command puts its image: the system clipboard, or a test's sink.
#pragma once

#include <memory>

class QImage;

namespace kestrix {

class ClipboardSink {
public:
    virtual ~ClipboardSink() = default;
    virtual void setImage(const QImage& image) = 0;
};

// The Qt application's clipboard (needs a QGuiApplication).
std::unique_ptr<ClipboardSink> systemClipboardSink();

}  // namespace kestrix
