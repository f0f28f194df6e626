// What the image library's tests share: files made by oiiotool in the test's scratch folder,
// the pixel values oiiotool reports for them, and decoding bytes through the library.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/verrin_image/image.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/stream.h"

namespace kestrix::testing {

using kxos::scratchPath;

// Standard output of the command; a failure of the test when it exits with an error.
inline std::string runPeer(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    const int status = pclose(pipe);
    if (status != 0) ADD_FAILURE() << command << " failed:\n" << out;
    return out;
}

inline std::vector<uint8_t> fileBytes(const std::string& path) {
    const std::string bytes = kxos::fileContent(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// An asymmetric picture: four different corner colours, alpha included.
inline std::string patternArgs(int width, int height, int channels) {
    return "--pattern fill:topleft=0.9,0.1,0.2,1:topright=0.3,0.8,0.4,0.5:bottomleft=0.1,0.2,0.7,0.25:"
           "bottomright=0.6,0.5,0.05,0.75 " +
           std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(channels);
}

// The pixels of `oiiotool --dumpdata`: the stored values (integers for integer files, alpha
// not multiplied in), with the data window's corner moved to (0, 0).
struct PeerPixels {
    int width = 0, height = 0, channels = 0;
    std::vector<double> values;  // row after row, top first

    double at(int x, int y, int c) const { return values[(size_t(y) * width + x) * channels + c]; }
};

inline PeerPixels peerPixels(const std::string& path) {
    PeerPixels p;
    std::istringstream lines(runPeer("oiiotool --iconfig oiio:UnassociatedAlpha 1 --dumpdata " + path));
    std::string line;
    struct Entry {
        int x, y;
        std::vector<double> v;
    };
    std::vector<Entry> entries;
    int minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    while (std::getline(lines, line)) {
        int x, y, used = 0;
        if (std::sscanf(line.c_str(), " Pixel (%d, %d):%n", &x, &y, &used) != 2 || used == 0) continue;
        std::string rest = line.substr(size_t(used));
        rest = rest.substr(0, rest.find('('));
        std::istringstream numbers(rest);
        Entry e{x, y, {}};
        for (double v; numbers >> v;) e.v.push_back(v);
        minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x),
        maxY = std::max(maxY, y);
        entries.push_back(std::move(e));
    }
    if (entries.empty()) return p;
    p.width = maxX - minX + 1, p.height = maxY - minY + 1, p.channels = int(entries[0].v.size());
    p.values.assign(size_t(p.width) * p.height * p.channels, 0.0);
    for (const Entry& e : entries)
        for (int c = 0; c < p.channels && c < int(e.v.size()); ++c)
            p.values[(size_t(e.y - minY) * p.width + (e.x - minX)) * p.channels + c] = e.v[size_t(c)];
    return p;
}

inline Verrin::Expected<Verrin::Image, Verrin::String> decodeBytes(const std::vector<uint8_t>& bytes,
                                                                   const char16_t* contentType) {
    const auto format =
        Verrin::getImageFormatFromContentType(Verrin::Io::ContentType(Verrin::String(contentType)));
    if (!format) return Verrin::makeUnexpected(format.error());
    Verrin::Io::MemoryInputStream stream(bytes.data(), int64_t(bytes.size()));
    return Verrin::makeImage(stream, format.value(), Verrin::TaskProgress());
}

// One component of a decoded pixel as a number: the stored integer, the float, or the decoded
// shared-exponent value.
inline double componentOf(const Verrin::Image& image, int x, int y, int c) {
    using PF = Verrin::Image::PixelFormat;
    const auto& d = image.descriptor();
    const int32_t bpp = Verrin::Image::getPixelFormatBytesPerPixel(d.pixelFormat);
    const int32_t channels = Verrin::Image::getPixelFormatChannelCount(d.pixelFormat);
    const std::byte* p = image.pixels() + (int64_t(y) * d.imageSize.x + x) * bpp;
    if (d.pixelFormat == PF::Rgbe || d.pixelFormat == PF::MonoExp) {
        const auto* b = reinterpret_cast<const uint8_t*>(p);
        const int e = b[channels - 1];
        return e == 0 ? 0.0 : std::ldexp(b[c] + 0.5, e - 136);
    }
    const int32_t size = bpp / channels;
    if (size == 1) return double(uint8_t(p[c]));
    if (size == 2) {
        uint16_t v;
        std::memcpy(&v, p + 2 * c, 2);
        return v;
    }
    float f;
    std::memcpy(&f, p + 4 * c, 4);
    return f;
}

}  // namespace kestrix::testing
