// OpenEXR through its C++ library over an Imf::IStream on the stream. The data window is the
// image, its top row first. Channels R, G, B (A) give RGB(A), else Y (A) or the first channel
// gives grey; all as 32-bit floats. Before OpenEXR reads the header, its attribute sizes are
// checked against the file; before it builds its offset tables, the image size is: a damaged
// header could make either huge. OpenEXR's global thread pool is never used: decoders run on
// many threads at once.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfVersion.h>

#include <Iex.h>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/exr_layout/exr_value_layout.h"
#include "platform/verrin_image/detail/decoders.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/stream.h"

namespace Verrin::Detail {

namespace {

constexpr const char* kExrCodec = "OpenEXR";
using PF = Image::PixelFormat;

class ExrStream final : public Imf::IStream {
public:
    ExrStream(Io::SeekableBinaryInputStream& stream, int64_t size)
        : Imf::IStream("stream"), m_stream(stream), m_start(stream.tellg()), m_size(size) {}

    bool read(char c[], int n) override {
        int64_t got = 0;
        try {
            got = n > 0 ? m_stream.read(c, n) : 0;
        } catch (const std::exception& e) {
            throw Iex::InputExc(exceptionToString(e).toUtf8('?').text());
        }
        if (got != n) throw Iex::InputExc("Unexpected end of file.");
        return position() < m_size;
    }
    uint64_t tellg() override { return uint64_t(position()); }
    void seekg(uint64_t pos) override {
        if (pos > uint64_t(m_size)) throw Iex::InputExc("Seek past the end of the file.");
        try {
            m_stream.seekg(m_start + int64_t(pos), Io::SeekOrigin::Begin);
        } catch (const std::exception& e) {
            throw Iex::InputExc(exceptionToString(e).toUtf8('?').text());
        }
    }
    void clear() override {}

private:
    int64_t position() {
        try {
            return m_stream.tellg() - m_start;
        } catch (const std::exception& e) {
            throw Iex::InputExc(exceptionToString(e).toUtf8('?').text());
        }
    }

    Io::SeekableBinaryInputStream& m_stream;
    int64_t m_start;
    int64_t m_size;
};

struct ChannelChoice {
    const char* names[4] = {};
    int32_t count = 0;
    PF format = PF::None;
};

ChannelChoice chooseChannels(const Imf::ChannelList& channels) {
    ChannelChoice c;
    const bool alpha = channels.findChannel("A") != nullptr;
    if (channels.findChannel("R") || channels.findChannel("G") || channels.findChannel("B")) {
        c.names[0] = "R", c.names[1] = "G", c.names[2] = "B", c.names[3] = "A";
        c.count = alpha ? 4 : 3;
        c.format = alpha ? PF::RgbaFloat : PF::RgbFloat;
    } else if (channels.findChannel("Y")) {
        c.names[0] = "Y", c.names[1] = "A";
        c.count = alpha ? 2 : 1;
        c.format = alpha ? PF::MonoAlphaFloat : PF::MonoFloat;
    } else if (channels.begin() != channels.end()) {
        c.names[0] = channels.begin().name();
        c.count = 1;
        c.format = PF::MonoFloat;
    }
    return c;
}

// A name of the header, up to its zero, into *name when given; false for an empty one.
bool readName(ExrStream& in, int limit, std::string* name = nullptr) {
    if (name) name->clear();
    for (int n = 0; n < limit; ++n) {
        char c;
        in.read(&c, 1);
        if (c == '\0') return n > 0;
        if (name) name->push_back(c);
    }
    throw Iex::InputExc("Attribute name too long.");
}

// OpenEXR allocates an attribute of whatever size the header gives before it looks at the file's
// size; so every attribute of every header is walked first, its size checked against the bytes
// the file has left. It reads the values of the types it knows by their own layout, so each of
// those must fit its type too, or OpenEXR would read the rest of the header elsewhere than this
// walk did (a channel list without its end took the next attribute's name, and so on, up to a
// string of 2 GB the walk had never seen).
void checkAttributeSizes(ExrStream& in, int version, int64_t fileSize) {
    const bool multipart = (version & Imf::MULTI_PART_FILE_FLAG) != 0;
    const int nameLimit = (version & Imf::LONG_NAMES_FLAG) ? 256 : 32;
    std::string type;
    std::vector<uint8_t> value;
    for (;;) {
        int attributes = 0;
        while (readName(in, nameLimit)) {
            if (!readName(in, nameLimit, &type)) throw Iex::InputExc("Attribute without a type.");
            int32_t size = 0;
            in.read(reinterpret_cast<char*>(&size), 4);
            if (size < 0 || size > fileSize - int64_t(in.tellg()))
                throw Iex::InputExc("Attribute past the end of the file.");
            value.resize(size_t(size));
            in.read(reinterpret_cast<char*>(value.data()), size);
            if (!kxexr::valueFitsType(type, value.data(), value.size()))
                throw Iex::InputExc("Attribute value does not fit its type.");
            ++attributes;
        }
        // A multi-part file ends its headers with an empty one.
        if (!multipart || attributes == 0) return;
    }
}

Expected<Image, String> decode(Io::SeekableBinaryInputStream& stream) {
    const int64_t fileSize = bytesLeft(stream);
    ExrStream in(stream, fileSize);
    int magic = 0, version = 0;
    in.read(reinterpret_cast<char*>(&magic), 4);
    in.read(reinterpret_cast<char*>(&version), 4);
    if (magic != Imf::MAGIC) return decodeError(kExrCodec, "not an OpenEXR file");
    if (!Imf::supportsFlags(Imf::getFlags(version)))
        return decodeError(kExrCodec, "file version not supported");
    checkAttributeSizes(in, version, fileSize);
    in.seekg(8);
    {
        Imf::Header header;
        header.readFrom(in, version);
        const Imath::Box2i window = header.dataWindow();
        const int64_t width = int64_t(window.max.x) - window.min.x + 1;
        const int64_t height = int64_t(window.max.y) - window.min.y + 1;
        if (Optional<String> refused = checkImageSize(width, height, PF::RgbaFloat))
            return makeUnexpected(*refused);
    }
    in.seekg(0);

    Imf::InputFile file(in, 0);
    const Imath::Box2i window = file.header().dataWindow();
    const ChannelChoice choice = chooseChannels(file.header().channels());
    if (choice.count == 0) return decodeError(kExrCodec, "no channels");
    for (int32_t i = 0; i < choice.count; ++i) {
        const Imf::Channel* channel = file.header().channels().findChannel(choice.names[i]);
        if (channel && (channel->xSampling != 1 || channel->ySampling != 1))
            return decodeError(kExrCodec, "subsampled channels are not supported");
    }
    const Pixel size{window.max.x - window.min.x + 1, window.max.y - window.min.y + 1};
    Expected<Image, String> made = allocateImage({size, choice.format, 1.0f});
    if (!made) return made;
    std::byte* pixels = made.value().pixels();
    const size_t xStride = size_t(choice.count) * 4;
    Imf::FrameBuffer frame;
    for (int32_t i = 0; i < choice.count; ++i)
        frame.insert(choice.names[i], Imf::Slice::Make(Imf::FLOAT, pixels + 4 * i, window, xStride,
                                                       xStride * size_t(size.x), 1, 1, i == 3 ? 1.0 : 0.0));
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    return made;
}

}  // namespace

Expected<Image, String> decodeExr(Io::SeekableBinaryInputStream& stream) {
    try {
        return decode(stream);
    } catch (const std::bad_alloc&) {
        return decodeError(kExrCodec, "out of memory");
    } catch (const std::exception& e) {
        return decodeError(kExrCodec, e.what());
    }
}

}  // namespace Verrin::Detail
