// Decoders that tests register with the image library, and a data source to feed them.
//
// The raw test format, "image/x-test-raw", feeds pictures without a codec: "VRAW", then width,
// height and pixel format (int32) and gamma (float), then the level-0 bytes, taken as they are
// whatever their count (so that an image handing over too few bytes can be made too).
//
// The counting decoder, "image/x-test-counting", reads the raw format, counts its decodes and can
// hold them at a gate: the tests of the texture cache force its interleavings with it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/verrin_image/image.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/model/data_source.h"

namespace kestrix::testing {

// Registers both decoders (once) and returns the raw format.
Verrin::ImageFormat registerTestImageDecoders();
Verrin::Io::ContentType rawTestImageType();
Verrin::Io::ContentType countingTestImageType();

std::vector<uint8_t> rawTestImage(const Verrin::Image::Descriptor& descriptor, const void* pixels,
                                  int64_t bytes);
template <class T>
std::vector<uint8_t> rawTestImage(int32_t width, int32_t height, Verrin::Image::PixelFormat format,
                                  const std::vector<T>& pixels, float gamma = 1.0f) {
    return rawTestImage({Verrin::Pixel{width, height}, format, gamma}, pixels.data(),
                        int64_t(pixels.size() * sizeof(T)));
}

class CountingDecoder {
public:
    // Registered with the library on first use.
    static CountingDecoder& instance();

    int decodes() const;
    // Zero decodes, gate open.
    void reset();
    // Decodes wait at the gate until it opens.
    void close();
    void open();
    // Blocks until that many decodes are waiting at the gate.
    void waitUntilWaiting(int count);

private:
    CountingDecoder() = default;
    Verrin::Expected<Verrin::Image, Verrin::String> decode(Verrin::Io::SeekableBinaryInputStream& stream);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_decodes = 0;
    int m_waiting = 0;
    bool m_closed = false;
};

// Bytes as an image source with the cache key, time stamp and content type a test gives it;
// counts its openings. The time stamp can change under a holder, as a file's does.
class TestImageSource : public Verrin::IDataSource {
public:
    static Verrin::EntityHolder<TestImageSource> create(std::vector<uint8_t> bytes,
                                                        Verrin::Optional<Verrin::Io::ContentType> contentType,
                                                        Verrin::Io::FileId key,
                                                        Verrin::Optional<Verrin::Io::TimeStamp> timeStamp);
    TestImageSource(std::vector<uint8_t> bytes, Verrin::Optional<Verrin::Io::ContentType> contentType,
                    Verrin::Io::FileId key, Verrin::Optional<Verrin::Io::TimeStamp> timeStamp);

    Verrin::StringView getClassName() const override;
    Verrin::EntityHolder<Verrin::Entity> createInstance() const override;
    Verrin::Optional<Verrin::String> getName() const override;
    Verrin::String getDescription() const override;
    Verrin::Optional<Verrin::Io::ContentType> getContentType() const override;
    Verrin::AutoPtr<Verrin::Io::SeekableBinaryInputStream> openForReading() const override;
    Verrin::AutoPtr<Verrin::Io::SeekableBinaryOutputStream> openForWriting(
        const Verrin::Optional<Verrin::Io::ContentType>& contentType) override;
    Verrin::Optional<int64_t> getSize() const override;
    Verrin::Optional<Verrin::Io::TimeStamp> getTimeStamp() const override;
    Verrin::Io::FileId getCacheKey() const override;

    void setTimeStamp(Verrin::Optional<Verrin::Io::TimeStamp> timeStamp);
    int openings() const;

private:
    std::vector<uint8_t> m_bytes;
    Verrin::Optional<Verrin::Io::ContentType> m_contentType;
    Verrin::Io::FileId m_key;
    mutable std::mutex m_mutex;
    Verrin::Optional<Verrin::Io::TimeStamp> m_timeStamp;
    mutable int m_openings = 0;
};

}  // namespace kestrix::testing
