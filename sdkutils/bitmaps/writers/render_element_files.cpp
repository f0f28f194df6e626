/*
 * Walks the channels of a pixel source and hands each one that the flags do not exclude to
 * SaveImageFile_pb, under a name built by renderElementFileName. The alpha index, the format and
 * the cryptomatte layers are worked out once before the loop and shared by its saves. A selected
 * channel bypasses the loop and the naming, and goes out under the given file name.
 * makeRenderElementFileName wraps the same naming for callers with a fixed buffer.
 */
#include "sdkutils/bitmaps/writers/render_element_files.h"

#include <cstring>
#include <string>

#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/bitmaps/exr/cryptomatte_layers.h"
#include "sdkutils/bitmaps/pixel_buffer_interface.h"
#include "sdkutils/bitmaps/writers/default_image_writer.h"
#include "sdkutils/bitmaps/writers/format_savers.h"
#include "sdkutils/bitmaps/writers/image_writer_options.h"

namespace TsUtils {

namespace {

// One of these bits on a channel is enough to leave it out of the loop.
constexpr int32_t kChannelSkipFlags = 0x2 | 0x20 | 0x200;
constexpr int32_t kChannelFloatFlag = 0x40;

bool isMainImage(int32_t id) { return id == kChannelColor || id == kChannelColorOld; }
bool isAlpha(int32_t id) { return id == kChannelAlpha || id == kChannelAlphaOld; }

// Letters and digits kept, every other character '_'.
std::string makeSafeName(const char* name) {
    // The length is kept, byte for byte, so a UTF-8 letter of two bytes becomes "__". A null name
    // gives an empty string.
    std::string safe(name ? name : "");
    for (char& c : safe)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
    return safe;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would find a match at each
// step.
void replaceEvery(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

// The order matters: frame forms in the template are expanded first, then the element goes in,
// then the frame number is appended. A template whose frame form was expanded gets no second
// number, so "shot_#.png" at frame 12 ends as "shot_0012.png".
std::string renderElementFileName(const char* fileName, const ChannelInfo& channel, char separator,
                                  bool wantFrame, int32_t frame, int32_t frameDigits, bool elementFolders,
                                  bool nameMainImage, bool* holdsFolder) {
    const bool main = isMainImage(channel.channelId);
    const char* templ = fileName ? fileName : "";
    std::string text(templ);
    // A still (frame -1) keeps a frame form of its name as written, as its colour image does.
    CharString expanded = frame >= 0 ? expandFrameNumber(templ, frame) : CharString(templ);
    // A folder that is there as written keeps a '%' of its name ("100%d"): only the file name
    // takes the frame then.
    const size_t cut = text.find_last_of("/\\");
    // A cut of 0 is a file directly under the root, where the folder part would be empty.
    if (!(expanded == templ) && cut != std::string::npos && cut > 0) {
        const std::string folderName = text.substr(0, cut);
        const CharString expandedFolder = expandFrameNumber(folderName.c_str(), frame);
        // The folder keeps its written name only if that one exists and the expanded one does not;
        // when both exist, the expanded one is used. With "100%d" on disk, "100%d/shot_%03d.png"
        // at frame 12 becomes "100%d/shot_012.png".
        if (!(expandedFolder == folderName.c_str()) && isDirectory(folderName.c_str()) &&
            !isDirectory(expandedFolder.c_str()))
            expanded = CharString(std::string_view(
                folderName + std::string(expandFrameNumber(text.c_str() + cut, frame).c_str())));
    }
    // If only the folder held a frame form and was restored above, expanded equals the template
    // again, and the number is still appended at the end.
    if (!(expanded == templ)) {
        wantFrame = false;
        text = normalizePath(expanded.c_str()).c_str();
    }
    bool folder = false;
    if (text.find("<reName>") != std::string::npos) {
        if (!main) {
            replaceEvery(text, "<reName>", makeSafeName(channel.name));
        } else if (!nameMainImage) {
            // The mark goes together with its dot first, so "shot.<reName>.exr" becomes "shot.exr"
            // and not "shot..exr"; the second pass takes marks without a dot. A mark that was a
            // whole folder leaves "out//a.png", hence the path is normalized again.
            replaceEvery(text, ".<reName>", "");
            replaceEvery(text, "<reName>", "");
            text = normalizePath(text.c_str()).c_str();
        } else {
            replaceEvery(text, "<reName>", "rgba");
        }
        // The mark may have stood in the folder part, so a folder is reported without checking
        // where it was.
        folder = true;
    } else if (!(main && (!elementFolders || !nameMainImage))) {
        // The main image gets here only with both elementFolders and nameMainImage set; otherwise
        // it keeps the template's name.
        const std::string element = main ? "rgba" : makeSafeName(channel.name);
        const std::string suffix = separator ? std::string(1, separator) + element : element;
        std::string named(text.size() + suffix.size() + 2, '\0');
        insertBeforeExtension(text.c_str(), suffix.c_str(), named.data(), int(named.size()), false);
        // Going through c_str() drops the zero padding of the buffer, which would otherwise count
        // as part of the name.
        text = named.c_str();
        if (elementFolders) {
            folder = true;
            const size_t last = text.find_last_of("/\\");
            if (last != std::string::npos && last > 0) {
                // The folder goes through the same safe name as the file: an element name
                // from a scene must not reach outside the output folder ("/", "..").
                const std::string folderName = main ? "rgba" : makeSafeName(channel.name);
                // The separator at last is used twice, once on each side of the new folder:
                // "dir/shot.Z.png" gives "dir/" + "Z" + "/shot.Z.png". A name without a separator
                // gets no folder.
                text = text.substr(0, last + 1) + folderName + text.substr(last);
            }
        }
    }
    if (holdsFolder) *holdsFolder = folder;
    return wantFrame ? frameFileName(text.c_str(), frameDigits, frame, true) : text;
}

bool makeRenderElementFileName(const char* fileName, const ChannelInfo& channel, char separator,
                               bool wantFrame, int32_t frame, int32_t frameDigits, char* buffer, int32_t size,
                               bool elementFolders, bool nameMainImage) {
    if (!buffer || size <= 0) return false;
    bool folder = false;
    const std::string name = renderElementFileName(fileName, channel, separator, wantFrame, frame,
                                                   frameDigits, elementFolders, nameMainImage, &folder);
    boundedStrCopy(buffer, name.c_str(), size);
    return folder;
}

ErrorCode SaveRenderElementFiles(const char* fileName, PixelBufferInterface* source, int32_t formatIndex,
                                 int32_t frame, char separator, int32_t frameDigits, bool elementFolders,
                                 int32_t flags, bool nameMainImage, float pixelAspect) {
    if (!source) {
        ErrorCode none;
        makeImageIOError(none, kImgInternalError);
        return none;
    }
    const int32_t count = source->getNumChannels();
    // Stays -1 when 0x8 is set or no alpha channel exists; otherwise the first one in source order
    // goes along with each save.
    int32_t alpha = -1;
    if (!(flags & 0x8))
        for (int32_t i = 0; i < count && alpha < 0; ++i) {
            ChannelInfo info;
            if (source->getChannelInfo(i, &info) && isAlpha(info.channelId)) alpha = i;
        }
    char format[20];
    // An error here ends the call before a file is written or a folder created.
    ErrorCode result = getWriterFormatName(formatIndex, fileName, format, sizeof format);
    if (result.isError()) return result;

    const ImageWriterOptionsInterface* options = getWriterOptions(source);
    CryptomatteLayerList layerList;
    CryptomatteLayerList* layers = nullptr;
    if (std::strcmp(format, "exr") == 0) {
        if (options && !options->exrExtraAttributes.empty()) {
            (void)collectCryptomatteLayers(options->exrExtraAttributes, layerList);
            // Set even if the text yielded no layers, since the collector's result is dropped. The
            // pointer stays null for other formats and for empty text.
            layers = &layerList;
        }
    }

    const int32_t selected = source->getSelectedChannel();
    // Channel flags, frame and separator play no part on this path.
    if (selected >= 0) {
        ChannelInfo info;
        const char* name = source->getChannelInfo(selected, &info) ? info.name : nullptr;
        return SaveImageFile_pb(fileName, source, selected, alpha, formatIndex, flags, pixelAspect, layers,
                                name);
    }
    const bool wantFrame = (flags & kWriteFrameNumber) && !(flags & 0x4000) && frame >= 0;
    const char* unnamedFile =
        options && !options->unnamedChannelFile.empty() ? options->unnamedChannelFile.c_str() : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        ChannelInfo info;
        if (!source->getChannelInfo(i, &info)) continue;
        const int32_t channelFlags = source->getChannelFlags(i);
        if (channelFlags & kChannelSkipFlags) continue;
        if ((flags & 0x2) && isAlpha(info.channelId)) continue;
        if ((flags & 0x20) && info.channelId == kChannelColor) continue;
        // The float bit is added to a copy, so it does not carry over to the next channel.
        const int32_t passed = flags | ((channelFlags & kChannelFloatFlag) ? kSaveFloatChannels : 0);
        // Whole: a cut name would put the element somewhere else in a deep output folder.
        std::string name;
        bool folder = false;
        // This name is taken as it stands: no element, no frame number, and no folder is created
        // for it.
        if (unnamedFile && (!info.name || !*info.name))
            name = unnamedFile;
        else
            name = renderElementFileName(fileName, info, separator, wantFrame, frame, frameDigits,
                                         elementFolders, nameMainImage, &folder);
        if (folder) {
            const CharString directory = getFileDirectory(name.c_str());
            // A failure to create the folder is not reported here; the save below decides the
            // element's result.
            if (!directory.empty()) (void)createPath(directory.c_str());
        }
        // Every element is tried; the first failure is the result, so that no failed
        // element hides behind a later one that worked.
        ErrorCode saved = SaveImageFile_pb(name.c_str(), source, i, alpha, formatIndex, passed, pixelAspect,
                                           layers, info.name);
        if (saved.isError() && result.isOk()) result = std::move(saved);
    }
    return result;
}

}  // namespace TsUtils
