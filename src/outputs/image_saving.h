// Saving the current image: PNG and JPEG files get the post-processed 8-bit picture, EXR
// files and multi-channel saves the render elements as channels through the image writer.
// saveImage writes at once; saveImageAsync captures on the calling thread and leaves the
// encoding and writing to the core's background tasks, unless too much is already queued.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/bitmaps/writers/image_writer_options.h"

namespace TsUtils {
class PixelBufferInterface;
class RawImageSettingsInterface;
struct ImageWriteRoutes;
}  // namespace TsUtils

namespace nebx {

class AsyncTaskManager;
struct MultiChannelRegion;

struct ImageSaveOptions {
    uint8_t keepAlpha = 0;     // keep the image's alpha in 8-bit files, else 255
    uint8_t multiChannel = 0;  // the channel path for every format, with an "Alpha" channel
    int32_t frame = -1;        // for the writer's file naming; negative for none
    // The EXR header's renderTime (the render's seconds, without load and save); negative for none
    double renderSeconds = -1.0;
};

// The colour image and the render elements of a channel save.
struct RawOutputChannels {
    std::unique_ptr<TsUtils::PixelBufferInterface> pixels;
    int64_t bytesPerPixel = 0;  // over all channels
    // Hands the channel descriptions and the region data to the writer's raw-image settings,
    // after size, bits and region are set; multi-channel files are written from them.
    std::function<void(TsUtils::RawImageSettingsInterface&)> describe;
    // Without describe, a multi-channel file (tsimg) is written from this copy of the
    // channels, made when the writer is set up.
    std::shared_ptr<MultiChannelRegion> fileChannels;
    // The render's camera for the files' camera attributes; without it they are left out
    // of a single-channel EXR file and written as zeros into multi-channel ones.
    bool hasCamera = false;
    TsUtils::CameraRecord camera = {};
};

// What saving reads of the renderer core.
class ImageSaveSource {
public:
    virtual ~ImageSaveSource() = default;
    virtual int32_t outputWidth() = 0;
    virtual int32_t outputHeight() = 0;
    virtual int32_t renderWidth() = 0;
    virtual int32_t renderHeight() = 0;
    // The post-processed image, output width x height pixels of bytes R, G, B, A; false
    // when it cannot be read.
    virtual bool grabFrame(uint32_t* pixels, bool keepAlpha) = 0;
    // The colour image (8-bit when eightBit) and the render elements, with an "Alpha"
    // channel when alpha is set; false when the buffers cannot be read.
    virtual bool saveRawOutputElements(RawOutputChannels& out, bool alpha, bool eightBit) = 0;
};

enum class ImageSaveRoute { kNone, kPNG, kJPEG, kChannels, kUnsupported };

// By the path's extension, ignoring case: "png" PNG and "jpg"/"jpeg" JPEG pictures; "exr",
// "tif", "tiff", "bmp", "tga", "hdr", "pic", "sgi" and "tsimg" (and every supported extension
// in a multi-channel save) the channel route, whose writer picks the format by the extension.
// A tsimg file holds every channel in one file. Any other extension, or none, is unsupported.
// Null or empty paths: none.
ImageSaveRoute chooseImageSaveRoute(const char* path, const ImageSaveOptions& options);
// Whether saving writes files of the path's extension.
bool isSupportedImageFile(const char* path);
// The supported extensions for messages: "png, jpg, jpeg, ...".
const char* supportedImageExtensions();
// The writer flags of a channel save: 1 multi-file mode, 256 one multi-channel EXR file,
// 4 with a frame number (EXR and multi-file saves only: other names carry their frame).
int32_t imageWriterFlags(const char* extension, const ImageSaveOptions& options);
// The file a save of path writes the colour image to: the path itself, except where the
// writer numbers the file after the frame (EXR and multi-file saves of a frame), then the
// writer's own name for it ("shot.0012.exr" for "shot.exr" at frame 12).
TsUtils::CharString savedImageFileName(const char* path, const ImageSaveOptions& options);
// The description of a 32-bit picture: 8 bits per channel, four channels, R, G, B, A.
TsUtils::IMGINFO imageFileInfo(int32_t width, int32_t height);

// A 32-bit picture as a JPEG of quality 99; colour order 1 in info.reserved is B, G, R.
TsUtils::ErrorCode SaveJPGFile(const char* path, const TsUtils::IMGINFO& info, const uint32_t* pixels);

// The name the writer gives the colour image of a multi-file save: the dot before the
// extension doubled ("name..png" for "name.png"). Empty when the path minus its extension
// is shorter than 2.
TsUtils::CharString doubleDotFileName(const char* path, const char* extension);
// Moves the doubled-dot file to the path, replacing what is there. A failure is logged;
// the result is then whether the doubled-dot file is still there. Paths too short to have
// a doubled-dot name are left alone (true).
bool moveDoubleDotFile(const char* path, const char* extension);

// Writes at once; true when the file was written. A failure is logged; failure, when given,
// receives why in a few words for the user: the system's reason ("No space left on device")
// or the refusal's, empty when the log alone has it.
bool saveImage(ImageSaveSource& source, const char* path, const ImageSaveOptions& options,
               std::string* failure = nullptr);
// Captures now and queues the write; failures are logged. With more than 1 GiB of queued
// image data it writes at once instead.
void saveImageAsync(ImageSaveSource& source, AsyncTaskManager& tasks, const char* path,
                    const ImageSaveOptions& options);

// Writers made from now on write through these routes (null: the writer's own).
void setImageWriteRoutesForTesting(const TsUtils::ImageWriteRoutes* routes);

// Bytes held by queued image tasks, over the process.
std::atomic<int64_t>& pendingImageBytes();
// Saves that wrote nothing or failed while writing, over the process, queued ones included;
// each is logged with its path and reason.
std::atomic<int64_t>& failedImageSaves();
// The frame (ImageSaveOptions::frame, -1 for a save of none) of the first save that failed
// since the last call, kNoFailedSaveFrame when none did; the call starts the watch afresh.
inline constexpr int32_t kNoFailedSaveFrame = INT32_MIN;
int32_t takeFirstFailedSaveFrame();
inline constexpr int64_t kPendingImageBytesLimit = 0x40000000;

}  // namespace nebx
