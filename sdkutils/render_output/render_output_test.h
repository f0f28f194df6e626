// Helpers of the render output tests: regions with known pixels, a parse callback that
// records what a file delivers, and byte access to files.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sdkutils/base/mem_streams.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/bitmaps/writers/multi_channel_file.h"
#include "sdkutils/render_output/mbv_table.h"
#include "sdkutils/render_output/region_data.h"
#include "sdkutils/render_output/ri_file_interface.h"
#include "sdkutils/render_output/tsimg_conversion.h"

namespace kxtest {

using TsUtils::MBVTable;
using TsUtils::RegionRect;
using TsUtils::TsRegionData;

// One row of makeRegion's list; its position there becomes the channel index. The name pointer is
// passed on to setChannel as it is.
struct ChannelSpec {
    int32_t type;
    int32_t alias;
    const char* name;
    int32_t flags;
};

// Creates the file (at path, or on stream) and writes its 32-bit header and, when width is given,
// its resolution.
inline ::testing::AssertionResult startFile(TsUtils::RIFileBase& file, const char* path,
                                            TsUtils::PStream* stream, int32_t width = -1, int32_t height = 0,
                                            float pixelAspect = 1.0f) {
    if (file.Create(path, stream).isError()) return ::testing::AssertionFailure() << "Create";
    if (file.WriteHeader(32).isError()) return ::testing::AssertionFailure() << "WriteHeader";
    // The default width of -1 leaves the resolution out, while a width of 0 still writes it.
    if (width >= 0 && file.WTResolution(width, height, pixelAspect).isError())
        return ::testing::AssertionFailure() << "WTResolution";
    return ::testing::AssertionSuccess();
}

// The right and bottom edges are exclusive: rectOf(8, 4, 24, 20) is 16 x 16. Width and height are
// filled in as well, so they agree with the corners.
inline RegionRect rectOf(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    RegionRect r;
    r.x0 = x0;
    r.y0 = y0;
    r.x1 = x1;
    r.y1 = y1;
    r.width = x1 - x0;
    r.height = y1 - y0;
    return r;
}

// A value of element component k of pixel p of channel c: distinct, and inside 0..1 for
// channels that are not integers.
inline float patternValue(int32_t c, int64_t p, int32_t k) {
    // Channel 1, pixel 2, component 1 gives (14 + 3 + 11) / 97 = 28 / 97. For a fixed channel and
    // component, 97 successive pixels differ and then the values repeat; the largest is 96 / 97.
    return float((p * 7 + k * 3 + c * 11) % 97) / 97.0f;
}

// The channel's storage filled with patternValue, integers with p * 5 + c.
inline void fillChannel(TsRegionData& region, int32_t c) {
    const TsUtils::RegionChannel* ch = region.channel(c);
    // A missing channel or one without storage is passed over silently, so a test that needs the
    // data has to make sure that storage exists.
    if (!ch || !ch->storage) return;
    const int64_t pixels = int64_t(region.width()) * region.height();
    const int32_t size = ch->storage->elementSize();
    for (int64_t p = 0; p < pixels; ++p) {
        uint8_t* e = ch->storage->element(int32_t(p));
        if (ch->type == TsUtils::kRegionInt) {
            // Pixel 3 of channel 2 gets 3 * 5 + 2 = 17. Whole numbers let a test compare integer
            // channels exactly.
            const int32_t v = int32_t(p * 5 + c);
            std::memcpy(e, &v, 4);
            continue;
        }
        // Every type but the integer one is filled as a row of floats, so an element of 12 bytes
        // gets components 0 to 2.
        for (int32_t k = 0; k < size / 4; ++k) {
            const float v = patternValue(c, p, k);
            std::memcpy(e + 4 * k, &v, 4);
        }
    }
}

// A region at (x0, y0) of w x h pixels with the channels made as the renderer core makes
// them, each filled with its pattern.
inline std::unique_ptr<TsRegionData> makeRegion(int32_t w, int32_t h, const std::vector<ChannelSpec>& specs,
                                                int32_t x0 = 0, int32_t y0 = 0) {
    auto region = std::make_unique<TsRegionData>();
    region->setRegion(rectOf(x0, y0, x0 + w, y0 + h));
    region->setNumChannels(int32_t(specs.size()));
    for (size_t i = 0; i < specs.size(); ++i)
        region->setChannel(int32_t(i), specs[i].type, specs[i].alias, specs[i].name, specs[i].flags);
    // All channels are described before the first is allocated, and all are allocated before any
    // is filled, because fillChannel does nothing without storage.
    for (size_t i = 0; i < specs.size(); ++i) region->allocChannelStorage(int32_t(i));
    for (size_t i = 0; i < specs.size(); ++i) fillChannel(*region, int32_t(i));
    return region;
}

// A copy of the elements for byte comparison. An empty result means that the channel or its
// storage is missing, or that the region has no pixels.
inline std::vector<uint8_t> channelBytes(const TsRegionData& region, int32_t c) {
    const TsUtils::RegionChannel* ch = region.channel(c);
    if (!ch || !ch->storage) return {};
    const int32_t n = region.width() * region.height();
    std::vector<uint8_t> bytes(size_t(n) * size_t(ch->storage->elementSize()));
    ch->storage->copyOut(bytes.data(), n);
    return bytes;
}

// Everything a parse delivers: calls in order and channel data assembled per channel index.
class RecordingCallback : public TsUtils::RIFileCallback {
public:
    // One setImageData call. The bytes are a copy because the table handed over is destroyed after
    // the call.
    struct Data {
        int32_t x, y, width, height, flags, value;
        std::vector<uint8_t> bytes;
    };
    int32_t parseTag(const TsUtils::RITagHeader& h) override {
        std::lock_guard<std::mutex> hold(lock);
        // Recorded before the decision, so the tag that stops the parse is the last entry of the
        // list.
        tags.push_back(h.id);
        return stopAt == h.id ? 0 : 1;
    }
    bool setResolution(int32_t w, int32_t h, float aspect) override {
        width = w;
        height = h;
        pixelAspect = aspect;
        calls.push_back("resolution");
        return true;
    }
    bool setNumChannels(int32_t n) override {
        channelCount = n;
        // Resets all four lists to the new length, dropping earlier descriptions; a negative count
        // gives empty lists, though channelCount keeps the number as it came.
        names.assign(size_t(n > 0 ? n : 0), "");
        types.assign(names.size(), 0);
        aliases.assign(names.size(), 0);
        flags.assign(names.size(), 0);
        calls.push_back("channels");
        return true;
    }
    bool setChannel(int32_t i, int32_t type, int32_t alias, const char* name, int32_t f) override {
        // An index outside the announced count is accepted but not recorded, so setNumChannels has
        // to come first for a description to be kept.
        if (i >= 0 && size_t(i) < names.size()) {
            names[size_t(i)] = name;
            types[size_t(i)] = type;
            aliases[size_t(i)] = alias;
            flags[size_t(i)] = f;
        }
        return true;
    }
    bool setImageData(MBVTable* table, int32_t count, int32_t channel, int32_t x, int32_t y, int32_t w,
                      int32_t h, int32_t f, int32_t value) override {
        Data d{x, y, w, h, f, value, std::vector<uint8_t>(size_t(count) * size_t(table->elementSize()))};
        // The elements are copied before the lock is taken, so calls from several threads wait for
        // one another only while appending.
        table->copyOut(d.bytes.data(), count);
        std::lock_guard<std::mutex> hold(lock);
        data[channel].push_back(std::move(d));
        // The rectangle is recorded even when the answer is a refusal, so a test can see what
        // arrived before the parse failed.
        return !refuseImageData;
    }
    bool setCameraInfo(const TsUtils::CameraInfo& c) override {
        camera = c;
        calls.push_back("camera");
        return true;
    }
    bool setZelkInfo(const TsUtils::RendererInfoMap& map) override {
        // Entries are merged: a key delivered again replaces its value, and keys of earlier calls
        // stay.
        for (const auto& e : map) info[e.key] = e.value.c_str();
        calls.push_back("info");
        return true;
    }
    bool setRenderRegion(const TsUtils::RenderRegion& r) override {
        region = r;
        calls.push_back("region");
        return true;
    }
    bool setSceneInfo(const TsUtils::SceneInfo& s) override {
        sceneTime = s.values[0];
        sceneValue = s.values[1];
        sceneName = s.sceneName ? s.sceneName : "(null)";
        projectPath = s.projectPath ? s.projectPath : "(null)";
        calls.push_back("scene");
        // The base version frees the two texts, so it has to run last, after both have been copied
        // into strings. "(null)" keeps a missing text apart from an empty one.
        return RIFileCallback::setSceneInfo(s);
    }
    bool setStampText(const char* text) override {
        stampText = text;
        calls.push_back("stamp text");
        return true;
    }
    bool setOverlayTextData(TsUtils::PStream* s) override { return blob("overlay", s); }
    bool setZelkSettings(TsUtils::PStream* s) override { return blob("settings", s); }
    bool setColorCorrectionsVFB2(TsUtils::PStream* s) override { return blob("vfb2", s); }
    bool setFrameNumber(int32_t f) override {
        frame = f;
        calls.push_back("frame");
        return true;
    }
    bool setEXRExtraAttr(TsUtils::CharString& text) override {
        extra = text.c_str();
        calls.push_back("extra");
        return true;
    }
    bool setNote(const char* text) override {
        // Null is the question whether the note is wanted and leaves the recorded note alone.
        // Neither form adds an entry to calls.
        if (!text) return wantNote;
        note = text;
        return true;
    }
    const char* getNote() override { return replacementNote; }
    bool wantsUncorrectedColor() override { return uncorrected; }

    bool blob(const char* what, TsUtils::PStream* s) {
        // The cast is unchecked: the stream has to be a PBufStream. Its whole buffer is taken,
        // whatever the stream position, and the string keeps embedded zero bytes.
        auto* b = static_cast<TsUtils::PBufStream*>(s);
        blobs[what] = std::string(reinterpret_cast<const char*>(b->GetBuffer()), size_t(b->GetSize()));
        calls.push_back(what);
        return true;
    }

    // The channel's rectangles put together into one w x h image of element size bytes.
    std::vector<uint8_t> image(int32_t channel, int32_t elementSize) const {
        // Sized from the recorded resolution, so setResolution must have arrived before. Pixels
        // that no rectangle covers stay zero.
        std::vector<uint8_t> out(size_t(width) * size_t(height) * size_t(elementSize));
        auto it = data.find(channel);
        if (it == data.end()) return {};
        // Copies row by row, later rectangles over earlier ones. At width 8 with 4-byte elements,
        // a rectangle at (2, 1) starts at byte (8 + 2) * 4 = 40. Nothing clips here: rectangles
        // have to lie inside the image and elementSize has to match the recorded data.
        for (const Data& d : it->second)
            for (int32_t r = 0; r < d.height; ++r)
                std::memcpy(
                    out.data() + (size_t(d.y + r) * size_t(width) + size_t(d.x)) * size_t(elementSize),
                    d.bytes.data() + size_t(r) * size_t(d.width) * size_t(elementSize),
                    size_t(d.width) * size_t(elementSize));
        return out;
    }

    // Guards tags and data only. The other members are written without it, and image() reads
    // without it, so look at the results once the parse has returned.
    std::mutex lock;
    std::vector<int32_t> tags;
    std::vector<std::string> calls;
    // Tag id at which parseTag answers 0 and ends the reading.
    int32_t stopAt = -100;
    bool refuseImageData = false;
    bool uncorrected = false;
    bool wantNote = true;
    const char* replacementNote = nullptr;
    // A channelCount of -1 tells a parse without a channel list from one whose list is empty.
    int32_t width = 0, height = 0, channelCount = -1, frame = 0;
    float pixelAspect = 0;
    std::vector<std::string> names;
    std::vector<int32_t> types, aliases, flags;
    std::map<int32_t, std::vector<Data>> data;
    TsUtils::CameraInfo camera = {};
    TsUtils::RenderRegion region = {};
    std::map<std::string, std::string> info, blobs;
    int32_t sceneTime = 0, sceneValue = 0;
    std::string sceneName, projectPath, stampText, extra, note;
};

// Reads past the end give 0 instead of failing, so a test expecting 0 should check the size too.
// The last offset that can be read is size - 4.
inline int32_t intAt(const std::vector<uint8_t>& bytes, size_t at) {
    int32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

inline int64_t int64At(const std::vector<uint8_t>& bytes, size_t at) {
    int64_t v = 0;
    if (at + 8 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 8);
    return v;
}

inline std::vector<uint8_t> streamBytes(TsUtils::PStream& stream) {
    std::vector<uint8_t> bytes(size_t(stream.GetSize()));
    // Stays 0 if the read fails before setting it, and the resize below then returns an empty
    // vector. The stream is left at the position where reading ended.
    int32_t got = 0;
    (void)stream.Seek(0);
    (void)stream.Read(bytes.data(), int32_t(bytes.size()), got);
    bytes.resize(size_t(got));
    return bytes;
}

// The tags of a file's bytes, walked from offset 32.
struct TagView {
    TsUtils::RITagHeader header;
    // Where the tag's header starts in the file; the payload follows 40 bytes later.
    size_t offset;
    std::vector<uint8_t> payload;
};
inline std::vector<TagView> walkTags(const std::vector<uint8_t>& bytes) {
    std::vector<TagView> tags;
    size_t at = 32;
    while (at + 40 <= bytes.size()) {
        TagView t;
        std::memcpy(&t.header, bytes.data() + at, 40);
        // The size includes the 40-byte header. Smaller values, negative ones among them, end the
        // walk here, before the cast to size_t and before the payload range could run backwards.
        if (t.header.size < 40 || at + size_t(t.header.size) > bytes.size()) break;
        t.offset = at;
        t.payload.assign(bytes.begin() + long(at + 40), bytes.begin() + long(at + size_t(t.header.size)));
        tags.push_back(std::move(t));
        // A tag of size 52 at offset 32 has 12 payload bytes, and the next one starts at 84. On a
        // damaged tag the tags found so far are returned.
        at += size_t(t.header.size);
    }
    return tags;
}

// Ids in file order with repeats kept, for comparing a whole file's sequence at once.
inline std::vector<int32_t> idsOf(const std::vector<TagView>& tags) {
    std::vector<int32_t> ids;
    for (const TagView& t : tags) ids.push_back(t.header.id);
    return ids;
}

// A memory stream that takes at most limit bytes in all, and whose Close can fail.
class LimitedStream : public TsUtils::PMemStream {
public:
    // Opens itself, so it can be handed over at once where the caller is expected to supply an
    // open stream.
    explicit LimitedStream(int64_t limit) : PMemStream(4096), m_limit(limit) { (void)Open(); }
    TsUtils::ErrorCode Write(const void* source, int32_t count, int32_t& written) override {
        // Room is counted over all writes, not by position, so overwriting after a seek uses it up
        // too. With a limit of 100 and 90 taken, a write of 30 stores 10.
        const int64_t room = m_limit - m_taken;
        const int32_t n = int32_t(count < room ? count : room > 0 ? room : 0);
        // A write cut short returns whatever the memory stream reports for the smaller count; the
        // shortage shows in written, which the code under test has to compare.
        TsUtils::ErrorCode error = PMemStream::Write(source, n, written);
        m_taken += written;
        return error;
    }
    TsUtils::ErrorCode Close() override {
        // Returns before the base class is reached, so the memory stream itself is not closed.
        if (failClose) return TsUtils::makeError("LimitedStream::Close", -77, "disk full");
        return PMemStream::Close();
    }
    bool failClose = false;

private:
    int64_t m_limit;
    int64_t m_taken = 0;
};

// The image converted into a tsimg file, moved to the path given (its folder must exist).
inline void convertToTsImg(const std::string& image, const std::string& tsimg) {
    char converted[512];
    TsUtils::ErrorCode error;
    // A failed ASSERT leaves only this function. A caller that goes on to use the file has to
    // check for a fatal failure itself.
    ASSERT_TRUE(
        TsUtils::convertImageToTsImg(error, image.c_str(), nullptr, nullptr, converted, sizeof converted)
            .isOk())
        << error.toString().c_str();
    // A rename generally works only within one file system, so the target folder should be on the
    // same one as the converted file.
    ASSERT_EQ(std::rename(converted, tsimg.c_str()), 0) << converted << " to " << tsimg;
}

}  // namespace kxtest
