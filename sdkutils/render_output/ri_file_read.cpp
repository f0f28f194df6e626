// The reading side of the tsimg file. Nothing a file says is trusted: a tag must lie inside
// the file, its counts must fit its payload and 32-bit storage, and a closed file must still
// hold the tag table its header points at, before anything is allocated.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/files.h"
#include "sdkutils/render_output/mbv_table.h"
#include "sdkutils/render_output/ri_file.h"

namespace TsUtils {

namespace {

// The parse helpers below report under this one location too, so an error raised in parseNote or
// parseChannelData reads as coming from RIFile::ParseTag.
constexpr const char* kParseTag = "RIFile::ParseTag";
// 32 MiB, handed to MBVTable::setup as its third argument for previews and for channel data alike.
constexpr int32_t kMaxReadChunkBytes = 0x2000000;
// zlib cannot inflate a stream to more than about 1032 times its size.
constexpr int64_t kMaxInflateRatio = 1032;

// Gives a read that succeeded with too few bytes the form of a failed ReadBuffer, so callers can
// wrap both in the same way.
ErrorCode shortRead(int32_t asked, int32_t got) {
    return makeError("PStream::ReadBuffer", -1, "Expected %i bytes, got %i", asked, got);
}

// The copy comes from malloc, so it must be released with free. A null result means that memory
// ran out; n counts the characters without the terminator.
char* copyText(const char* text, size_t n) {
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

}  // namespace

// With a null stream the file at path is opened here and owned through m_fileStream; a stream
// passed in is merely borrowed and must outlive its use. After a failed open m_stream is null,
// which makes ParseFile answer "File not opened". The file header is not read yet: ParseFile and
// ReadInfoTags each do that themselves.
ErrorCode RIFile::Open(const char* path, PStream* stream) {
    // An owned file from an earlier Open is released before the new one is opened, also when the
    // caller now brings a stream of its own.
    m_fileStream.reset();
    ErrorCode result;
    if (!stream) {
        auto file = std::make_unique<PFileStream>();
        result = file->OpenFile(path, PFileStream::kGenericRead, PFileStream::kFileShareRead,
                                PFileStream::kFlagSequentialScan);
        // Ownership moves to the member after a successful open; on failure the local object is
        // destroyed and stream stays null.
        if (result.isOk()) {
            m_fileStream = std::move(file);
            stream = m_fileStream.get();
        }
    }
    m_stream = stream;
    m_writing = false;
    // Records and table entries describe the previous file, and keeping them would let a long-name
    // tag or an index refer to the wrong one.
    m_channelRecords.clear();
    m_tagTable.clear();
    return result;
}

// Zero, not a negative number, when the position lies past the end, which a seek can bring about.
int64_t RIFile::bytesLeft() {
    const int64_t left = m_stream->GetSize() - m_stream->Tell();
    return left > 0 ? left : 0;
}

// Has three outcomes: an error, a good header in h, or success with atEnd set because no further
// tag follows. atEnd is never cleared here, so the caller must start with false. tagStart is the
// offset of the header itself, since h.size counts the header as well.
ErrorCode RIFile::readTagHeader(const char* location, RITagHeader& h, int64_t tagStart, int64_t fileSize,
                                bool& atEnd) {
    int32_t got = 0;
    ErrorCode error = m_stream->Read(&h, kTagHeaderBytes, got);
    // Read can succeed with fewer bytes than asked, so the count has to be checked besides the
    // error.
    if (error.isOk() && got != kTagHeaderBytes) {
        // The end of the file between two tags; a header cut short is damage.
        if (got == 0 && m_stream->IsEOF()) {
            atEnd = true;
            return ErrorCode();
        }
        error = shortRead(kTagHeaderBytes, got);
    }
    if (error.isError()) return wrapError(error, location, -4, "Error reading raw image file");
    // A size below the header's own 40 bytes would give a negative payload and move the walk
    // backwards.
    if (h.size < kTagHeaderBytes)
        return makeError(location, -4, "Error reading raw image file (incorect tag size %d)", h.size);
    // Summed in 64 bits, so a huge size cannot wrap. A tag at 72 that claims 40 bytes in a file of
    // 100 is refused, as it would end at 112.
    if (tagStart + h.size > fileSize)
        return makeError(location, -4, "Error reading raw image file (tag %d of %d bytes runs past the end)",
                         h.id, h.size);
    return ErrorCode();
}

// Loads m_header, checks it and leaves the stream on the first tag. The caller supplies the codes
// for an unreadable header and a wrong magic, while damage to the tag table is reported as -4.
ErrorCode RIFile::readFileHeader(const char* location, int32_t readCode, int32_t magicCode,
                                 const char* magicMessage) {
    (void)m_stream->Seek(0);
    ErrorCode error = m_stream->ReadBuffer(m_header.bytes, kTsimgHeaderBytes);
    if (error.isError()) return wrapError(error, location, readCode, "Error reading raw image header");
    if (m_header.magic() != kTsimgMagic) return makeError(location, magicCode, "%s", magicMessage);
    // A closed file ends with its tag table: one that is missing or cut means the file is.
    const int64_t table = m_header.tableOffset();
    // An offset of zero belongs to a file that was never closed; it has no table and is still
    // parsed tag by tag.
    if (table != 0) {
        const int64_t size = m_stream->GetSize();
        RITagHeader h = {};
        // The order matters: the offset is bounded before it is used for a seek. Subtracting from
        // the file size, not adding to the offset, avoids overflow with an offset near the 64-bit
        // limit.
        bool whole = table >= kTsimgHeaderBytes && table <= size - kTagHeaderBytes &&
                     m_stream->Seek(table).isOk() && m_stream->ReadBuffer(&h, kTagHeaderBytes).isOk();
        // The size must match the entry count exactly: two entries of 48 bytes make a tag of 40 +
        // 96 = 136 bytes. The sum in the last condition cannot overflow, because the offset was
        // bounded above.
        whole = whole && h.id == kTagTable && h.param[0] >= 0 &&
                int64_t(h.size) == kTagHeaderBytes + int64_t(h.param[0]) * kTagEntryBytes &&
                table + h.size <= size;
        if (!whole)
            return makeError(location, -4,
                             "Error reading raw image file (the tag table at %lld is missing or cut short)",
                             (long long)table);
    }
    (void)m_stream->Seek(kTsimgHeaderBytes);
    return ErrorCode();
}

// Walks the tags in file order and hands each to ParseTag, until the file ends between two tags or
// something fails. The stored tag table serves just as a check on completeness here; the walk does
// not use its entries.
ErrorCode RIFile::ParseFile(RIFileCallback* callback) {
    static constexpr const char* kLocation = "RIFile::ParseFile";
    if (!m_stream || !m_stream->IsOpen()) return makeError(kLocation, -1, "File not opened");
    if (ErrorCode e = readFileHeader(kLocation, -2, -3, "Raw image header: unknown magic"); e.isError())
        return e;
    const int64_t fileSize = m_stream->GetSize();
    for (;;) {
        RITagHeader h;
        bool atEnd = false;
        ErrorCode error = readTagHeader(kLocation, h, m_stream->Tell(), fileSize, atEnd);
        if (error.isError() || atEnd) return error;
        // Remembered because a handler may read all of the payload, a part of it or nothing at
        // all.
        const int64_t payload = m_stream->Tell();
        error = ParseTag(h, callback);
        // After a failed tag the stream is left at its end and not somewhere inside the payload.
        if (error.isError()) {
            (void)m_stream->SeekEnd(0);
            return error;
        }
        // The absolute seek makes the next tag's position independent of what the handler read.
        // For a tag at 32 with a size of 100 the payload starts at 72 and the next tag at 72 + 100
        // - 40 = 132. A tag that is just a header needs no seek.
        if (h.size > kTagHeaderBytes) {
            error = m_stream->Seek(payload + h.size - kTagHeaderBytes);
            if (error.isError()) return wrapError(error, kLocation, -5, "Seek error in raw image file");
        }
    }
}

// Expects the stream on the first payload byte. The callback's parseTag decides first: 0 stops
// with error -9, -1 skips the tag without error, and any other answer decodes it. The header is
// taken by value because its id may be changed below, which must not reach the caller's tag table.
ErrorCode RIFile::ParseTag(RITagHeader h, RIFileCallback* callback) {
    if (!callback) return makeError(kParseTag, -1, "No callback");
    // The payload length derived from this size goes into allocations further down, so it must not
    // be negative.
    if (h.size < kTagHeaderBytes)
        return makeError(kParseTag, -4, "Error reading raw image file (incorect tag size %d)", h.size);
    // Bit 0 of param[5] marks a tag that a callback wanting uncorrected color does not get. It is
    // dropped before parseTag is asked, so the callback does not hear of it.
    if (h.id == kTagChannel3Float && (h.param[5] & 1) && callback->wantsUncorrectedColor())
        return ErrorCode();
    if (h.id == kTagChannelUncorrected) {
        if (!callback->wantsUncorrectedColor()) return ErrorCode();
        // From here on the uncorrected copy passes for an ordinary three-float channel, both in
        // the callback's parseTag and in the lookup of the element size.
        h.id = kTagChannel3Float;
    }
    const int32_t answer = callback->parseTag(h);
    if (answer == 0) return makeError(kParseTag, -9, "parseTag() requested stop processing");
    if (answer == -1) return ErrorCode();
    const int32_t payload = h.size - kTagHeaderBytes;

    // A blob of param1 bytes into a closed buffer stream for the callback.
    auto blob = [&](bool (RIFileCallback::*deliver)(PStream*), int32_t readCode, const char* readMessage,
                    bool push, int32_t refuseCode, const char* refuseMessage) -> ErrorCode {
        // The length is the first parameter and may be smaller than the payload; ParseFile's seek
        // then passes over the rest.
        const int32_t length = h.param[0];
        ErrorCode error;
        // The stream lives no longer than this call, so a callback has to take what it needs
        // before it returns.
        PBufStream stream;
        if (length < 0 || length > payload)
            error = makeError(kParseTag, -1, "Blob of %i bytes in a payload of %i", length, payload);
        // An empty blob still gets its buffer and is delivered; just the read is left out.
        if (error.isOk()) error = stream.AllocBuffer(length);
        if (error.isOk()) {
            (void)stream.Open();
            if (length > 0) error = m_stream->ReadBuffer(stream.GetBuffer(), length);
            (void)stream.Close();
        }
        if (error.isError()) {
            // push chooses between adding the message to the existing error and returning a
            // wrapped one. The code and text passed in lead the result either way.
            if (push) {
                addError(error, kParseTag, readCode, "%s", readMessage);
                return error;
            }
            return wrapError(error, kParseTag, readCode, "%s", readMessage);
        }
        if (!(callback->*deliver)(&stream)) return makeError(kParseTag, refuseCode, "%s", refuseMessage);
        return ErrorCode();
    };

    switch (h.id) {
        case kTagResolution: {
            float aspect = 1.0f;
            // The parameter holds the bits of a float, hence the copy and not a conversion. Zero
            // bits mean that no aspect was stored, and 1.0 stands in.
            if (h.param[2] != 0) std::memcpy(&aspect, &h.param[2], 4);
            if (!callback->setResolution(h.param[0], h.param[1], aspect))
                return makeError(kParseTag, -12, "setResolution() failed");
            return ErrorCode();
        }
        case kTagChannel3Float:
        case kTagChannel2Float:
        case kTagChannelFloat:
        case kTagChannelInt:
        case kTagChannel4Float:
            return parseChannelData(h, callback);
        case kTagChannelList:
            return parseChannelList(h, callback);
        case kTagLongChannelNames:
            return parseLongNames(h, callback);
        case kTagCamera: {
            CameraInfo camera = {};
            // The fields are listed in the order they have in the file: 64 bytes of transform,
            // then ten values of 4 bytes, 104 bytes together. Reading them one by one keeps the
            // file layout independent of the member order in CameraInfo.
            void* fields[11] = {camera.transform,    &camera.projection,     &camera.aperture,
                                &camera.fieldOfView, &camera.targetDistance, &camera.nearRange,
                                &camera.farRange,    &camera.nearClip,       &camera.farClip,
                                &camera.focalLength, &camera.fNumber};
            if (payload < int32_t(sizeof camera))
                return makeError(kParseTag, -1, "Error reading camera information");
            for (int32_t i = 0; i < 11; ++i)
                if (m_stream->ReadBuffer(fields[i], i == 0 ? 64 : 4).isError())
                    return makeError(kParseTag, -1, "Error reading camera information");
            if (!callback->setCameraInfo(camera)) return makeError(kParseTag, -18, "setCameraInfo() failed.");
            return ErrorCode();
        }
        case kTagRenderRegion: {
            // Five 32-bit values, so the payload needs at least 20 bytes; extra bytes are ignored.
            int32_t v[5];
            if (payload < int32_t(sizeof v) || m_stream->ReadBuffer(v, sizeof v).isError())
                return makeError(kParseTag, -1, "Error reading render region");
            const RenderRegion region{v[0], v[1], v[2], v[3], v[4]};
            if (!callback->setRenderRegion(region))
                return makeError(kParseTag, -19, "setRenderRegion() failed");
            return ErrorCode();
        }
        case kTagPreview: {
            const int32_t w = h.param[0], ht = h.param[1];
            // Three bytes for each pixel. A negative result marks unusable sides, and count is
            // then forced to 0 so that their product is never formed.
            const int64_t bytes = elementBytes(w, ht, 3);
            const int64_t count = bytes < 0 ? 0 : int64_t(w) * ht;
            ErrorCode error;
            auto table = std::make_unique<MBVTable>();
            // The size is compared with the payload before setup allocates. A preview of 4 x 4
            // needs 48 bytes, so a payload of 4 is refused here.
            if (bytes < 0 || bytes > payload)
                error =
                    makeError(kParseTag, -1, "Preview of %i x %i pixels in a payload of %i", w, ht, payload);
            else if (!table->setup(int32_t(count), 3, kMaxReadChunkBytes, w))
                error = makeError(kParseTag, -1, "Out of memory");
            int32_t done = 0;
            if (error.isOk()) error = table->read(m_stream, 0, int32_t(count), &done);
            // done counts pixels, so both numbers are multiplied by three to report bytes.
            if (error.isOk() && done != count) error = shortRead(int32_t(count * 3), done * 3);
            if (error.isError()) {
                addError(error, kParseTag, -20, "Error reading preview data");
                return error;
            }
            if (!callback->setPreview(table.get(), int32_t(count), w, ht))
                return makeError(kParseTag, -21, "setPreview() failed");
            return ErrorCode();
        }
        case kTagSceneInfo:
            return parseSceneInfo(h, callback);
        case kTagStamp:
            return blob(&RIFileCallback::setStampData, -22, "Could not read stamp", true, -23,
                        "setStampData() failed");
        case kTagNote:
            return parseNote(h, callback);
        case kTagStampText: {
            // The text fills the whole payload and need not be terminated in the file; the
            // additional byte holds the terminator. The non-throwing new turns a lack of memory
            // into an error code.
            std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(payload) + 1]);
            if (!text || m_stream->ReadBuffer(text.get(), payload).isError())
                return makeError(kParseTag, -1, "Error reading stamp text");
            text[size_t(payload)] = 0;
            (void)callback->setStampText(text.get());
            return ErrorCode();
        }
        case kTagOverlayTexts:
            return blob(&RIFileCallback::setOverlayTextData, -22, "Reading overlay text failed", false, -23,
                        "setOverlayTextData() failed");
        case kTagRendererSettings:
            return blob(&RIFileCallback::setZelkSettings, -22, "Reading Zelk settings failed", false, -23,
                        "setZelkSettings() failed");
        case kTagColorCorrections:
            return blob(&RIFileCallback::setColorCorrections, -24, "Reading color corrections failed", false,
                        -25, "setColorCorrections() failed");
        case kTagRendererInfo:
            return parseRendererInfo(h, callback);
        case kTagInteractiveSettings:
            return blob(&RIFileCallback::setZelkRTSettings, -22, "Reading Zelk RT settings failed", false,
                        -23, "setZelkRTSettings() failed");
        case kTagResumeData:
            return blob(&RIFileCallback::setResumingData, -24, "Reading resuming data failed", false, -25,
                        "setResumingData() failed");
        case kTagFrameNumber:
            if (!callback->setFrameNumber(h.param[0]))
                return makeError(kParseTag, -27, "setFrameNumber() failed");
            return ErrorCode();
        case kTagExtraAttributes: {
            // An empty payload counts as success, and setEXRExtraAttr is not called.
            if (payload <= 0) return ErrorCode();
            CharString text;
            // One byte more than the payload, because the stored text may lack a terminator. chars
            // is the writable view of text, which is filled first and then passed to the callback.
            text.initData(int64_t(payload) + 1);
            char* chars = text.detach();
            if (!chars) return makeError(kParseTag, -1, "Reading EXR extra attributes failed");
            ErrorCode error = m_stream->ReadBuffer(chars, payload);
            if (error.isError()) {
                // The wrapper repeats the code of the failed read in place of a number of its own.
                const int32_t code = error.getCode();
                return wrapError(error, kParseTag, code, "Reading EXR extra attributes failed");
            }
            chars[payload] = 0;
            if (!callback->setEXRExtraAttr(text)) return makeError(kParseTag, 0, "setEXRExtraAttr() failed");
            return ErrorCode();
        }
        case kTagFrameBufferColorCorrections:
            return blob(&RIFileCallback::setColorCorrectionsVFB2, -24,
                        "Reading VFB2 color corrections failed", false, -25,
                        "setColorCorrectionsVFB2() failed");
        // Unknown ids are passed over, so a file with additional tag types still parses. The tag
        // table ends up here as well when ParseFile walks over it.
        default:
            return ErrorCode();
    }
}

// Turns one channel tag into a table of width x height elements and gives it to setImageData.
// Stored data is read straight into the table, while compressed data goes through two member
// buffers. The table is destroyed on return, so the callback cannot keep the pointer.
ErrorCode RIFile::parseChannelData(const RITagHeader& h, RIFileCallback* callback) {
    const int32_t elementSize = channelTagElementSize(h.id);
    const int32_t width = h.param[3], height = h.param[4];
    const int32_t payload = h.size - kTagHeaderBytes;
    const int64_t bytes = elementBytes(width, height, elementSize);
    const int64_t count = bytes < 0 ? 0 : int64_t(width) * height;
    const bool compressed = m_header.compressed();
    // The elements must fit 32-bit counts and what the payload can hold (inflated or not).
    if (bytes < 0 || bytes > INT32_MAX ||
        bytes > (compressed ? int64_t(payload) * kMaxInflateRatio + 1024 : int64_t(payload))) {
        ErrorCode error = makeError(kParseTag, -1, "Tag %i of %i x %i elements in a payload of %i bytes",
                                    h.id, width, height, payload);
        return wrapError(error, kParseTag, -16, "Error reading channel data");
    }
    auto table = std::make_unique<MBVTable>();
    if (!table->setup(int32_t(count), elementSize, kMaxReadChunkBytes, width)) {
        ErrorCode error = makeError(kParseTag, -1, "Out of memory for %lld bytes", (long long)bytes);
        return wrapError(error, kParseTag, -16, "Error reading channel data");
    }
    if (!compressed) {
        int32_t done = 0;
        // done counts elements and not bytes, so it is compared with count.
        ErrorCode error = table->read(m_stream, 0, int32_t(count), &done);
        if (error.isOk() && done != count)
            error = makeError(kParseTag, -1, "Expcected %i elements, got %i", int32_t(count), done);
        if (error.isError()) return wrapError(error, kParseTag, -16, "Error reading channel data");
    } else {
        // Both buffers are members that are kept from tag to tag, so a file with many channels
        // does not allocate anew for each.
        if (!growBuffer(m_compressed, m_compressedCapacity, payload)) {
            ErrorCode error = makeError(kParseTag, -1, "Out of memory");
            return wrapError(error, kParseTag, -13, "Reading compressed size failed.");
        }
        ErrorCode error = m_stream->ReadBuffer(m_compressed.get(), payload);
        if (error.isError()) return wrapError(error, kParseTag, -13, "Reading compressed size failed.");
        // A channel without elements still asks for one byte, so that uncompress gets a real
        // buffer.
        if (!growBuffer(m_uncompressed, m_uncompressedCapacity, bytes > 0 ? bytes : 1))
            return makeError(kParseTag, -14, "uncompress() failed (%i).", Z_MEM_ERROR);
        // zlib takes the room available here and returns the length produced. The room may exceed
        // this tag's size when an earlier tag needed more.
        uLongf length = uLongf(m_uncompressedCapacity);
        const int r = uncompress(m_uncompressed.get(), &length, m_compressed.get(), uLong(payload));
        if (r != Z_OK) return makeError(kParseTag, -14, "uncompress() failed (%i).", r);
        // Z_OK alone does not prove the right length. A stream of 12 bytes for a channel of 2 x 1
        // elements of 12 bytes inflates without error, yet 24 bytes were expected.
        if (int64_t(length) != bytes)
            return makeError(kParseTag, -15, "Unexpected uncompressed size (expected %i, got %i).",
                             int32_t(bytes), int32_t(length));
        table->copyIn(m_uncompressed.get(), 0, int32_t(count));
    }
    if (!callback->setImageData(table.get(), int32_t(count), h.param[7], h.param[1], h.param[2], width,
                                height, h.param[5], h.param[6]))
        return makeError(kParseTag, -17, "setImageData() failed");
    return ErrorCode();
}

// param[0] is the record count, param[1] the record size and param[2] tells whether a long-name
// tag finishes the job. Either the channels are announced here, or the records wait in
// m_channelRecords for parseLongNames.
ErrorCode RIFile::parseChannelList(const RITagHeader& h, RIFileCallback* callback) {
    const int32_t n = h.param[0];
    // Records of another size cannot be read into RIChannelRecord; the list is skipped without an
    // error and the callback hears of no channels.
    if (h.param[1] != kChannelRecordBytes) return ErrorCode();
    // The product is taken in 64 bits. Four records need 320 bytes, so a payload of 240 is
    // refused.
    if (n < 0 || int64_t(n) * kChannelRecordBytes > h.size - kTagHeaderBytes)
        return makeError(kParseTag, -10, "Tag size too small");
    m_channelRecords.clear();
    if (!m_channelRecords.setCount(n, true)) return makeError(kParseTag, -10, "Tag size too small");
    for (RIChannelRecord& r : m_channelRecords) {
        r = RIChannelRecord{-1, 0, 0, 0, {}};
    }
    for (RIChannelRecord& r : m_channelRecords) {
        // Each record is read as raw memory, so RIChannelRecord has to keep the file's layout of
        // four 32-bit values and a name of 64 bytes.
        ErrorCode error = m_stream->ReadBuffer(&r, kChannelRecordBytes);
        if (error.isError()) {
            m_channelRecords.clear();
            addError(error, kParseTag, -11, "Reading channel info failed");
            return error;
        }
        // A name in the file may fill its 64 bytes without a terminator, so the last byte is given
        // up for one.
        r.name[63] = 0;
    }
    // The records stay in the member on purpose: the callback gets its channels when the long
    // names have been read.
    if (h.param[2] != 0) return ErrorCode();
    ErrorCode result;
    if (!callback->setNumChannels(n)) {
        result = makeError(kParseTag, -10, "setNumChannels() failed");
    } else {
        for (const RIChannelRecord& r : m_channelRecords)
            if (!callback->setChannel(r.index, r.type, r.alias, r.name, r.flags)) {
                result = makeError(kParseTag, -11, "setChannel() failed");
                break;
            }
    }
    // Once announced, the records must go, or a later long-name tag would announce the same
    // channels again.
    m_channelRecords.clear();
    return result;
}

// Completes the list that parseChannelList left behind: one name per record, in the same order, as
// a length byte followed by that many characters. The number of names comes from the records and
// not from this tag. Without waiting records the tag is ignored.
ErrorCode RIFile::parseLongNames(const RITagHeader& h, RIFileCallback* callback) {
    if (m_channelRecords.count() == 0) return ErrorCode();
    ErrorCode result;
    if (!callback->setNumChannels(m_channelRecords.count()))
        result = makeError(kParseTag, -10, "setNumChannels() failed");
    // Counts down the payload so that a wrong length cannot make the loop read into the next tag.
    // For the names "rgbx", "alp" and "" in 10 bytes it runs 10, 9, 5, 4, 1, 0.
    int64_t remaining = h.size - kTagHeaderBytes;
    // A refused setNumChannels leaves an error in result, so the loop is not entered and that
    // error is returned.
    for (int32_t i = 0; i < m_channelRecords.count() && result.isOk(); ++i) {
        const RIChannelRecord& r = m_channelRecords[i];
        if (remaining == 0) {
            result = makeError(kParseTag, -10, "Tag size too small (no long channel name lenght)");
            break;
        }
        uint8_t length = 0;
        result = m_stream->ReadBuffer(&length, 1);
        if (result.isError()) {
            addError(result, kParseTag, -10, "Reading channel name length failed");
            break;
        }
        remaining -= 1;
        if (remaining < length) {
            result = makeError(kParseTag, -10, "Tag size too small (no long channel name)");
            break;
        }
        // The length is a single byte, at most 255, so the terminator fits even behind the longest
        // name.
        char name[256];
        if (length > 0) {
            result = m_stream->ReadBuffer(name, length);
            if (result.isError()) {
                addError(result, kParseTag, -10, "Reading channel name failed");
                break;
            }
        }
        remaining -= length;
        name[length] = 0;
        if (!callback->setChannel(r.index, r.type, r.alias, name, r.flags))
            result = makeError(kParseTag, -11, "setChannel() failed");
    }
    // The waiting records are used up whether the names could be read or not.
    m_channelRecords.clear();
    return result;
}

// The payload holds a 4-byte render time, then the scene name, then the project path. Just the
// path has a stored length, in param[1]; the name gets what remains.
ErrorCode RIFile::parseSceneInfo(const RITagHeader& h, RIFileCallback* callback) {
    const int64_t payload = h.size - kTagHeaderBytes;
    const int32_t pathBytes = h.param[1];
    int32_t renderTime = 0;
    ErrorCode error = payload >= 4 ? m_stream->ReadBuffer(&renderTime, 4) : shortRead(4, 0);
    if (error.isError()) return wrapError(error, kParseTag, -1, "Reading render time failed");
    // 44 is the 40-byte header plus the render time. A tag of 70 bytes with a path of 11 leaves 15
    // for the name, while a tag of 46 with a path of 9 gives -7 and is refused below.
    const int64_t nameBytes = int64_t(h.size) - 44 - pathBytes;
    if (pathBytes < 0 || nameBytes < 0) {
        error = makeError(kParseTag, -1, "Scene name of %lld bytes", (long long)nameBytes);
        return wrapError(error, kParseTag, -1, "Reading scene name failed");
    }
    std::unique_ptr<char[]> name(new (std::nothrow) char[size_t(nameBytes) + 1]);
    std::unique_ptr<char[]> path(new (std::nothrow) char[size_t(pathBytes) + 1]);
    if (!name || !path) return makeError(kParseTag, -1, "Reading scene name failed");
    error = m_stream->ReadBuffer(name.get(), int32_t(nameBytes));
    if (error.isError()) return wrapError(error, kParseTag, -1, "Reading scene name failed");
    name[size_t(nameBytes)] = 0;
    if (pathBytes >= 1) {
        error = m_stream->ReadBuffer(path.get(), pathBytes);
        if (error.isError()) return wrapError(error, kParseTag, -1, "Reading project path failed");
    }
    path[size_t(pathBytes)] = 0;
    // Several scene names are separated by ";"; the last one is kept.
    const char* kept = name.get();
    // "one;two" becomes "two". A name that ends in a separator leaves an empty string.
    if (*kept)
        if (const char* last = std::strrchr(kept, ';')) kept = last + 1;
    SceneInfo info;
    // The first value comes from the payload, the second from the tag header.
    info.values[0] = renderTime;
    info.values[1] = h.param[0];
    // strlen stops at the first zero, so bytes stored behind a terminator do not reach the copy.
    // The same holds for the path, which is null and not empty when the tag has none.
    info.sceneName = copyText(kept, std::strlen(kept));
    info.projectPath = pathBytes > 0 ? copyText(path.get(), std::strlen(path.get())) : nullptr;
    if (!callback->setSceneInfo(info)) return makeError(kParseTag, -1, "setSceneInfo() failed");
    return ErrorCode();
}

// The payload is a run of zero-terminated strings, key and value in turn. They are added to a map
// that initRendererInfo has already filled, and the map is then delivered once.
ErrorCode RIFile::parseRendererInfo(const RITagHeader& h, RIFileCallback* callback) {
    const int32_t payload = h.size - kTagHeaderBytes;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size_t(payload) + 1]);
    if (!bytes || m_stream->ReadBuffer(bytes.get(), payload).isError())
        return makeError(kParseTag, -1, "Error reading Zelk Info");
    // Stops strlen inside the buffer when the last value has no terminator of its own.
    bytes[size_t(payload)] = 0;
    RendererInfoMap map;
    // Has to come before the file's pairs: the reader's tests expect a stored zelkrevision not to
    // replace the entry made here.
    initRendererInfo(map);
    for (int64_t at = 0; at < payload;) {
        const char* key = bytes.get() + at;
        const int64_t k = int64_t(strnlen(key, size_t(payload - at < 256 ? payload - at : 256)));
        // A key with no byte left for a value ends the loop without an error. For "a", "1" in 4
        // bytes the key starts at 0, the value at 2 and the next key would start at 4, the end.
        if (at + k + 1 >= payload) break;
        const char* value = key + k + 1;
        const int64_t v = int64_t(std::strlen(value));
        map.insert(CharString(key, size_t(k)).c_str(), CharString(value, size_t(v)));
        // The value is taken whole: the next key follows its terminator.
        at += k + v + 2;
    }
    if (!callback->setZelkInfo(map)) return makeError(kParseTag, -26, "setZelkInfo() failed");
    return ErrorCode();
}

// Calling setNote with null asks whether the callback wants the note. If so, the text is read and
// passed on, and a failed read is no error. If not, the callback's own note is written over the
// stored one.
ErrorCode RIFile::parseNote(const RITagHeader& h, RIFileCallback* callback) {
    const int32_t payload = h.size - kTagHeaderBytes;
    if (callback->setNote(nullptr)) {
        std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(payload) + 1]);
        if (text && m_stream->ReadBuffer(text.get(), payload).isOk()) {
            text[size_t(payload)] = 0;
            (void)callback->setNote(text.get());
        }
        return ErrorCode();
    }
    // Rewritten in place only when the tag holds exactly the note's 1024 bytes; anything
    // else would overwrite the tag behind it.
    if (payload != kNoteBytes) return ErrorCode();
    const char* note = callback->getNote();
    // A callback without a note writes an empty one, so the old text is wiped.
    if (!note) note = "";
    char bytes[kNoteBytes] = {};
    // Counts the terminator and stops at 1023, which leaves at least the last byte zero. For "new
    // note" n is 9, and the other 1015 bytes are written from the zeroed rest, so nothing of the
    // old note remains.
    const size_t n = std::min<size_t>(std::strlen(note) + 1, 1023);
    std::memcpy(bytes, note, n);
    (void)m_stream->WriteBuffer(bytes, int32_t(n));
    (void)m_stream->WriteBuffer(bytes + n, kNoteBytes - int32_t(n));
    return ErrorCode();
}

// ---- The tag table

ErrorCode RIFile::ReadInfoTags(int32_t* flags) {
    // Fills m_tagTable from the stored table, or by walking the tags when there is no usable one.
    // The walk ends with an error, -99 or -100, even when it found whole tags, so callers must
    // look at tagCount() as well. flags is written during the walk alone; with a stored table it
    // is left as it was.
    static constexpr const char* kLocation = "RIFile::ReadInfoTags";
    if (!m_stream) return makeError(kLocation, -1, "File not open.");
    m_tagTable.clear();
    RIFileHeader header;
    ErrorCode error = m_stream->Seek(0);
    if (error.isOk()) error = m_stream->ReadBuffer(header.bytes, kTsimgHeaderBytes);
    // A file whose header cannot be read is closed at once, and an error from closing joins the
    // one returned.
    if (error.isError()) {
        ErrorCode closed = m_stream->Close();
        if (closed.isError()) ErrorCode::prependCopy(error, closed);
        return error;
    }
    if (header.magic() != kTsimgMagic) {
        // Not a tsimg file: an empty table is no success.
        error = makeError(kLocation, -3, "Raw image header: unknown magic");
        ErrorCode closed = m_stream->Close();
        if (closed.isError()) ErrorCode::prependCopy(error, closed);
        return error;
    }
    // Later single-tag decodes take compression from it.
    m_header = header;
    const int64_t fileSize = m_stream->GetSize();
    // An entry has to describe a tag that lies wholly between the file header and the end of the
    // file. The subtraction avoids overflow for a large offset.
    auto validEntry = [&](const RITagEntry& e) {
        return e.header.size >= kTagHeaderBytes && e.offset >= kTsimgHeaderBytes &&
               e.offset <= fileSize - e.header.size;
    };
    const int64_t table = header.tableOffset();
    if (table != 0) {
        RITagHeader h = {};
        // Unlike in readFileHeader, a table that fails these checks is no error here; the tags are
        // walked instead.
        if (table >= kTsimgHeaderBytes && table <= fileSize - kTagHeaderBytes &&
            m_stream->Seek(table).isOk() && m_stream->ReadBuffer(&h, kTagHeaderBytes).isOk() &&
            h.id == kTagTable && h.param[0] >= 0 &&
            int64_t(h.param[0]) * kTagEntryBytes <= fileSize - table - kTagHeaderBytes) {
            // The count was checked against the file: at most one entry per 48 bytes of it.
            m_tagTable.setCount(h.param[0], true);
            // Back to zero, so that tagCount() ends up as the number of entries accepted below and
            // not as the number claimed.
            m_tagTable.setCount(0);
            for (int32_t i = 0; i < h.param[0]; ++i) {
                RITagEntry e;
                // The first unreadable or invalid entry ends the table; entries behind it are
                // dropped even if they are valid.
                if (m_stream->ReadBuffer(&e, kTagEntryBytes).isError() || !validEntry(e)) break;
                m_tagTable.add(e);
            }
            // On update the file is cut where its table began, so that new tags can follow the
            // last one directly.
            if (m_writing && m_stream->Seek(table).isOk()) (void)m_stream->Truncate();
            return ErrorCode();
        }
    }
    (void)m_stream->Seek(kTsimgHeaderBytes);
    if (flags) *flags = 0;
    // The offset of the tag being examined. It moves on once that tag has proved whole, so at the
    // end it marks where the last whole tag stops.
    int64_t q = kTsimgHeaderBytes;
    for (;;) {
        RITagEntry e;
        error = m_stream->ReadBuffer(&e.header, kTagHeaderBytes);
        if (error.isError()) {
            addError(error, kLocation, -99, "Error reading tag");
        } else if (e.header.size < kTagHeaderBytes) {
            error = makeError(kLocation, -100, "Error seeking to next tag");
        } else {
            // A seek past the end can succeed, which is why the position is compared with the file
            // size afterwards.
            error = m_stream->SeekOff(e.header.size - kTagHeaderBytes);
            if (error.isError())
                addError(error, kLocation, -100, "Error seeking to next tag");
            else if (m_stream->GetSize() < m_stream->Tell())
                error = makeError(kLocation, -100, "Error seeking to next tag");
        }
        if (error.isOk()) {
            e.offset = q;
            m_tagTable.add(e);
            // Collects the first parameter of each channel tag as bits: a file with a float and an
            // integer channel gives kRegionFloat | kRegionInt. The uncorrected copy of a color
            // channel is left out.
            if (channelTagElementSize(e.header.id) && e.header.id != kTagChannelUncorrected && flags)
                *flags |= e.header.param[0];
            q += e.header.size;
            continue;
        }
        if (m_writing) {
            // The damaged tail goes, so that appended tags follow the last whole one.
            if (m_stream->Seek(q).isOk()) (void)m_stream->Truncate();
        }
        return error;
    }
}

// Null for an index out of range. The pointer leads into m_tagTable, so it must not be used after
// Open or ReadInfoTags has refilled the table.
const RITagEntry* RIFile::getTag(int32_t index) const {
    return index >= 0 && index < m_tagTable.count() ? &m_tagTable[index] : nullptr;
}

// -1 stands for a bad index, which keeps it apart from 0, the answer for a tag without payload.
int32_t RIFile::getTagDataSize(int32_t index) const {
    const RITagEntry* e = getTag(index);
    return e ? e->header.size - kTagHeaderBytes : -1;
}

// The search includes start, so to go on after a hit pass its index plus one.
int32_t RIFile::findTag(int32_t id, int32_t start) const {
    if (start < 0) return -1;
    for (int32_t i = start; i < m_tagTable.count(); ++i)
        if (m_tagTable[i].header.id == id) return i;
    return -1;
}

// Looks behind index and not at it, so -1 starts with the first tag. Uncorrected color tags are
// not among those found.
int32_t RIFile::nextChannelTag(int32_t index) const {
    for (int32_t i = index + 1 > 0 ? index + 1 : 0; i < m_tagTable.count(); ++i) {
        const int32_t id = m_tagTable[i].header.id;
        if (id == kTagChannel3Float || id == kTagChannel2Float || id == kTagChannelFloat ||
            id == kTagChannelInt || id == kTagChannel4Float)
            return i;
    }
    return -1;
}

// Leaves the stream on the first payload byte, where ParseTag and ReadTag expect it. The index is
// checked before anything else, and location is the public method that the error should name.
ErrorCode RIFile::seekToEntry(const char* location, int32_t index) {
    if (index < 0 || index >= m_tagTable.count())
        return makeError(location, -1, "Tag index %i, tag count %i", index, m_tagTable.count());
    if (!m_stream) return makeError(location, -1, "File not open.");
    const RITagEntry& e = m_tagTable[index];
    ErrorCode error;
    // The entry is checked against the file as it is now, not as it was when the table was filled.
    if (e.header.size < kTagHeaderBytes || e.offset < kTsimgHeaderBytes ||
        e.offset > m_stream->GetSize() - e.header.size)
        error = makeError(location, -1, "Tag %i at %lld of %i bytes lies outside the file", index,
                          (long long)e.offset, e.header.size);
    else
        error = m_stream->Seek(e.offset + kTagHeaderBytes);
    if (error.isError()) return wrapError(error, location, -2, "Error seeking to tag offset.");
    return ErrorCode();
}

// Decodes one tag without the walk. Whether channel data is inflated depends on m_header, which
// ReadInfoTags has set. A long-name tag decodes to nothing unless its channel list was parsed just
// before.
ErrorCode RIFile::ParseOneTag(int32_t index, RIFileCallback* callback) {
    static constexpr const char* kLocation = "RIFile::ParseOneTag";
    if (ErrorCode e = seekToEntry(kLocation, index); e.isError()) return e;
    return ParseTag(m_tagTable[index].header, callback);
}

// Copies the payload as stored, without inflating it. The buffer must have room for
// getTagDataSize(index) bytes.
ErrorCode RIFile::ReadTag(int32_t index, void* buffer) {
    static constexpr const char* kLocation = "RIFile::ReadTag";
    if (ErrorCode e = seekToEntry(kLocation, index); e.isError()) return e;
    ErrorCode error = m_stream->ReadBuffer(buffer, m_tagTable[index].header.size - kTagHeaderBytes);
    if (error.isError()) addError(error, kLocation, -3, "Error reading tag.");
    return error;
}

// Looks at the header alone, so a true result says nothing about the tags. A file of fewer than 32
// bytes is refused even when it begins with the right magic.
bool isRawImageFile(const char* path) {
    if (!path) return false;
    std::FILE* f = fopenUtf8(path, "rb");  // a FIFO or a device is no image
    if (!f) return false;
    uint8_t bytes[kTsimgHeaderBytes];
    const bool read = std::fread(bytes, kTsimgHeaderBytes, 1, f) == 1;
    std::fclose(f);
    int32_t magic = 0;
    std::memcpy(&magic, bytes, 4);
    return read && magic == kTsimgMagic;
}

}  // namespace TsUtils
