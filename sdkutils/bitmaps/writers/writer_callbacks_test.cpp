/*
 * Drives the writer callbacks by hand, without a pixel source: the tests allocate or supply a line
 * and call bufferReady themselves. They cover the bookkeeping of line buffers, the way from a
 * refused write to the attached error sink, and the choice of one component for an SGI plane.
 * Writes to /dev/full fail with "No space left on device", which makes the expected message
 * predictable.
 */
#include "sdkutils/bitmaps/writers/writer_callbacks.h"

#include <gtest/gtest.h>

#include <vector>

#include "sdkutils/bitmaps/pixel_buffer_interface.h"
#include "sdkutils/bitmaps/writers/image_writer_options.h"

using namespace TsUtils;

namespace {
const int32_t kRegion[8] = {0, 0, 5, 1, 5, 1, 0, 0};
}

TEST(WriterCallbacks, LineBuffers) {
    PNGWriter png(0, -1, kRegion, kPixelRGB16, 1, 3, 6, 0);
    EXPECT_EQ(png.getFlags(), 8);
    ASSERT_TRUE(png.allocateBuffers(5, 2).isOk());
    // 5 pixels of 6 bytes; the 7 spare bytes of a PNG buffer are not part of the line size.
    EXPECT_EQ(png.getLineBytes(), 30);
    EXPECT_EQ(png.lineBuffers.count(), 2);
    EXPECT_EQ(png.getBufferSize(30), 37);
    ASSERT_TRUE(png.allocateBuffers(5, 1).isOk());  // buffers of repeated calls accumulate
    EXPECT_EQ(png.lineBuffers.count(), 3);
    // Three buffers have indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(png.getBuffer(3), nullptr);
    EXPECT_EQ(png.getAlphaBuffer(0), nullptr);
    png.freeBuffers();
    EXPECT_EQ(png.lineBuffers.count(), 0);
    EXPECT_EQ(png.lineBuffers.capacity(), 0);

    BMPWriter bmp(0, -1, kRegion, kPixelRGB8, 1, 3, 3, 0x2000);
    EXPECT_EQ(bmp.getFlags(), 24);
    bmp.rowSize = 16;  // a line of 5 pixels (15 bytes) is written as 16
    EXPECT_EQ(bmp.getBufferSize(15), 16);
    EXPECT_EQ(bmp.region[2], 5);
}

TEST(WriterCallbacks, WriteErrorsGoToTheSourcesSink) {
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Unbuffered, so the write fails inside bufferReady, where errno is examined, and not at
    // fclose.
    setvbuf(full, nullptr, _IONBF, 0);
    ImageWriterOptionsInterface options;
    TGAWriter tga(0, -1, kRegion, kPixelRGB8, 1, 3, 3, 0);
    tga.file = full;
    tga.options = &options;
    ChannelPixelsErrorSink sink(&tga);
    // The callback looks its sink up among its interfaces, so creating the sink is not enough: it
    // has to be added.
    tga.addInterface(&sink, 0);
    uint8_t line[15] = {};
    tga.bufferReady(0, 5, 0, line, nullptr, 0, 0);
    ASSERT_TRUE(sink.hasError());
    EXPECT_EQ(sink.error().getCode(), 7);
    EXPECT_STREQ(sink.error().first()->message, "TGA write error: (No space left on device)");
    EXPECT_STREQ(sink.error().first()->location, "TGAWriter::bufferReady");
    options.tgaImageType = 10;
    tga.bufferReady(0, 5, 0, line, nullptr, 0, 0);  // skipped: an error is stored already
    EXPECT_STREQ(sink.error().first()->message, "TGA write error: (No space left on device)");
    // The sink is declared after tga and destroyed before it, so it is detached while both exist.
    tga.removeInterface(&sink);

    // Without a sink a report is dropped.
    SGIWriter sgi(0, -1, kRegion, kPixelRGB8, 1, 3, 3, 0);
    sgi.file = full;
    sgi.options = &options;
    // There is nothing to compare here: the failed write must simply return without a sink to
    // store it.
    sgi.bufferReady(0, 5, 0, line, nullptr, 0, 0);

    BMPWriter bmp(0, -1, kRegion, kPixelRGB8, 1, 3, 3, 0);
    bmp.file = full;
    // Set before allocateBuffers, which takes the buffer size from it. bufferReady then has room
    // to zero the sixteenth byte of the 15-byte line.
    bmp.rowSize = 16;
    ChannelPixelsErrorSink bmpSink(&bmp);
    bmp.addInterface(&bmpSink, 0);
    ASSERT_TRUE(bmp.allocateBuffers(5, 1).isOk());
    bmp.bufferReady(0, 5, 0, bmp.getBuffer(0), nullptr, 0, 0);
    EXPECT_EQ(bmpSink.error().getCode(), 7);
    EXPECT_STREQ(bmpSink.error().first()->message, "BMP write error: (No space left on device)");
    bmp.removeInterface(&bmpSink);
    std::fclose(full);
}

TEST(WriterCallbacks, SgiPlanesPickOneComponent) {
    char* data = nullptr;
    size_t size = 0;
    FILE* mem = open_memstream(&data, &size);
    ImageWriterOptionsInterface options;
    options.sgiBitsPerChannel = 16;
    const int32_t region[8] = {0, 0, 2, 1, 2, 1, 0, 0};
    SGIWriter sgi(0, 0, region, kPixelRGBA16, 1, 3, 8, 0);
    sgi.file = mem;
    // Component 2 of 4 selects samples 2 and 6 of the line below, 0x1234 and 0xabcd, each written
    // high byte first.
    sgi.channel = 2;
    sgi.channels = 4;
    sgi.options = &options;
    const uint16_t line[8] = {1, 2, 0x1234, 4, 5, 6, 0xabcd, 8};
    sgi.bufferReady(0, 2, 0, const_cast<uint16_t*>(line), nullptr, 0, 0);
    // Closing the stream brings data and size up to date for the comparison.
    std::fclose(mem);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), (std::vector<uint8_t>{0x12, 0x34, 0xab, 0xcd}));
    free(data);
}
