// Every saver writes through a temporary file beside the target: these tests give the
// savers targets that must be refused (folders, devices, pipes, kernel files) and disks that
// fill up, and check that each fails with an error and leaves everything as it was.
#include "sdkutils/bitmaps/writers/image_output_file.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/base/system_reason.h"
#include "sdkutils/bitmaps/fake_pixel_source.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/bitmaps/writers/default_image_writer.h"
#include "sdkutils/bitmaps/writers/format_savers.h"

using namespace TsUtils;
using kxtest::FakePixelSource;

namespace {

constexpr int kSize = 128;

// Noise, so that no format compresses the image into a few kilobytes.
std::vector<uint8_t> noise(int w, int h) {
    std::vector<uint8_t> bytes(size_t(w) * h * 4);
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

struct NoiseSource {
    NoiseSource() : source(kSize, kSize), pixels(noise(kSize, kSize)) {
        color = source.addChannel("RGB color", kChannelColor, [&](int x, int y) {
            const uint8_t* p = &pixels[(size_t(y) * kSize + x) * 4];
            return AColor{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f};
        });
        alpha = source.addChannel("Alpha", kChannelAlpha, [&](int x, int y) {
            const float a = pixels[(size_t(y) * kSize + x) * 4 + 3] / 255.0f;
            return AColor{a, a, a, 1.0f};
        });
    }
    FakePixelSource source;
    std::vector<uint8_t> pixels;
    int32_t color, alpha;
};

IMGINFO pictureInfo(int w, int h) {
    IMGINFO info;
    info.width = w, info.height = h, info.bitsPerPixel = 32, info.channels = 4, info.bytesPerPixel = 4;
    info.reserved = 0;
    return info;
}

// One way of writing an image file, and how the image tool names the format it finds.
struct Writer {
    const char* name;
    const char* extension;
    const char* peerFormat;
    std::function<ErrorCode(NoiseSource&, const std::string&)> save;
};

// Through the dispatch of the per-element route, by format index, so that names without
// an extension (/dev/full) still reach the saver.
Writer perElement(const char* ext, int32_t index, const char* peer) {
    return {ext, ext, peer, [index](NoiseSource& s, const std::string& path) {
                return SaveImageFile_pb(path.c_str(), &s.source, s.color, s.alpha, index, 0, 1.0f, nullptr,
                                        nullptr);
            }};
}

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        perElement("png", 0, "png"),
        perElement("bmp", 1, "bmp"),
        perElement("tga", 2, "targa"),
        perElement("hdr", 3, "hdr"),
        perElement("sgi", 4, "sgi"),
        perElement("jpg", 5, "jpeg"),
        perElement("exr", 6, "openexr"),
        perElement("pic", 7, "softimage"),
        perElement("tif", 8, "tiff"),
        {"memory png", "png", "png",
         [](NoiseSource& s, const std::string& path) {
             const IMGINFO info = pictureInfo(kSize, kSize);
             return SavePNGFile(path.c_str(), &info, s.pixels.data());
         }},
        {"memory jpg", "jpg", "jpeg",
         [](NoiseSource& s, const std::string& path) {
             return SaveJPEGPixelsFile("SaveJPGFile", path.c_str(), kSize, kSize,
                                       reinterpret_cast<const uint32_t*>(s.pixels.data()), false, 99);
         }},
    };
    return all;
}

// The entries of a folder whose names start with prefix.
std::vector<std::string> entriesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& name : kxos::folderEntries(folder))
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    return found;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string baseOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

using kxtest::FileSizeLimit;

std::string scratchFolder(const char* name) { return kxos::scratchBase() + "/ImageOutputFile_" + name; }

// A 16 KiB tmpfs: a disk that really fills up. Needs the right to mount (root here).
class SmallTmpfs {
public:
    SmallTmpfs() : m_dir(scratchFolder("tmpfs")) {
        ::mkdir(m_dir.c_str(), 0755);
        m_mounted = ::mount("tmpfs", m_dir.c_str(), "tmpfs", 0, "size=16k") == 0;
    }
    ~SmallTmpfs() {
        if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
        ::rmdir(m_dir.c_str());
    }
    bool mounted() const { return m_mounted; }
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
    bool m_mounted = false;
};

struct FileState {
    bool exists = false;
    mode_t type = 0;
    dev_t rdev = 0;
    std::vector<uint8_t> bytes;
};

FileState stateOf(const std::string& path) {
    FileState s;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.type = st.st_mode & S_IFMT;
    s.rdev = st.st_rdev;
    if (S_ISREG(st.st_mode)) s.bytes = kxtest::readBytes(path);
    return s;
}

// A target that must fail: how to make it, the code the failure has, and what must still
// be there afterwards.
struct BadTarget {
    const char* name;
    int code;  // 1: refused before anything is written; 7: the disk filled up
    // The path for one writer's file, made ready; empty skips the case.
    std::function<std::string(const Writer&)> prepare;
    // The system's words the error must hold for why (no Windows wording), or null.
    const char* reason = nullptr;
};

class BadTargets : public ::testing::TestWithParam<BadTarget> {};

// Fills the rest of a file system: the file grows until the disk is full.
void fillUp(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::vector<char> block(1024, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
}

TEST_P(BadTargets, FailAndLeaveEverythingAsItWas) {
    const BadTarget& target = GetParam();
    NoiseSource scene;
    auto check = [&](const Writer& w, const std::string& path, const char* round) {
        const FileState before = stateOf(path);
        const size_t entriesBefore = entriesStartingWith(folderOf(path), baseOf(path)).size();
        ErrorCode r;
        if (std::string(target.name) == "FileSizeLimit") {
            FileSizeLimit limit(600);
            r = w.save(scene, path);
        } else {
            r = w.save(scene, path);
        }
        const std::string what = std::string(w.name) + " to " + path + round;
        EXPECT_EQ(r.getCode(), target.code) << what << ": " << r.toString().c_str();
        if (target.reason) {
            EXPECT_STREQ(systemReasonOf(r).c_str(), target.reason) << what << ": " << r.toString().c_str();
            EXPECT_NE(std::string(r.toString().c_str()).find(std::string(": ") + target.reason),
                      std::string::npos)
                << what << ": " << r.toString().c_str();
        }
        const FileState after = stateOf(path);
        EXPECT_EQ(after.exists, before.exists) << what;
        EXPECT_EQ(after.type, before.type) << what;
        EXPECT_EQ(after.rdev, before.rdev) << what;
        EXPECT_EQ(after.bytes, before.bytes) << what;
        // No temporary file stays beside the target.
        EXPECT_EQ(entriesStartingWith(folderOf(path), baseOf(path)).size(), entriesBefore) << what;
    };
    if (!target.prepare && target.code == 1) {
        // A disk mounted read-only: the old file stays, and no temporary can be made.
        SmallTmpfs tmpfs;
        if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
        const auto remount = [&](unsigned long flags) {
            return ::mount(nullptr, tmpfs.dir().c_str(), nullptr, MS_REMOUNT | flags, nullptr) == 0;
        };
        for (const Writer& w : writers()) {
            const std::string path = tmpfs.dir() + "/old." + w.extension;
            kxtest::writeBytes(path, {9, 9, 9});
            ASSERT_TRUE(remount(MS_RDONLY)) << std::strerror(errno);
            check(w, path, " (read-only)");
            ASSERT_TRUE(remount(0)) << std::strerror(errno);
            ::unlink(path.c_str());
        }
        return;
    }
    if (!target.prepare) {
        // A disk that fills up during the write, then one that is full from the start.
        SmallTmpfs tmpfs;
        if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
        const std::string filler = tmpfs.dir() + "/filler";
        for (const char* round : {" (filling up)", " (full)"})
            for (const Writer& w : writers()) {
                const std::string path = tmpfs.dir() + "/old." + w.extension;
                kxtest::writeBytes(path, {9, 9, 9});
                if (std::strstr(round, "(full)")) fillUp(filler);
                check(w, path, round);
                ::unlink(path.c_str());
                ::unlink(filler.c_str());
            }
        return;
    }
    for (const Writer& w : writers()) {
        const std::string path = target.prepare(w);
        if (path.empty()) GTEST_SKIP() << target.name << " cannot be made here";
        check(w, path, "");
    }
}

// A scratch path for one writer's file (the test's name would bring folders along).
std::string scratchTarget(const Writer& w, const char* kind) {
    std::string name = std::string("ImageOutputFile_") + kind + "-" + w.name + "." + w.extension;
    for (char& c : name)
        if (c == ' ') c = '_';
    return kxos::scratchPath(name);
}

const BadTarget kBadTargets[] = {
    {"Folder", 1,
     [](const Writer& w) {
         const std::string path = scratchTarget(w, "folder");
         ::mkdir(path.c_str(), 0755);
         return path;
     }},
    {"Fifo", 1,
     [](const Writer& w) {
         const std::string path = scratchTarget(w, "fifo");
         ::unlink(path.c_str());
         return ::mkfifo(path.c_str(), 0644) == 0 ? path : std::string();
     }},
    {"DeviceNode", 1,
     [](const Writer& w) {
         // A private copy of /dev/null: a device node outside /dev.
         const std::string path = scratchTarget(w, "device");
         ::unlink(path.c_str());
         return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? path : std::string();
     }},
    {"DanglingLink", 1,
     [](const Writer& w) {
         const std::string path = scratchTarget(w, "dangling");
         ::unlink(path.c_str());
         return ::symlink("/nonexistent-folder/target.png", path.c_str()) == 0 ? path : std::string();
     }},
    {"ProcVersion", 1, [](const Writer&) { return std::string("/proc/version"); }},
    {"SysKernel", 1, [](const Writer& w) { return std::string("/sys/kernel/kestrix.") + w.extension; }},
    {"DevFull", 1, [](const Writer&) { return std::string("/dev/full"); }},
    {"FileSizeLimit", 7,
     [](const Writer& w) {
         const std::string path = scratchTarget(w, "limit");
         kxtest::writeBytes(path, {9, 9, 9});
         return path;
     },
     "File too large"},
    {"FullTmpfs", 7, nullptr, "No space left on device"},
    {"ReadOnlyTmpfs", 1, nullptr, "Read-only file system"},
    {"ReadOnlyFolder", 1,
     [](const Writer& w) {
         // The right to write a folder is not asked of root: such a run has no case here.
         if (::geteuid() == 0) return std::string();
         const std::string folder = scratchFolder("readonly");
         ::mkdir(folder.c_str(), 0755);
         const std::string path = folder + "/old." + w.extension;
         ::chmod(folder.c_str(), 0755);
         kxtest::writeBytes(path, {9, 9, 9});
         ::chmod(folder.c_str(), 0555);
         return path;
     },
     "Permission denied"},
};

INSTANTIATE_TEST_SUITE_P(ImageOutputFile, BadTargets, ::testing::ValuesIn(kBadTargets),
                         [](const ::testing::TestParamInfo<BadTarget>& info) { return info.param.name; });

// A disk that takes all but the file's last byte: what fails is the write that ends the file
// (a TIFF's directory, an EXR's last chunk, what stdio still buffers), which must say why as
// a write in the middle does, and keep the old file.
TEST(ImageOutputFile, ALastWriteTheSystemRefusesSaysWhy) {
    NoiseSource scene;
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        const std::string path = scratchTarget(w, "last-write");
        ::unlink(path.c_str());
        ErrorCode r = w.save(scene, path);
        ASSERT_TRUE(r.isOk()) << r.toString().c_str();
        const int64_t size = int64_t(kxtest::readBytes(path).size());
        ASSERT_GT(size, 1);
        kxtest::writeBytes(path, {9, 9, 9});
        {
            FileSizeLimit limit(rlim_t(size - 1));
            r = w.save(scene, path);
        }
        EXPECT_EQ(r.getCode(), 7) << r.toString().c_str();
        EXPECT_STREQ(systemReasonOf(r).c_str(), "File too large") << r.toString().c_str();
        EXPECT_EQ(kxtest::readBytes(path), (std::vector<uint8_t>{9, 9, 9}));
        EXPECT_EQ(entriesStartingWith(folderOf(path), baseOf(path)).size(), 1u);
        ::unlink(path.c_str());
    }
}

// What the image tool says of each file: "W x H" and the format's name, in one run (the
// tool takes a while to start).
struct PeerInfo {
    int width = 0, height = 0;
    std::string format;
};
std::map<std::string, PeerInfo> peerInfo(const std::vector<std::string>& paths, std::string& log) {
    std::string command = "iinfo -v";
    for (const std::string& p : paths) command += " " + kxtest::quote(p);
    kxtest::runCommand(command, &log);
    std::map<std::string, PeerInfo> found;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        std::string path = line.substr(0, colon);
        path.erase(path.find_last_not_of(' ') + 1);
        PeerInfo info;
        char type[64] = {}, name[64] = {};
        int channels = 0;
        if (std::sscanf(line.c_str() + colon + 3, "%d x %d, %d channel, %63s %63s", &info.width, &info.height,
                        &channels, type, name) == 5) {
            info.format = name;
            found[path] = info;
        }
    }
    return found;
}

// Restores the process's file-creation mask.
struct Umask {
    explicit Umask(mode_t mask) : saved(::umask(mask)) {}
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

mode_t modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(ImageOutputFile, WritesLandWhole) {
    NoiseSource scene;
    Umask mask(027);
    std::vector<std::pair<std::string, const Writer*>> written;
    for (const Writer& w : writers()) {
        // A new file: permission bits 0666 less the mask, and no temporary file beside it.
        const std::string path = scratchTarget(w, "new");
        ::unlink(path.c_str());
        ErrorCode r = w.save(scene, path);
        ASSERT_TRUE(r.isOk()) << w.name << ": " << r.toString().c_str();
        EXPECT_EQ(modeOf(path), 0640u) << w.name;
        EXPECT_EQ(entriesStartingWith(folderOf(path), baseOf(path)).size(), 1u) << w.name;
        written.emplace_back(path, &w);

        // A replaced file keeps its permission bits.
        const std::string kept = scratchTarget(w, "kept");
        kxtest::writeBytes(kept, {1, 2, 3});
        ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
        r = w.save(scene, kept);
        ASSERT_TRUE(r.isOk()) << w.name << ": " << r.toString().c_str();
        EXPECT_EQ(modeOf(kept), 0604u) << w.name;
        written.emplace_back(kept, &w);

        // A link to a file: the file is written, the link stays.
        const std::string target = scratchTarget(w, "linked");
        const std::string link = scratchTarget(w, "link");
        kxtest::writeBytes(target, {1, 2, 3});
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        r = w.save(scene, link);
        ASSERT_TRUE(r.isOk()) << w.name << ": " << r.toString().c_str();
        struct stat st;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << w.name;
        EXPECT_EQ(entriesStartingWith(folderOf(target), baseOf(target)).size(), 1u) << w.name;
        written.emplace_back(target, &w);
    }
    std::vector<std::string> paths;
    for (const auto& f : written) paths.push_back(f.first);
    std::string log;
    const std::map<std::string, PeerInfo> peer = peerInfo(paths, log);
    for (const auto& [path, w] : written) {
        const auto it = peer.find(path);
        ASSERT_TRUE(it != peer.end()) << w->name << " " << path << "\n" << log;
        EXPECT_EQ(it->second.width, kSize) << path;
        EXPECT_EQ(it->second.height, kSize) << path;
        EXPECT_EQ(it->second.format, w->peerFormat) << path;
    }
}

TEST(ImageOutputFile, RefusalsSayWhy) {
    NoiseSource scene;
    const std::string folder = scratchFolder("a-folder.png");
    ::mkdir(folder.c_str(), 0755);
    ErrorCode r =
        SaveImageFile_pb(folder.c_str(), &scene.source, scene.color, -1, -1, 0, 1, nullptr, nullptr);
    ASSERT_EQ(r.getCode(), 1);
    EXPECT_STREQ(r.first()->location, "SavePNGFile_pb");
    EXPECT_EQ(std::string(r.first()->message), "Cannot write \"" + folder + "\": it is a folder");
    r = SaveImageFile_pb("/dev/full", &scene.source, scene.color, -1, 0, 0, 1, nullptr, nullptr);
    EXPECT_STREQ(r.first()->message, "Cannot write \"/dev/full\": it is not a regular file");
    r = SaveImageFile_pb("/proc/version", &scene.source, scene.color, -1, 0, 0, 1, nullptr, nullptr);
    EXPECT_STREQ(r.first()->message, "Cannot write \"/proc/version\": it is in the system folder /proc");
    // Not even a new file goes into /dev.
    r = SaveImageFile_pb("/dev/kestrix-test.png", &scene.source, scene.color, -1, -1, 0, 1, nullptr, nullptr);
    EXPECT_EQ(r.getCode(), 1);
    EXPECT_TRUE(entriesStartingWith("/dev", "kestrix-test").empty());
}

}  // namespace

namespace {

TEST(ImageOutputFile, TheFinalNameIsCheckedAgainBeforeTheRename) {
    const std::string path = scratchFolder("changed.png");
    ::unlink(path.c_str());
    ImageOutputFile out;
    ErrorCode r;
    ASSERT_TRUE(out.create(r, "test", path.c_str()));
    ASSERT_EQ(std::fputs("data", out.file()), 1);
    // Meanwhile something that is no file took the name.
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    r = out.commit("test");
    EXPECT_EQ(r.getCode(), 7);
    EXPECT_EQ(stateOf(path).type, mode_t(S_IFIFO));
    EXPECT_EQ(entriesStartingWith(folderOf(path), baseOf(path)).size(), 1u);
    ::unlink(path.c_str());
}

TEST(ImageOutputFile, NamesNearTheLengthLimit) {
    // The temporary name is cut to fit; the final name is kept whole.
    const std::string base = scratchFolder("long-") + std::string(200, 'n') + ".png";
    const std::string path =
        folderOf(base) + "/" + std::string(250 - baseOf(base).size(), 'l') + baseOf(base);
    ASSERT_EQ(baseOf(path).size(), 250u);
    ::unlink(path.c_str());
    ImageOutputFile out;
    ErrorCode r;
    ASSERT_TRUE(out.create(r, "test", path.c_str())) << r.toString().c_str();
    EXPECT_LE(baseOf(out.temporaryName()).size(), size_t(NAME_MAX));
    ASSERT_EQ(std::fputs("data", out.file()), 1);
    r = out.commit("test");
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    EXPECT_EQ(kxtest::readBytes(path), (std::vector<uint8_t>{'d', 'a', 't', 'a'}));
    EXPECT_EQ(entriesStartingWith(folderOf(path), baseOf(path).substr(0, 20)).size(), 1u);
    ::unlink(path.c_str());
}

}  // namespace
