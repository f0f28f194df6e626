// The multi-channel route: which file operations are called, with which settings, in which
// order, and how their failures are reported. The file formats belong to the files.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "sdkutils/base/files.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/bitmaps/writers/default_image_writer.h"
#include "sdkutils/bitmaps/writers/format_savers.h"
#include "sdkutils/bitmaps/writers/image_output_file.h"
#include "sdkutils/bitmaps/writers/multi_channel_file.h"

namespace TsUtils {

RIFileBase::~RIFileBase() = default;

namespace {

// Every access to g_makers below takes this lock, so a save that starts while the makers are being
// replaced sees either the old set or the new one, not a mixture.
std::mutex g_makersLock;
// A maker that is null here makes its saver answer kImgUnsupported.
MultiChannelFileMakers g_makers;

// The refusal both savers give before any file is touched: no maker installed for the format, or
// no writer.
ErrorCode unsupported(const char* location) {
    return makeError(location, kImgUnsupported, "%s", imgErrorCodeText(kImgUnsupported));
}

// A failure below that has a code of its own (the system's errno when the file could not be
// written, a full disk) rather than a step's negative one.
bool hasOwnCode(const ErrorCode& error) {
    // Walks from the outermost record down through the causes, and one positive code at any depth
    // is enough. A lone -1 gives false; a -3 caused by a 28 gives true.
    for (const ErrorRecord* r = error.first(); r; r = r->cause)
        if (r->code > 0) return true;
    return false;
}

// The step's failure, at the saver's location, in front of its cause: a file that could not
// be written says why, as a write error, as the other formats' savers do.
ErrorCode stepError(ErrorCode& cause, const char* location, int32_t code, const char* message) {
    // With an OK cause there is nothing to wrap, and the step's record stands alone.
    if (cause.isOk()) return makeError(location, code, "%s", message);
    // The step's own code survives only when no record below has a positive one. A tile step
    // failing with -1 underneath is reported as -3; with errno 28 underneath it is reported as
    // kImgWriteError, and the cause stays attached in both cases.
    return wrapError(cause, location, hasOwnCode(cause) ? kImgWriteError : code, "%s", message);
}
// For steps that fail in the saver itself, where there is no lower error to attach.
ErrorCode stepError(const char* location, int32_t code, const char* message) {
    return makeError(location, code, "%s", message);
}

// The file is made under a temporary name beside the final one (see ImageOutputFile): a
// failing step leaves nothing behind, and an older file keeps its content.
ErrorCode createFile(RIFileBase& file, ImageOutputFile& out, const char* location, const char* fileName) {
    ErrorCode error;
    // The file object is asked to create only after the temporary name exists. Both failures share
    // the wrap below, which keeps -3 even over a system errno; stepError would turn that into
    // kImgWriteError.
    if (out.create(error, location, fileName)) error = file.Create(out.temporaryName(), nullptr);
    if (error.isError())
        return wrapError(error, location, -3, "Error creating image file \"%s\".", fileName ? fileName : "");
    return ErrorCode();
}

// Closing writes the file's last parts (its tag table): only a file that closed is renamed
// into place.
ErrorCode closeFile(RIFileBase& file, ImageOutputFile& out, const char* location, const char* fileName) {
    // Close has to come before commit, since the tag table must be in the temporary file before
    // that file takes the final name. An early return here skips the commit, so the final name is
    // not touched.
    ErrorCode closed = file.Close();
    if (closed.isError())
        return wrapError(closed, location, kImgWriteError, "Error closing image file \"%s\".",
                         fileName ? fileName : "");
    // The commit can fail too, and its error is then the result of the whole save.
    return out.commit(location);
}

// The colour corrections go in before the file is created; the header follows it.
ErrorCode createWithHeader(RIFileBase& file, ImageOutputFile& out, RawImageSettingsInterface& raw,
                           bool applyColorCorrections, const char* location, const char* fileName) {
    // The result is dropped on purpose: a file that refuses the corrections is still written, and
    // the save can succeed.
    if (applyColorCorrections)
        (void)file.setColorCorrections(1, raw.getColorCorrectionSize(), raw.getColorCorrectionData());
    if (ErrorCode refused = createFile(file, out, location, fileName); refused.isError()) return refused;
    // WriteHeader needs the created file, so a failed creation has already returned above.
    if (ErrorCode failed = file.WriteHeader(raw.getBitsPerChannel()); failed.isError())
        return stepError(failed, location, -3, "Error writing header.");
    return ErrorCode();
}

// The tile layout, the channel list and the camera, in that order.
ErrorCode writeTilesChannelsCamera(RIFileBase& file, RawImageSettingsInterface& raw, const char* location) {
    // The location is passed in so that the record names the saver and not this helper. Callers
    // return the error as it is; wrapping it again would add a second record for the same step.
    if (ErrorCode failed = file.WTTileInfo(raw.getTileWidth(), raw.getTileHeight(), raw.getTileParameter());
        failed.isError())
        return stepError(failed, location, -3, "Error writing tile info.");
    // The codes step down from -3 to -5 across these three calls, so a caller can tell which part
    // failed as long as stepError does not replace the code with kImgWriteError.
    if (ErrorCode failed = file.WTChannelInfo(*raw.getChannels()); failed.isError())
        return stepError(failed, location, -4, "Error writing channel list.");
    if (ErrorCode failed = file.WTCameraInfo(*raw.getCameraInfo()); failed.isError())
        return stepError(failed, location, -5, "Error writing camera information.");
    return ErrorCode();
}

// The renderer's information, where there is any; a file that fails it is closed unfinished.
ErrorCode writeRendererInfo(RIFileBase& file, ZelkInfoInterface* info, const char* location) {
    // Having no renderer information is no failure; the step is skipped and the save goes on.
    if (!info) return ErrorCode();
    RendererInfoMap map;
    makeRendererInfoMap(map);
    info->getInfo(map);
    // Close is called here without a commit, so the temporary file is not renamed. Its result is
    // dropped to keep the WTZelkInfo error as the reported one.
    if (ErrorCode failed = file.WTZelkInfo(map); failed.isError()) {
        (void)file.Close();
        return stepError(failed, location, -6, "Error writing Zelk information.");
    }
    return ErrorCode();
}

// Null when the writer has no such interface, which both savers take as having no layers to write.
// The cast relies on the ID and the type belonging together.
FrameBufferLayersInterface* layersOf(DefaultImageWriter* writer) {
    return static_cast<FrameBufferLayersInterface*>(writer->newInterface(kFrameBufferLayersID));
}

}  // namespace

void setMultiChannelFileMakers(const MultiChannelFileMakers& makers) {
    std::lock_guard<std::mutex> lock(g_makersLock);
    g_makers = makers;
}

// Returns a copy, so a save keeps the makers it began with even if another thread installs others
// meanwhile.
MultiChannelFileMakers multiChannelFileMakers() {
    std::lock_guard<std::mutex> lock(g_makersLock);
    return g_makers;
}

// The callback edits the makers in place with the lock held. std::mutex is not recursive, so the
// callback must not call the getter, the setter or one of the savers, which would lock it again.
void changeMultiChannelFileMakers(void (*change)(MultiChannelFileMakers& makers)) {
    std::lock_guard<std::mutex> lock(g_makersLock);
    change(g_makers);
}

// Chooses the saver by the format that findWriterFormat reports for the name. The pixel buffer is
// ignored, because both savers take their region data from the writer's interfaces. The EXR saver
// receives all the flags; the TSIMG saver receives only the colour correction bit, as a bool.
ErrorCode SaveMultiChannelFile(const char* fileName, DefaultImageWriter* writer, PixelBufferInterface*,
                               int32_t frame, int32_t frameDigits, ZelkInfoInterface* info, int32_t flags) {
    char format[20];
    if (findWriterFormat(fileName, format, sizeof format) < 0 || !writer) {
        ErrorCode result;
        makeImageIOError(result, kImgUnsupported);
        return result;
    }
    // Whole: a cut name would write the file somewhere else in a deep folder.
    const std::string name =
        flags & kWriteFrameNumber ? frameFileName(fileName, frameDigits, frame, true) : std::string(fileName);
    if (std::strcmp(format, "tsimg") == 0)
        return SaveTSIMGFile(name.c_str(), writer, info, (flags & kWriteColorCorrections) != 0);
    if (std::strcmp(format, "exr") == 0) return SaveEXRFile(name.c_str(), writer, info, flags);
    // A format that is known but is neither of the two gets the same code as an unknown one.
    ErrorCode result;
    makeImageIOError(result, kImgUnsupported);
    return result;
}

// Writes the describing parts first, then the region, then the layers' colour corrections and the
// renderer's information, and finally closes and renames. Each early return leaves before the
// commit, so the final name is untouched.
ErrorCode SaveTSIMGFile(const char* fileName, DefaultImageWriter* writer, ZelkInfoInterface* info,
                        bool applyColorCorrections) {
    static const char* const kLocation = "SaveTSIMGFile";
    const MultiChannelFileMakers makers = multiChannelFileMakers();
    if (!makers.newTsimgFile || !writer) return unsupported(kLocation);
    // The saver owns the file object, and every return below frees it.
    std::unique_ptr<TsimgMultiChannelFile> file(makers.newTsimgFile());
    if (!file) return makeError(kLocation, kImgNoMemory, "%s", imgErrorCodeText(kImgNoMemory));
    auto* raw = static_cast<RawImageSettingsInterface*>(writer->newInterface(2010081801));
    auto* exr = static_cast<ExrSettingsInterface2*>(writer->newInterface(2021102177));

    ImageOutputFile out;
    if (ErrorCode refused = createWithHeader(*file, out, *raw, applyColorCorrections, kLocation, fileName);
        refused.isError())
        return refused;
    if (ErrorCode failed = file->WTResolution(raw->getWidth(), raw->getHeight(), raw->getPixelAspect());
        failed.isError())
        return stepError(failed, kLocation, -3, "Error writing resolution.");
    if (ErrorCode failed = file->WTRenderRegion(*raw->getRegion()); failed.isError())
        return stepError(failed, kLocation, -3, "Error writing render region info.");
    if (ErrorCode refused = writeTilesChannelsCamera(*file, *raw, kLocation); refused.isError())
        return refused;
    if (ErrorCode failed = file->WTSceneInfo(*raw->getSceneInfo()); failed.isError())
        return stepError(failed, kLocation, -3, "Error writing scene info.");
    // Kept in a local so that the text behind ptr() lives until the call that reads it has
    // returned.
    const CharString extra = exr->getExtraAttributes();
    if (ErrorCode failed = file->WTExtraAttributes(extra.ptr()); failed.isError())
        return stepError(failed, kLocation, -3, "Error writing extra attributes.");
    // Region data is optional here: without it the file is still closed and committed. The EXR
    // saver treats the same case as an error.
    if (TsRegionData* data = raw->getRegionData())
        if (ErrorCode failed = file->WTRegionMT(data, -1, applyColorCorrections ? 1 : 0, 0, nullptr);
            failed.isError())
            return stepError(failed, kLocation, -4, "Error writing render region to raw image file.");
    // Nothing in this block can fail the save. If the stream does not open, the layers report an
    // error or the file refuses the bytes, the file simply goes on without them. The buffer is
    // handed over before the stream is closed.
    if (FrameBufferLayersInterface* layers = layersOf(writer)) {
        PVariableBufStream stream(1024, 0);
        if (stream.Open().isOk()) {
            ErrorCode error;
            layers->writeColorCorrections(error, &stream);
            if (error.isOk())
                (void)file->WTColorCorrectionsVFB2(stream.GetBuffer(),
                                                   static_cast<int32_t>(stream.GetSize()));
            (void)stream.Close();
        }
    }
    if (ErrorCode refused = writeRendererInfo(*file, info, kLocation); refused.isError()) return refused;
    return closeFile(*file, out, kLocation, fileName);
}

// Follows the TSIMG order up to the extra attributes, then adds the typed attributes and the
// layers' JSON. The renderer's information comes before the pixels here, not after them.
ErrorCode SaveEXRFile(const char* fileName, DefaultImageWriter* writer, ZelkInfoInterface* info,
                      int32_t flags) {
    static const char* const kLocation = "SaveEXRFile";
    const MultiChannelFileMakers makers = multiChannelFileMakers();
    if (!makers.newExrFile || !writer) return unsupported(kLocation);
    auto* raw = static_cast<RawImageSettingsInterface*>(writer->newInterface(2010081801));
    auto* exr = static_cast<ExrSettingsInterface2*>(writer->newInterface(2021102177));
    // The tiled setting is read this early because the maker needs it to build the object. It is
    // passed as a number, not a bool, since values above 1 have a meaning of their own.
    std::unique_ptr<ExrMultiChannelFile> file(makers.newExrFile(exr->getTiled()));
    if (!file) return makeError(kLocation, kImgNoMemory, "%s", imgErrorCodeText(kImgNoMemory));
    const bool applyColorCorrections = (flags & kWriteColorCorrections) != 0;

    ImageOutputFile out;
    if (ErrorCode refused = createWithHeader(*file, out, *raw, applyColorCorrections, kLocation, fileName);
        refused.isError())
        return refused;
    // A setting of 0 makes no call, and the file keeps its own default. Otherwise the translated
    // value is raised by one: setting 11 translates to 3 and is passed as 4.
    if (const int32_t compression = exr->getCompression())
        file->setCompression(exrCompressionOf(compression) + 1);
    if (ErrorCode failed = file->WTResolution(raw->getWidth(), raw->getHeight(), raw->getPixelAspect());
        failed.isError())
        return stepError(failed, kLocation, -3, "Error writing resolution.");
    const RawImageRegion& region = *raw->getRegion();
    if (ErrorCode failed = file->WTRenderRegion(region); failed.isError())
        return stepError(failed, kLocation, -3, "Error writing render region info.");
    // Mode 2 needs both a region that is the whole image and no kSaveLimitToRegion. Either a
    // partial region or that flag alone gives mode 0.
    file->setDataWindowMode(((flags & kSaveLimitToRegion) || !region.wholeImage) ? 0 : 2);
    if (ErrorCode refused = writeTilesChannelsCamera(*file, *raw, kLocation); refused.isError())
        return refused;
    (void)file->WTSceneInfo(*raw->getSceneInfo());
    const CharString extra = exr->getExtraAttributes();
    if (ErrorCode failed = file->WTExtraAttributes(extra.ptr()); failed.isError())
        return stepError(failed, kLocation, -3, "Error writing extra attributes.");
    {
        // The attribute list is handed over to this block, which frees it at its end. A null list
        // fails the save, unlike missing layers or renderer information.
        std::unique_ptr<RIAttributeList> attributes(exr->getAttributes());
        if (!attributes) return stepError(kLocation, -3, "Error writing RI extra attributes.");
        if (ErrorCode failed = file->WTTypedAttributes(*attributes); failed.isError())
            return stepError(failed, kLocation, -3, "Error writing RI extra attributes.");
    }
    // Two failures are treated differently: if the layers cannot produce their JSON the step is
    // skipped, but if the file refuses the JSON the save fails.
    if (FrameBufferLayersInterface* layers = layersOf(writer)) {
        ErrorCode error;
        CharString json;
        layers->getLayersJson(error, json);
        if (error.isOk())
            if (ErrorCode failed = file->setLayersInfo(json.c_str()); failed.isError())
                return stepError(failed, kLocation, -3, "Error writing VFB2 layers info");
    }
    if (ErrorCode refused = writeRendererInfo(*file, info, kLocation); refused.isError()) return refused;
    // The EXR file is written with its pixels: without region data there would be no file.
    TsRegionData* data = raw->getRegionData();
    // By now the other steps have run, but without a commit none of it reaches the final name.
    if (!data) return stepError(kLocation, -4, "Error writing render region to raw image file.");
    if (ErrorCode failed = file->WTRegion(data, -1, applyColorCorrections ? 1 : 0, 0, nullptr);
        failed.isError())
        return stepError(failed, kLocation, -4, "Error writing render region to raw image file.");
    return closeFile(*file, out, kLocation, fileName);
}

}  // namespace TsUtils
