#include "src/outputs/image_saving.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/replacement_file.h"
#include "platform/os/text_escape.h"
#include "platform/os/win_errors.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/system_reason.h"
#include "sdkutils/bitmaps/pixel_buffer_interface.h"
#include "sdkutils/bitmaps/writers/default_image_writer.h"
#include "sdkutils/bitmaps/writers/format_savers.h"
#include "sdkutils/bitmaps/writers/multi_channel_file.h"
#include "sdkutils/bitmaps/writers/render_element_files.h"
#include "sdkutils/log/log.h"
#include "sdkutils/render_output/exr_file.h"
#include "sdkutils/render_output/tsimg_file_maker.h"
#include "src/gpu/async_task_manager.h"
#include "src/outputs/multi_channel_region.h"
#include "src/outputs/raw_output_elements.h"

namespace nebx {

using TsUtils::CharString;
using TsUtils::ErrorCode;
using TsUtils::IMGINFO;

namespace {

constexpr int32_t kFlagMultiFile = 1;
constexpr int32_t kFlagFrameNumber = 4;
constexpr int32_t kFlagMultiChannelExr = 256;
constexpr int kJpegQuality = 99;

bool extensionIs(const char* extension, const char* name) {
    return extension && kxos::asciiCaseCompare(extension, name) == 0;
}

// The formats saving writes. The channel route's writer chooses the saver by the extension.
struct SavedFormat {
    const char* extension;
    ImageSaveRoute route;
    bool floatData;  // the channel route collects the colour in floating point, not 8-bit
};
constexpr SavedFormat kSavedFormats[] = {
    {"png", ImageSaveRoute::kPNG, false},      {"jpg", ImageSaveRoute::kJPEG, false},
    {"jpeg", ImageSaveRoute::kJPEG, false},    {"exr", ImageSaveRoute::kChannels, true},
    {"tif", ImageSaveRoute::kChannels, false}, {"tiff", ImageSaveRoute::kChannels, false},
    {"bmp", ImageSaveRoute::kChannels, false}, {"tga", ImageSaveRoute::kChannels, false},
    {"hdr", ImageSaveRoute::kChannels, true},  {"pic", ImageSaveRoute::kChannels, false},
    {"sgi", ImageSaveRoute::kChannels, false}, {"tsimg", ImageSaveRoute::kChannels, false},
};

const SavedFormat* savedFormatOf(const char* extension) {
    for (const SavedFormat& f : kSavedFormats)
        if (extensionIs(extension, f.extension)) return &f;
    return nullptr;
}

bool floatChannels(const char* extension) {
    const SavedFormat* format = savedFormatOf(extension);
    return format && format->floatData;
}

std::atomic<int64_t> g_failedSaves{0};
std::atomic<int32_t> g_firstFailedFrame{kNoFailedSaveFrame};

// Counted, and the frame kept when it is the first to fail since the last look: a sequence
// that learns of a background failure a frame later still names the frame that failed.
void countFailedSave(int32_t frame) {
    int32_t none = kNoFailedSaveFrame;
    g_firstFailedFrame.compare_exchange_strong(none, frame);
    ++g_failedSaves;
}

// The writer's own words follow its error code's text: they name what went wrong. Words given
// stand in for the error's own (the file named as the user knows it).
void logWriteFailure(const char* path, const ErrorCode& error, int32_t frame, const char* words = nullptr) {
    countFailedSave(frame);
    ::logError("Failed to write file %s: %s (%d) %s", path, TsUtils::getImageIOErrorText(error),
               error.getCode(), words ? words : error.toString().c_str());
}

void logAsyncWriteFailure(const char* path, const ErrorCode& error, int32_t frame,
                          const char* words = nullptr) {
    countFailedSave(frame);
    ::logError("Failed to write file asynchronously: %s [%s (%d) %s]", path,
               TsUtils::getImageIOErrorText(error), error.getCode(),
               words ? words : error.toString().c_str());
}

// The error's text with every mention of the file the writer wrote (the colour image before
// its move, "shot.0012..png") as the file it was to become.
std::string wordsNaming(const ErrorCode& error, const CharString& written, const CharString& file) {
    std::string text = error.toString().c_str();
    const std::string from = written.c_str(), to = file.c_str();
    if (from.empty()) return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Why a save failed, for a caller that asked: the system's reason for a write it refused; else
// nothing, the log's line having the writer's own words.
void noteFailure(std::string* failure, const ErrorCode& error) {
    if (failure) *failure = systemReasonOf(error).c_str();
}

void noteFailure(std::string* failure, const char* reason) {
    if (failure) *failure = reason;
}

// A save that writes nothing: the image cannot be read, or no format has the name's extension.
void logSaveRefused(const char* path, const char* reason, bool async, int32_t frame) {
    countFailedSave(frame);
    if (async)
        ::logError("Failed to write file asynchronously: %s [%s]", path, reason);
    else
        ::logError("Failed to write file %s: %s", path, reason);
}

void logUnsupported(const char* path, bool async, int32_t frame, std::string* failure = nullptr) {
    const std::string reason =
        std::string("no image format has this extension (supported: ") + supportedImageExtensions() + ")";
    logSaveRefused(path, reason.c_str(), async, frame);
    noteFailure(failure, reason.c_str());
}

// The multi-channel EXR file of the writer's own route comes from render output; until it is
// registered, the colour image goes into the named file and each render element into one
// beside it.
bool multiChannelExrAvailable(const TsUtils::DefaultImageWriter& writer) {
    return writer.routes.multiChannel != &TsUtils::SaveMultiChannelFile ||
           TsUtils::multiChannelFileMakers().newExrFile != nullptr;
}

ErrorCode writePicture(const char* path, const IMGINFO& info, const uint32_t* pixels, bool jpeg) {
    return jpeg ? SaveJPGFile(path, info, pixels)
                : TsUtils::SavePNGFile(path, &info, reinterpret_cast<const uint8_t*>(pixels));
}

// The writer puts every channel into the one file of the path: the tsimg file.
bool oneFileOfChannels(const char* extension) { return extensionIs(extension, "tsimg"); }

// An EXR save that is not one file per element: every channel into one multi-channel EXR file.
bool oneExrFileOfChannels(const char* extension, const ImageSaveOptions& options) {
    return (imageWriterFlags(extension, options) & kFlagMultiChannelExr) != 0;
}

std::atomic<const TsUtils::ImageWriteRoutes*> g_testRoutes{nullptr};

// Sets up the writer's raw-image settings for the channels of a render of the given size.
void prepareWriter(TsUtils::DefaultImageWriter& writer, RawOutputChannels& channels, const char* extension,
                   const ImageSaveOptions& options, int32_t width, int32_t height) {
    const bool exr = extensionIs(extension, "exr");
    if (const TsUtils::ImageWriteRoutes* routes = g_testRoutes.load()) writer.routes = *routes;
    auto* raw = static_cast<TsUtils::RawImageSettingsInterface*>(writer.newInterface(2010081801));
    if (!raw) return;
    raw->setBitsPerChannel(exr ? 16 : 8);
    raw->setWidth(width);
    raw->setHeight(height);
    raw->setPixelAspect(1.0f);
    const TsUtils::RawImageRegion region{-1, 0, 0, width, height};
    raw->setRegion(&region);
    raw->setTileWidth(width);
    raw->setTileHeight(height);
    raw->setTileParameter(0);
    if (channels.hasCamera) {
        // The multi-channel files take the raw settings' camera, the files of single elements
        // the EXR settings' one.
        raw->setCameraInfo(&channels.camera);
        if (auto* exrSettings =
                static_cast<TsUtils::ExrSettingsInterface2*>(writer.newInterface(2021102177))) {
            TsUtils::ExrCameraInfo info;
            info.valid = true;
            info.camera = channels.camera;
            exrSettings->setCameraInfo(&info);
        }
    }
    if (exr) {
        // What a compositor's metadata view shows of a render: its frame of the sequence and its
        // render seconds, the summary line's.
        std::string attributes;
        if (options.frame >= 0) attributes += "frame=" + std::to_string(options.frame) + ";";
        if (options.renderSeconds >= 0.0) {
            char seconds[48];
            std::snprintf(seconds, sizeof seconds, "renderTime=%.3f;", options.renderSeconds);
            attributes += seconds;
        }
        auto* exrSettings = static_cast<TsUtils::ExrSettingsInterface2*>(writer.newInterface(2021102177));
        if (exrSettings && !attributes.empty()) exrSettings->setExtraAttributes(attributes.c_str());
    }
    if (channels.describe) {
        channels.describe(*raw);
    } else if (oneFileOfChannels(extension) || oneExrFileOfChannels(extension, options)) {
        if (auto* data = dynamic_cast<OutputRegionData*>(channels.pixels.get())) {
            channels.fileChannels = makeMultiChannelRegion(*data);
            describeMultiChannelRegion(*channels.fileChannels, *raw);
        }
    }
}

// Moves the colour image from where the writer put it to its name, replacing what is there as
// the writers' own files replace it: a symbolic link to a file has that file replaced and stays
// a link, and the file replaced keeps its permission bits and owner (a private image stays
// private). A failure is logged; the result is then whether the file is still where the writer
// put it.
bool moveColourFile(const char* from, const char* to, std::string* failure = nullptr) {
    std::string target = to;
    struct stat replaced;
    if (kxos::findReplacedEntry(target, replaced) == kxos::ReplacedEntry::Found &&
        S_ISREG(replaced.st_mode)) {
        const int fd = ::open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            kxos::keepOwnerAndMode(fd, replaced.st_mode & 07777, replaced.st_uid, replaced.st_gid);
            ::close(fd);
        }
    } else {
        // Anything else is replaced by name, a link to something other than a file included.
        target = to;
    }
    if (std::rename(from, target.c_str()) == 0) return true;
    const int err = errno;
    ::logError("Failed to move file %s to %s: %s", from, to, std::strerror(err));
    const bool kept = TsUtils::getFileSize(from) >= 0;
    if (!kept) noteFailure(failure, std::strerror(err));
    return kept;
}

// ".png", "/d/.exr": the file part is the extension and its dot.
bool nameIsOnlyAnExtension(const char* path, const CharString& extension) {
    const char* slash = std::strrchr(path, '/');
    const char* file = slash ? slash + 1 : path;
    return std::strlen(file) == std::strlen(extension.c_str()) + 1;
}

// The channel write and the move of the colour image under the requested name.
bool writeChannels(const char* path, const CharString& extension, TsUtils::DefaultImageWriter& writer,
                   TsUtils::PixelBufferInterface* pixels, const ImageSaveOptions& options, bool async,
                   std::string* failure = nullptr) {
    int32_t flags = imageWriterFlags(extension.c_str(), options);
    // The one EXR file of all channels needs their region data; a writer given only a pixel
    // source writes one file per element.
    if ((flags & kFlagMultiChannelExr) && writer.routes.multiChannel == &TsUtils::SaveMultiChannelFile) {
        auto* raw = static_cast<TsUtils::RawImageSettingsInterface*>(writer.newInterface(2010081801));
        if (raw && raw->getRegionData())
            TsUtils::registerExrFileMaker();
        else
            flags &= ~kFlagMultiChannelExr;
    }
    if ((flags & kFlagMultiChannelExr) && !multiChannelExrAvailable(writer)) flags &= ~kFlagMultiChannelExr;
    if (oneFileOfChannels(extension.c_str())) TsUtils::registerTsimgFileMaker();
    // Files of their own per element: the colour image is written under a name of the save's
    // own and moved to the name the save reports.
    const bool perElement =
        !extension.empty() && !(flags & kFlagMultiChannelExr) && !oneFileOfChannels(extension.c_str());
    // Element files are named from what stands before the extension: of ".png" they would be
    // ".png.Z", of no format, and the colour image ".png." (which would then stay behind).
    if (perElement && options.multiChannel && nameIsOnlyAnExtension(path, extension)) {
        static const char kReason[] =
            "the file name is only an extension: the element files need a name before it, as in shot.png";
        logSaveRefused(path, kReason, async, options.frame);
        noteFailure(failure, kReason);
        return false;
    }
    // That name is a new file beside the target, named as the temporaries an interrupted job
    // removes and short enough for a target at the name limit, which the writer's doubled-dot
    // name for it is not.
    const CharString target = perElement ? savedImageFileName(path, options) : CharString();
    std::string colourFile;
    if (perElement) {
        const int fd = kxos::createTemporaryBeside(target.c_str(), std::string(".tmp.") + extension.c_str(),
                                                   false, colourFile);
        if (fd < 0) {
            const int err = errno;
            logSaveRefused(target.c_str(), std::strerror(err), async, options.frame);
            noteFailure(failure, std::strerror(err));
            return false;
        }
        ::close(fd);
        writer.options()->unnamedChannelFile = colourFile.c_str();
    }
    const ErrorCode error = writer.imageWriter()->writeImage(path, -1, pixels, flags, options.frame);
    if (error) {
        // Named as the file the writer made of the path (an EXR frame's "shot.0012.exr").
        const CharString written = savedImageFileName(path, options);
        const std::string words = wordsNaming(error, CharString(colourFile.c_str()), written);
        async ? logAsyncWriteFailure(written.c_str(), error, options.frame, words.c_str())
              : logWriteFailure(written.c_str(), error, options.frame, words.c_str());
        noteFailure(failure, error);
        // The failed save's colour image must not stay behind under a name nobody asked for.
        if (!colourFile.empty()) ::unlink(colourFile.c_str());
        return false;
    }
    if (colourFile.empty()) return true;
    // A writer that took no colour image left the empty file the name was taken with: that
    // must not replace the image under the name.
    if (TsUtils::getFileSize(colourFile.c_str()) <= 0) {
        ::unlink(colourFile.c_str());
        logSaveRefused(target.c_str(), "the colour image was not written", async, options.frame);
        return false;
    }
    return moveColourFile(colourFile.c_str(), target.c_str(), failure);
}

class PNGorJPGTask final : public AsyncTask {
public:
    PNGorJPGTask(const char* path, const IMGINFO& info, std::vector<uint32_t>&& pixels, bool jpeg,
                 int32_t frame)
        : m_path(path),
          m_info(info),
          m_pixels(std::move(pixels)),
          m_bytes(m_pixels.size() * 4),
          m_jpeg(jpeg),
          m_frame(frame) {
        pendingImageBytes() += int64_t(m_bytes);
    }
    void run() override {
        const ErrorCode error = writePicture(m_path.c_str(), m_info, m_pixels.data(), m_jpeg);
        if (error) logAsyncWriteFailure(m_path.c_str(), error, m_frame);
    }
    void finish() override {
        pendingImageBytes() -= int64_t(m_bytes);
        delete this;
    }

private:
    CharString m_path;
    IMGINFO m_info;
    std::vector<uint32_t> m_pixels;
    uint64_t m_bytes;
    bool m_jpeg;
    int32_t m_frame;
};

class EXRorMultiFileTask final : public AsyncTask {
public:
    EXRorMultiFileTask(const char* path, const ImageSaveOptions& options)
        : m_path(path), m_extension(TsUtils::getFileExtension(path)), m_options(options) {}

    RawOutputChannels& channels() { return m_channels; }
    bool floatData() const { return floatChannels(m_extension.c_str()); }

    void prepare(int32_t width, int32_t height) {
        prepareWriter(m_writer, m_channels, m_extension.c_str(), m_options, width, height);
        m_estimate = uint64_t(int64_t(width) * int64_t(height) * m_channels.bytesPerPixel);
        pendingImageBytes() += int64_t(m_estimate);
    }
    void run() override {
        writeChannels(m_path.c_str(), m_extension, m_writer, m_channels.pixels.get(), m_options, true);
    }
    void finish() override {
        pendingImageBytes() -= int64_t(m_estimate);
        delete this;
    }

private:
    CharString m_path;
    CharString m_extension;
    ImageSaveOptions m_options;
    TsUtils::DefaultImageWriter m_writer;
    uint64_t m_estimate = 0;
    RawOutputChannels m_channels;
};

}  // namespace

void setImageWriteRoutesForTesting(const TsUtils::ImageWriteRoutes* routes) { g_testRoutes = routes; }

std::atomic<int64_t>& pendingImageBytes() {
    static std::atomic<int64_t> bytes{0};
    return bytes;
}

std::atomic<int64_t>& failedImageSaves() { return g_failedSaves; }

int32_t takeFirstFailedSaveFrame() { return g_firstFailedFrame.exchange(kNoFailedSaveFrame); }

ImageSaveRoute chooseImageSaveRoute(const char* path, const ImageSaveOptions& options) {
    if (!path || !*path) return ImageSaveRoute::kNone;
    const CharString extension = TsUtils::getFileExtension(path);
    const SavedFormat* format = savedFormatOf(extension.c_str());
    if (!format) return ImageSaveRoute::kUnsupported;
    return options.multiChannel ? ImageSaveRoute::kChannels : format->route;
}

bool isSupportedImageFile(const char* path) {
    return path && *path && savedFormatOf(TsUtils::getFileExtension(path).c_str()) != nullptr;
}

const char* supportedImageExtensions() {
    static const std::string text = [] {
        std::string list;
        for (const SavedFormat& f : kSavedFormats)
            list += std::string(list.empty() ? "" : ", ") + f.extension;
        return list;
    }();
    return text.c_str();
}

int32_t imageWriterFlags(const char* extension, const ImageSaveOptions& options) {
    int32_t flags = 0;
    const bool exr = extensionIs(extension, "exr");
    if (options.multiChannel)
        flags |= kFlagMultiFile;
    else if (exr)
        flags |= kFlagMultiChannelExr;
    if (options.frame >= 0 && (options.multiChannel || exr)) flags |= kFlagFrameNumber;
    return flags;
}

CharString savedImageFileName(const char* path, const ImageSaveOptions& options) {
    if (!path) return CharString();
    const CharString extension = TsUtils::getFileExtension(path);
    const int32_t flags = imageWriterFlags(extension.c_str(), options);
    if (!(flags & kFlagFrameNumber)) return CharString(path);
    TsUtils::DefaultImageWriter writer;
    // Whole: the colour image is moved to this name, which in a deep folder a cut one misses.
    // The one file of all channels takes the frame into its name as the multi-channel route
    // does (no frame tags expanded); files per element as the writer names its main image.
    if (oneFileOfChannels(extension.c_str()) || (flags & kFlagMultiChannelExr))
        return CharString(
            std::string_view(TsUtils::frameFileName(path, writer.frameDigits, options.frame, true)));
    return CharString(std::string_view(writer.outputFileName(path, flags, options.frame)));
}

IMGINFO imageFileInfo(int32_t width, int32_t height) {
    IMGINFO info;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = 32;
    info.channels = 4;
    info.bytesPerPixel = 4;
    info.reserved = 0;
    return info;
}

ErrorCode SaveJPGFile(const char* path, const IMGINFO& info, const uint32_t* pixels) {
    // Written beside the target and renamed into place, so a failed write keeps the old file.
    return TsUtils::SaveJPEGPixelsFile("SaveJPGFile", path, info.width, info.height, pixels,
                                       info.reserved == 1, kJpegQuality);
}

CharString doubleDotFileName(const char* path, const char* extension) {
    if (!path || !extension) return CharString();
    const size_t length = std::strlen(path), extensionLength = std::strlen(extension);
    if (length < extensionLength || length - extensionLength < 2) return CharString();
    const size_t dot = length - extensionLength;  // just after the extension's dot
    std::string name(path, dot);
    name += '.';
    name += path + dot;
    return CharString(name.c_str());
}

bool moveDoubleDotFile(const char* path, const char* extension) {
    const CharString doubled = doubleDotFileName(path, extension);
    return doubled.empty() || moveColourFile(doubled.c_str(), path);
}

bool saveImage(ImageSaveSource& source, const char* path, const ImageSaveOptions& options,
               std::string* failure) {
    noteFailure(failure, "");
    const ImageSaveRoute route = chooseImageSaveRoute(path, options);
    if (route == ImageSaveRoute::kNone) return false;
    if (route == ImageSaveRoute::kUnsupported) {
        logUnsupported(path, false, options.frame, failure);
        return false;
    }
    if (route == ImageSaveRoute::kChannels) {
        const CharString extension = TsUtils::getFileExtension(path);
        RawOutputChannels channels;
        if (!source.saveRawOutputElements(channels, options.multiChannel,
                                          !floatChannels(extension.c_str())) ||
            !channels.pixels) {
            logSaveRefused(path, "error reading buffers", false, options.frame);
            return false;
        }
        TsUtils::DefaultImageWriter writer;
        prepareWriter(writer, channels, extension.c_str(), options, source.renderWidth(),
                      source.renderHeight());
        return writeChannels(path, extension, writer, channels.pixels.get(), options, false, failure);
    }
    const int32_t width = source.outputWidth(), height = source.outputHeight();
    std::vector<uint32_t> pixels(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
    if (width <= 0 || height <= 0 || !source.grabFrame(pixels.data(), options.keepAlpha)) {
        logSaveRefused(path, "error reading the image", false, options.frame);
        return false;
    }
    const ErrorCode error =
        writePicture(path, imageFileInfo(width, height), pixels.data(), route == ImageSaveRoute::kJPEG);
    if (error) {
        logWriteFailure(path, error, options.frame);
        noteFailure(failure, error);
        return false;
    }
    return true;
}

void saveImageAsync(ImageSaveSource& source, AsyncTaskManager& tasks, const char* path,
                    const ImageSaveOptions& options) {
    if (pendingImageBytes().load() > kPendingImageBytesLimit) {
        saveImage(source, path, options);
        return;
    }
    const ImageSaveRoute route = chooseImageSaveRoute(path, options);
    if (route == ImageSaveRoute::kNone) return;
    if (route == ImageSaveRoute::kUnsupported) {
        logUnsupported(path, true, options.frame);
        return;
    }
    if (route == ImageSaveRoute::kChannels) {
        auto* task = new EXRorMultiFileTask(path, options);
        if (!source.saveRawOutputElements(task->channels(), options.multiChannel, !task->floatData()) ||
            !task->channels().pixels) {
            logSaveRefused(path, "error reading buffers", true, options.frame);
            delete task;
            return;
        }
        task->prepare(source.renderWidth(), source.renderHeight());
        tasks.addTask(task, nullptr);
        return;
    }
    const int32_t width = source.outputWidth(), height = source.outputHeight();
    std::vector<uint32_t> pixels(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
    if (width <= 0 || height <= 0 || !source.grabFrame(pixels.data(), options.keepAlpha)) {
        logSaveRefused(path, "error reading the image", true, options.frame);
        return;
    }
    tasks.addTask(new PNGorJPGTask(path, imageFileInfo(width, height), std::move(pixels),
                                   route == ImageSaveRoute::kJPEG, options.frame),
                  nullptr);
}

}  // namespace nebx
