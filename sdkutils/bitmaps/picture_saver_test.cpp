#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sdkutils/bitmaps/image_savers.h"
#include "sdkutils/bitmaps/image_writer_options.h"
#include "sdkutils/bitmaps/test_support.h"

using namespace TsUtils;

namespace {

constexpr int kW = 7, kH = 5;

std::vector<uint8_t> picture() {
    std::vector<uint8_t> px(size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &px[(size_t(y) * kW + x) * 4];
            p[0] = uint8_t(x * 36), p[1] = uint8_t(y * 60), p[2] = uint8_t(200 - x * 20),
            p[3] = uint8_t(255 - y * 50);
        }
    return px;
}

IMGINFO infoOf(int reserved = 0) {
    IMGINFO info;
    info.width = kW, info.height = kH, info.bitsPerPixel = 32, info.channels = 4, info.bytesPerPixel = 4;
    info.reserved = reserved;
    return info;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

TEST(SavePictureFile, EveryExtensionGetsItsFormat) {
    EXPECT_STREQ(pictureFileExtensions(),
                 "png, bmp, tga, hdr, sgi, rgb, rgba, jpg, jpeg, exr, pic, tif, tiff, tx, tex");
    const std::vector<uint8_t> px = picture();
    const IMGINFO info = infoOf();
    struct Case {
        const char* name;
        const char* format;  // as the image tool names it
        int channels;
    } const cases[] = {
        {"a.png", "png", 4},   {"b.bmp", "bmp", 3},     {"c.tga", "targa", 4},     {"d.hdr", "hdr", 3},
        {"e.sgi", "sgi", 4},   {"f.rgb", "sgi", 4},     {"g.rgba", "sgi", 4},      {"h.jpg", "jpeg", 3},
        {"i.JPEG", "jpeg", 3}, {"j.exr", "openexr", 4}, {"k.pic", "softimage", 4}, {"l.tif", "tiff", 4},
        {"m.Tiff", "tiff", 4}, {"n.tx", "tiff", 4},     {"o.PNG", "png", 4},
    };
    std::string command = "iinfo -v";
    for (const Case& c : cases) {
        const std::string path = kxtest::scratchPath(c.name);
        ASSERT_TRUE(isPictureFileName(path.c_str())) << c.name;
        const ErrorCode r = SavePictureFile(path.c_str(), &info, px.data(), true);
        ASSERT_TRUE(r.isOk()) << c.name << ": " << r.toString().c_str();
        command += " " + kxtest::quote(path);
    }
    std::string log;
    kxtest::runCommand(command, &log);
    for (const Case& c : cases) {
        const std::string path = kxtest::scratchPath(c.name);
        const size_t at = log.find(path + " ");
        ASSERT_NE(at, std::string::npos) << c.name << "\n" << log;
        int w = 0, h = 0, channels = 0;
        char type[32] = {}, format[32] = {};
        const size_t colon = log.find(" : ", at);
        ASSERT_EQ(std::sscanf(log.c_str() + colon + 3, "%d x %d, %d channel, %31s %31s", &w, &h, &channels,
                              type, format),
                  5)
            << log.substr(at, 200);
        EXPECT_EQ(w, kW) << c.name;
        EXPECT_EQ(h, kH) << c.name;
        EXPECT_EQ(channels, c.channels) << c.name;
        EXPECT_STREQ(format, c.format) << c.name;
    }
}

TEST(SavePictureFile, PixelsOrderAndAlpha) {
    const std::vector<uint8_t> px = picture();
    // Colour order 0 with alpha, then blue first without.
    for (const auto& [reserved, alpha] : {std::pair<int, bool>{0, true}, std::pair<int, bool>{1, false}}) {
        const std::string path =
            kxtest::scratchPath("p" + std::to_string(reserved) + (alpha ? "a" : "") + ".tga");
        const IMGINFO info = infoOf(reserved);
        ASSERT_TRUE(SavePictureFile(path.c_str(), &info, px.data(), alpha).isOk());
        kxtest::PeerImage peer;
        std::string log;
        ASSERT_TRUE(kxtest::peerRead(path, peer, &log)) << log;
        ASSERT_EQ(peer.channels, alpha ? 4 : 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t* p = &px[(size_t(y) * kW + x) * 4];
                EXPECT_EQ(peer.at(x, y, 0), reserved ? p[2] : p[0]) << path << " " << x << "," << y;
                EXPECT_EQ(peer.at(x, y, 1), p[1]) << path;
                EXPECT_EQ(peer.at(x, y, 2), reserved ? p[0] : p[2]) << path;
                if (alpha) {
                    EXPECT_EQ(peer.at(x, y, 3), p[3]) << path;
                }
            }
    }
    // The options reach the savers: 16-bit PNG samples.
    ImageWriterOptionsInterface options;
    options.pngBitsPerChannel = 16;
    const std::string path = kxtest::scratchPath("sixteen.png");
    const IMGINFO info = infoOf();
    ASSERT_TRUE(SavePictureFile(path.c_str(), &info, px.data(), true, &options).isOk());
    std::string log;
    kxtest::runCommand("iinfo " + kxtest::quote(path), &log);
    EXPECT_NE(log.find("uint16 png"), std::string::npos) << log;
}

TEST(SavePictureFile, OtherNamesAreRefused) {
    const std::vector<uint8_t> px = picture();
    const IMGINFO info = infoOf();
    for (const char* name :
         {"x.xyz", "noextension", "x.gif", "x.psd", "x.tsimg", "x.", "x.jp", "dir.png/x"}) {
        const std::string path = kxtest::scratchPath(name);
        EXPECT_FALSE(isPictureFileName(path.c_str())) << name;
        const ErrorCode r = SavePictureFile(path.c_str(), &info, px.data(), true);
        ASSERT_EQ(r.getCode(), 5) << name;
        EXPECT_EQ(
            std::string(r.first()->message),
            "No image format for \"" + path + "\"; the extensions written are " + pictureFileExtensions());
        EXPECT_FALSE(exists(path)) << name;
    }
    // A target that is no file is refused by the saver.
    const std::string folder = kxtest::scratchPath("folder.bmp");
    ASSERT_EQ(kxtest::runCommand("mkdir -p " + kxtest::quote(folder)), 0);
    EXPECT_EQ(SavePictureFile(folder.c_str(), &info, px.data(), false).getCode(), 1);
    IMGINFO empty = info;
    empty.width = 0;
    EXPECT_EQ(SavePictureFile(kxtest::scratchPath("empty.png").c_str(), &empty, px.data(), false).getCode(),
              6);
    EXPECT_EQ(SavePictureFile(kxtest::scratchPath("null.png").c_str(), &info, nullptr, false).getCode(), 6);
}
