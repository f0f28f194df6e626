// Helpers of the image tests: a sink that records what readers write, scratch files and
// the OpenImageIO command-line tools as the peer that makes and checks image files.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace kxtest {

using TsUtils::AColor;

// Records every call a reader makes.
class RecordingSink : public TsUtils::ImgBuffer {
public:
    void setSize(int32_t w, int32_t h) override {
        width = w;
        height = h;
        ++sizeCalls;
    }
    int32_t allocate() override {
        if (refuseAllocate || width < 0 || height < 0 || int64_t(width) * height > (int64_t(1) << 26))
            return 0;
        pixels.assign(size_t(width) * height, AColor{-7, -7, -7, -7});
        written.assign(size_t(width) * height, 0);
        allocated = true;
        return 1;
    }
    void freeStorage() override {
        pixels.clear();
        written.clear();
        allocated = false;
    }
    void setPixelPacked(int32_t x, int32_t y, uint32_t c) override {
        ++packedCalls;
        store(
            x, y,
            {((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, (c >> 24) / 255.0f});
        packed.resize(pixels.size());
        packed[index(x, y)] = c;
    }
    void setPixel(int32_t x, int32_t y, const AColor& c) override {
        ++floatCalls;
        store(x, y, c);
    }

    const AColor& at(int x, int y) const { return pixels.at(index(x, y)); }
    uint32_t packedAt(int x, int y) const { return packed.at(index(x, y)); }
    bool wasWritten(int x, int y) const { return written.at(index(x, y)) != 0; }
    int writtenCount() const {
        int n = 0;
        for (char w : written) n += w;
        return n;
    }

    int32_t width = 0, height = 0;
    int sizeCalls = 0, packedCalls = 0, floatCalls = 0;
    bool allocated = false;
    bool refuseAllocate = false;
    bool outOfBounds = false;
    std::vector<AColor> pixels;
    std::vector<uint32_t> packed;
    std::vector<char> written;

private:
    size_t index(int x, int y) const { return size_t(y) * size_t(width) + size_t(x); }
    void store(int x, int y, const AColor& c) {
        if (!allocated || x < 0 || y < 0 || x >= width || y >= height) {
            outOfBounds = true;
            return;
        }
        pixels[index(x, y)] = c;
        written[index(x, y)] = 1;
    }
};

// One load into a RecordingSink.
struct Decoded {
    RecordingSink sink;
    TsUtils::IMGINFO info;
    TsUtils::ErrorCode result;
};
using ImageFileLoader = TsUtils::ErrorCode& (*)(TsUtils::ErrorCode&, const char*, TsUtils::ImgBuffer*,
                                                TsUtils::IMGINFO*);

// Loads fileName by load into d; true when the load succeeded.
inline bool decode(Decoded& d, const char* fileName, ImageFileLoader load) {
    load(d.result, fileName, &d.sink, &d.info);
    return d.result.isOk();
}

using ImageArrayLoader = TsUtils::ErrorCode& (*)(TsUtils::ErrorCode&, const uint8_t*, int64_t,
                                                 TsUtils::ImgBuffer*, TsUtils::IMGINFO*);

// Loads bytes by load into d; true when the load succeeded.
inline bool decode(Decoded& d, const std::vector<uint8_t>& bytes, ImageArrayLoader load) {
    load(d.result, bytes.data(), int64_t(bytes.size()), &d.sink, &d.info);
    return d.result.isOk();
}

using ImageHeaderLoader = TsUtils::ErrorCode& (*)(TsUtils::ErrorCode&, const char*, TsUtils::IMGINFO*);

// A hostile file: load fails with code before it sizes the sink, and header with headerCode.
inline void expectRefusedUnsized(const std::string& path, ImageFileLoader load, ImageHeaderLoader header,
                                 int code, int headerCode, const char* what) {
    RecordingSink sink;
    TsUtils::ErrorCode r;
    load(r, path.c_str(), &sink, nullptr);
    EXPECT_EQ(r.getCode(), code) << what;
    EXPECT_EQ(sink.sizeCalls, 0) << what;
    TsUtils::IMGINFO info;
    header(r, path.c_str(), &info);
    EXPECT_EQ(r.getCode(), headerCode) << what << " " << r.toString().c_str();
}

// The name prefixed with the running test's suite and name, so that tests share no file.
inline std::string testScratchName(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string prefix = info ? std::string(info->test_suite_name()) + "_" + info->name() + "_" : "";
    return prefix + name;
}

// A path under the test's scratch folder (TMPDIR), named after the running test.
inline std::string scratchPath(const std::string& name) { return kxos::scratchPath(testScratchName(name)); }

// scratchPath(name) as an empty folder: what an earlier run left there is removed.
inline std::string emptyScratchFolder(const std::string& name) {
    return kxos::freshScratchFolder(testScratchName(name));
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Builds a file's bytes field by field, in either byte order.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes& be16(uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes& be32(uint32_t v) { return be16(v >> 16).be16(v); }
    Bytes& le16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& le32(uint32_t v) { return le16(v).le16(v >> 16); }
    Bytes& text(const char* s) {
        while (*s) u8(uint8_t(*s++));
        return *this;
    }
    Bytes& fill(size_t n, uint8_t v) {
        b.insert(b.end(), n, v);
        return *this;
    }
    Bytes& zeros(size_t n) { return fill(n, 0); }
    // n copies of a short pattern.
    Bytes& repeat(size_t n, std::initializer_list<uint8_t> pattern) {
        for (size_t i = 0; i < n; ++i) b.insert(b.end(), pattern);
        return *this;
    }
    Bytes& add(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    // A section: its 32-bit big-endian length, then the bytes.
    Bytes& section(const Bytes& inner) { return be32(uint32_t(inner.b.size())).add(inner.b); }
    // Writes the bytes to a scratch file of the running test; returns its path.
    std::string write(const std::string& name) const {
        const std::string path = scratchPath(name);
        writeBytes(path, b);
        return path;
    }
};

// Files may grow to this many bytes while alive: a full disk for the writers.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved;
    sighandler_t m_handler;
};

// A DDS file header: size x w, the pixel format's flags, FourCC code, bit count and channel
// masks; size is the header's own length field.
inline Bytes ddsHeader(uint32_t w, uint32_t h, uint32_t flags, uint32_t code, uint32_t bits = 0,
                       uint32_t r = 0, uint32_t g = 0, uint32_t b = 0, uint32_t a = 0, uint32_t size = 124) {
    Bytes d;
    d.text("DDS ").le32(size).le32(0x1007).le32(h).le32(w).zeros(4 * 14);
    d.le32(32).le32(flags).le32(code).le32(bits).le32(r).le32(g).le32(b).le32(a).le32(0x1000).zeros(16);
    return d;
}

// A Softimage PIC header of w x h with the given channel packets.
inline Bytes picHeader(int w, int h, std::vector<std::array<uint8_t, 4>> packets) {
    Bytes p;
    p.be32(0x5380F634u).be32(0).zeros(80).text("PICT").be16(w).be16(h).be32(0x3F800000u).be16(3).be16(0);
    for (const auto& k : packets) p.u8(k[0]).u8(k[1]).u8(k[2]).u8(k[3]);
    return p;
}

// The 512-byte header of an SGI file.
inline Bytes sgiHeader(int storage, int bpc, int w, int h, int z) {
    Bytes s;
    s.be16(474).u8(storage).u8(bpc).be16(3).be16(w).be16(h).be16(z).be32(0).be32(255).zeros(4);
    s.zeros(80).be32(0).zeros(404);
    return s;
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    const std::string bytes = kxos::fileContent(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Runs a shell command; returns its exit status and, when wanted, its standard output.
inline int runCommand(const std::string& command, std::string* output = nullptr) {
    int status = -1;
    std::string text = kxos::commandOutput(command + " 2>&1", &status);
    if (output) *output = std::move(text);
    return status;
}

inline std::string quote(const std::string& s) { return kxos::shellWord(s); }

// How many files' paths start with this one (the file and its temporary siblings).
inline int filesStartingWith(const std::string& path) {
    std::string out;
    runCommand("ls -1 " + quote(path) + "* 2>/dev/null | wc -l", &out);
    return std::atoi(out.c_str());
}

// A clean folder of the running test's own under TMPDIR ("<prefix>_<test name>"), emptied
// first; its path.
inline std::string cleanTestFolder(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return kxos::freshScratchFolder(prefix + "_" + info->name());
}

// The names of a folder's entries, sorted.
inline std::vector<std::string> filesIn(const std::string& dir) {
    const std::set<std::string> names = kxos::folderEntries(dir);
    return std::vector<std::string>(names.begin(), names.end());
}

// An image file made by the image tool in the scratch folder: "oiiotool --nosoftwareattrib
// <arguments> -o <path>"; its path.
inline std::string makeWithTool(const std::string& name, const std::string& arguments) {
    const std::string path = scratchPath(name);
    std::string log;
    EXPECT_EQ(runCommand("oiiotool --nosoftwareattrib " + arguments + " -o " + quote(path), &log), 0) << log;
    return path;
}

inline void expectColor(const AColor& c, float r, float g, float b, float a, const char* what) {
    EXPECT_NEAR(c.r, r, 1e-5) << what;
    EXPECT_NEAR(c.g, g, 1e-5) << what;
    EXPECT_NEAR(c.b, b, 1e-5) << what;
    EXPECT_NEAR(c.a, a, 1e-5) << what;
}

// What OpenImageIO reads from a file: its size, channel count and stored integer values
// (alpha left unassociated, as the file holds it).
struct PeerImage {
    int width = 0, height = 0, channels = 0;
    std::vector<double> values;  // the stored values as OpenImageIO reports them
    double at(int x, int y, int c) const { return values.at((size_t(y) * width + x) * channels + c); }
};

inline bool peerRead(const std::string& path, PeerImage& image, std::string* log = nullptr) {
    std::string out;
    if (runCommand("oiiotool -iconfig oiio:UnassociatedAlpha 1 --dumpdata " + quote(path), &out) != 0) {
        if (log) *log = out;
        return false;
    }
    std::istringstream lines(out);
    std::string line;
    bool header = false;
    while (std::getline(lines, line)) {
        if (!header) {
            int w, h, c;
            size_t colon = line.find(':');
            if (colon != std::string::npos &&
                std::sscanf(line.c_str() + colon + 1, "%d x %d, %d", &w, &h, &c) == 3) {
                image.width = w, image.height = h, image.channels = c;
                header = true;
            }
            continue;
        }
        size_t colon = line.find("):");
        if (line.find("Pixel (") == std::string::npos || colon == std::string::npos) continue;
        std::istringstream vals(line.substr(colon + 2));
        for (int c = 0; c < image.channels; ++c) {
            double v;
            vals >> v;
            image.values.push_back(v);
        }
    }
    if (log) *log = out;
    return header && image.values.size() == size_t(image.width) * image.height * image.channels;
}

// Expects every packed pixel of the sink to hold what the peer stores: red, green and blue of a
// colour peer, or its grey in all three (a peer of grey, or of grey and alpha); alpha as alphaOf
// gives it at (x, y), unchecked without one. `what` names the case in each failure.
inline void expectPackedAsPeer(const RecordingSink& sink, const PeerImage& peer, const std::string& what,
                               const std::function<double(int x, int y)>& alphaOf = nullptr) {
    const bool grey = peer.channels <= 2;
    for (int y = 0; y < peer.height; ++y)
        for (int x = 0; x < peer.width; ++x) {
            const uint32_t p = sink.packedAt(x, y);
            EXPECT_EQ((p >> 16) & 255, peer.at(x, y, 0)) << what << " " << x << "," << y;
            EXPECT_EQ((p >> 8) & 255, peer.at(x, y, grey ? 0 : 1)) << what << " " << x << "," << y;
            EXPECT_EQ(p & 255, peer.at(x, y, grey ? 0 : 2)) << what << " " << x << "," << y;
            if (alphaOf) {
                EXPECT_EQ(p >> 24, alphaOf(x, y)) << what << " " << x << "," << y;
            }
        }
}

// An image the tool makes from a pattern (the arguments of oiiotool's --pattern and what
// follows them) in the scratch folder as name, and what the tool reads back from it; the file's
// path, or empty (the test failed) when either step did not work.
inline std::string peerPattern(const std::string& name, const std::string& pattern, PeerImage& peer) {
    const std::string path = scratchPath(name);
    std::string log;
    if (runCommand("oiiotool --pattern " + pattern + " -o " + quote(path), &log) != 0 ||
        !peerRead(path, peer, &log)) {
        ADD_FAILURE() << path << "\n" << log;
        return {};
    }
    return path;
}

}  // namespace kxtest
