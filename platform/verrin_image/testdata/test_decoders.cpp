/*
 * Builds and decodes a minimal raw picture format, and wraps its decoder in one that counts calls
 * and can hold them at a gate. Both are registered with the image library once. A test encodes
 * pixels with rawTestImage, serves them through TestImageSource, and the library calls back into
 * decodeRaw, directly or by way of the gate. One mutex and one condition variable carry all the
 * gate's state; the source has its own mutex for the time stamp and the opening count.
 */
#include "platform/verrin_image/testdata/test_decoders.h"

#include <cstring>
#include <exception>
#include <utility>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/stream.h"

namespace kestrix::testing {

using namespace Verrin;

namespace {

constexpr char kMagic[4] = {'V', 'R', 'A', 'W'};

// The raw format from the stream: the header, then every byte left as the pixels.
Expected<Image, String> decodeRaw(Io::SeekableBinaryInputStream& stream) {
    char magic[4];
    int32_t header[3];
    float gamma;
    // Evaluated left to right, so a wrong magic stops before the rest is read. The numbers are in
    // host byte order, just as rawTestImage copies them.
    if (stream.read(magic, 4) != 4 || std::memcmp(magic, kMagic, 4) != 0 || stream.read(header, 12) != 12 ||
        stream.read(&gamma, 4) != 4)
        return makeUnexpected(String(u"Raw test image: bad header"));
    std::vector<std::byte> bytes;
    std::byte chunk[4096];
    for (int64_t n; (n = stream.read(chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    // The pixels go to the Image in a verrinMalloc block, since a vector cannot give up its
    // storage.
    auto* pixels = static_cast<std::byte*>(verrinMalloc(bytes.size(), 1));
    if (!bytes.empty()) std::memcpy(pixels, bytes.data(), bytes.size());
    const Image::Descriptor descriptor{Pixel{header[0], header[1]}, Image::PixelFormat(header[2]), gamma};
    return Image(descriptor, Image::PixelData{pixels, int64_t(bytes.size())});
}

}  // namespace

// The part after "image/" has to match the name the decoder is registered under.
Io::ContentType rawTestImageType() { return Io::ContentType(String(u"image/x-test-raw")); }
Io::ContentType countingTestImageType() { return Io::ContentType(String(u"image/x-test-counting")); }

ImageFormat registerTestImageDecoders() {
    // The static initializer runs once even with concurrent callers; later calls return the same
    // format.
    static const ImageFormat s_raw = [] {
        const ImageFormat raw = Detail::registerImageDecoder(u"x-test-raw", &decodeRaw);
        CountingDecoder::instance();
        return raw;
    }();
    return s_raw;
}

std::vector<uint8_t> rawTestImage(const Image::Descriptor& descriptor, const void* pixels, int64_t bytes) {
    // The header takes 20 bytes: magic at 0, three integers at 4, gamma at 16. Two 4-byte pixels
    // therefore make 28 bytes. With no pixel bytes, the pointer is not touched.
    std::vector<uint8_t> out(20 + size_t(bytes));
    const int32_t header[3] = {descriptor.imageSize.x, descriptor.imageSize.y,
                               int32_t(descriptor.pixelFormat)};
    std::memcpy(out.data(), kMagic, 4);
    std::memcpy(out.data() + 4, header, 12);
    std::memcpy(out.data() + 16, &descriptor.imageGamma, 4);
    if (bytes > 0) std::memcpy(out.data() + 20, pixels, size_t(bytes));
    return out;
}

// ---- Counting decoder

CountingDecoder& CountingDecoder::instance() {
    static CountingDecoder* s_instance = [] {
        // Never deleted, so the pointer kept by the registered lambda stays valid until the
        // process ends.
        auto* decoder = new CountingDecoder;
        Detail::registerImageDecoder(u"x-test-counting", [decoder](Io::SeekableBinaryInputStream& stream) {
            return decoder->decode(stream);
        });
        return decoder;
    }();
    return *s_instance;
}

int CountingDecoder::decodes() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_decodes;
}

// Decodes still held are released and lower m_waiting themselves, so it is not zeroed here.
void CountingDecoder::reset() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_decodes = 0;
    m_closed = false;
    m_changed.notify_all();
}

// Nobody is notified, since closing the gate fulfils no waiter's condition.
void CountingDecoder::close() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
}

void CountingDecoder::open() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = false;
    m_changed.notify_all();
}

// Close the gate first: with it open, decode raises and lowers m_waiting under one hold of the
// lock, so this would never see it and could block for good.
void CountingDecoder::waitUntilWaiting(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_waiting >= count; });
}

Expected<Image, String> CountingDecoder::decode(Io::SeekableBinaryInputStream& stream) {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counted before the gate, so a held decode already shows in decodes(). The notification
        // is for waitUntilWaiting, which shares the condition variable with the gate; the lock is
        // dropped before decodeRaw, so released decodes can run side by side.
        ++m_decodes;
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_closed; });
        --m_waiting;
    }
    return decodeRaw(stream);
}

// ---- Test image source

EntityHolder<TestImageSource> TestImageSource::create(std::vector<uint8_t> bytes,
                                                      Optional<Io::ContentType> contentType, Io::FileId key,
                                                      Optional<Io::TimeStamp> timeStamp) {
    return Entity::construct<TestImageSource>(nullptr, std::move(bytes), std::move(contentType), key,
                                              timeStamp);
}

TestImageSource::TestImageSource(std::vector<uint8_t> bytes, Optional<Io::ContentType> contentType,
                                 Io::FileId key, Optional<Io::TimeStamp> timeStamp)
    : m_bytes(std::move(bytes)), m_contentType(std::move(contentType)), m_key(key), m_timeStamp(timeStamp) {}

StringView TestImageSource::getClassName() const { return u"TestImageSource"; }

// The new source takes the current time stamp, read under the lock, and starts with no openings.
EntityHolder<Entity> TestImageSource::createInstance() const {
    return create(m_bytes, m_contentType, m_key, getTimeStamp());
}

Optional<String> TestImageSource::getName() const { return String(u"test image"); }
String TestImageSource::getDescription() const { return String(u"test image source"); }
Optional<Io::ContentType> TestImageSource::getContentType() const { return m_contentType; }

AutoPtr<Io::SeekableBinaryInputStream> TestImageSource::openForReading() const {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_openings;
    }
    // The pointer is released and wrapped again to turn it into the interface's AutoPtr type.
    return AutoPtr<Io::SeekableBinaryInputStream>(
        makeAutoPtr<Io::MemoryInputStream>(m_bytes.data(), int64_t(m_bytes.size())).release());
}

AutoPtr<Io::SeekableBinaryOutputStream> TestImageSource::openForWriting(const Optional<Io::ContentType>&) {
    throw Exception(u"The test image source is read-only");
}

Optional<int64_t> TestImageSource::getSize() const { return int64_t(m_bytes.size()); }

// Locked because setTimeStamp may run on another thread. The bytes, content type and key do not
// change after construction and are read without the lock.
Optional<Io::TimeStamp> TestImageSource::getTimeStamp() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_timeStamp;
}

Io::FileId TestImageSource::getCacheKey() const { return m_key; }

// Only the stamp changes; bytes and cache key stay, so a holder sees the same key with a new time.
void TestImageSource::setTimeStamp(Optional<Io::TimeStamp> timeStamp) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_timeStamp = timeStamp;
}

int TestImageSource::openings() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_openings;
}

}  // namespace kestrix::testing
