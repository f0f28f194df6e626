// Offline render jobs of the real program behind the console wrapper: what each output name,
// target and scene form gives (exit code, messages, the file and its format as OpenImageIO
// reads it). The runs are small (128 x 128, 2 samples) and four run side by side.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "platform/os/testdata/fixture_server.h"
#include "platform/os/win_errors.h"
#include "sdkutils/bitmaps/test_support.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/full_disk_for_tests.h"
#include "src/app/testdata/image_difference.h"
#include "src/app/testdata/offline_job_test.h"
#include "src/app/testdata/process_runs.h"
#include "src/astrel/testdata/asset_service_for_tests.h"
#include "src/outputs/image_tool_test.h"

namespace kestrix {
namespace {

// A white sky and a black wall 10 m ahead from x = 5 m to 100 m, 200 m high: the scene of the
// lens and framing tests, whose camera each test adds.
constexpr const char* kBlackWallScene =
    "SettingsUnitsInfo units { meters_scale=1.0; scene_upDir=Vector(0, 0, 1); }\n"
    "SettingsEnvironment env { bg_color=Color(1, 1, 1); gi_color=Color(1, 1, 1); }\n"
    "BRDFDiffuse black_brdf { color=Color(0, 0, 0); }\n"
    "MtlSingleBRDF black { brdf=black_brdf; }\n"
    "GeomStaticMesh wall_mesh {\n"
    "  vertices=ListVector(Vector(5, 10, -100), Vector(100, 10, -100), Vector(100, 10, 100),\n"
    "                      Vector(5, 10, 100));\n"
    "  faces=ListInt(0, 1, 2, 0, 2, 3);\n"
    "}\n"
    "Node wall@node {\n"
    "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));\n"
    "  geometry=wall_mesh;\n"
    "  material=black;\n"
    "}\n";

// A PNG of red and blue squares 1024 pixels wide, width x height: few kinds of rows, so that
// it is little data however large it is (a picture of one colour would be read as one pixel).
void writeCheckerPng(const std::string& path, uint32_t width, uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    const auto bigEndian = [](std::string& to, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) to += char((v >> shift) & 0xFF);
    };
    const auto chunk = [&](const char* type, const std::string& data) {
        bigEndian(png, uint32_t(data.size()));
        const std::string body = type + data;
        png += body;
        bigEndian(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string header;
    bigEndian(header, width);
    bigEndian(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    chunk("IHDR", header);
    std::string rows[2];
    for (int k = 0; k < 2; ++k) {
        rows[k].assign(1 + size_t(width) * 3, '\0');
        for (size_t x = 0; x < width; ++x)
            rows[k].replace(1 + x * 3, 3, ((x / 1024) + k) % 2 ? "\xC8\x30\x30" : "\x30\x30\xC8");
    }
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    std::string compressed;
    std::vector<Bytef> out(1 << 16);
    for (uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        std::string& row = rows[(y / 1024) % 2];
        z.next_in = last ? nullptr : reinterpret_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", compressed);
    chunk("IEND", "");
    writeFile(path, png);
}

namespace fs = std::filesystem;
using testing::contains;
using testing::kSamples;
using testing::kWrapper;
using testing::readFile;
using testing::writeFile;

// The software GPU with a budget of 1 GiB, which refuses the largest outputs and textures.
constexpr const char* kOneGiBAdapter =
    R"({"adapters": [{"description": "Kestrix Software GPU", "localBudget": 1073741824}]})";

const std::string kSupported = "(supported: png, jpg, jpeg, exr, tif, tiff, bmp, tga, hdr, pic, sgi, tsimg)";

// OpenImageIO's description of each image with its statistics, from one iinfo run for them all
// (each run of the tool costs more than its reading): per file its line "<file> : 128 x 128,
// 3 channel, uint8 tiff" and the lines of statistics below it; nothing for a file it cannot read.
std::map<std::string, std::string> peerInfo(const std::vector<std::string>& files) {
    std::map<std::string, std::string> found;
    if (files.empty()) return found;
    std::string command = "iinfo --stats";
    for (const std::string& file : files) command += " " + kxos::shellWord(file);
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    // A file's part starts with its name, padded with spaces, then " :".
    std::string* part = nullptr;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    ", 0) != 0) {
            part = nullptr;
            for (const std::string& file : files) {
                if (line.rfind(file, 0) != 0) continue;
                const size_t colon = line.find_first_not_of(' ', file.size());
                if (colon != std::string::npos && line[colon] == ':') part = &found[file];
            }
        }
        if (part) *part += line + "\n";
    }
    return found;
}

// The colour channels of the image span a real range (not an empty sky), by its statistics.
bool hasContent(const std::string& info) {
    std::smatch lo, hi;
    static const std::regex min(R"(Stats Min: (\d+) )"), max(R"(Stats Max: (\d+) )");
    return std::regex_search(info, lo, min) && std::regex_search(info, hi, max) &&
           std::stoi(hi[1]) - std::stoi(lo[1]) > 40;
}

struct Case {
    const char* name;
    std::vector<std::string> args;  // "@dir" stands for the case's folder, "@scene" for its scene
    int exitCode;
    std::string err;               // in standard error and in the log ("" for nothing to look for)
    std::string out;               // in standard output
    std::string file;              // the output that must (or must not) be there afterwards
    const char* format = nullptr;  // iinfo's format when the file must be there; null: it must not be
    std::string adapters = {};     // NEBX_SOFTGPU_CONFIG content, empty for the default adapter
    int fileSizeLimitKb = 0;       // the job's file-size limit (ulimit -f), 0 for none
};

class OfflineRenderRuns : public ::testing::Test {
protected:
    // One folder per case, with its own per-user home so that runs side by side share nothing.
    std::string caseDir(size_t i) const { return home.root() + "/case" + std::to_string(i); }

    static std::string expand(const std::string& text, const std::string& dir) {
        std::string out = text;
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"@scene", dir + "/scene.tsscene"}, {"@dir", dir}}) {
            for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
                out.replace(at, key.size(), value);
        }
        return out;
    }

    void prepare(size_t i, const Case& c) {
        const std::string dir = caseDir(i);
        testing::makeJobFolders(dir);
        fs::copy_file(kSamples + "/render_sample.tsscene", dir + "/scene.tsscene");
        if (!c.adapters.empty()) writeFile(dir + "/adapters.json", c.adapters);
    }

    kxos::ChildProcess::EnvChanges envFor(size_t i, const Case& c) const {
        const std::string dir = caseDir(i);
        kxos::ChildProcess::EnvChanges adapters;
        if (!c.adapters.empty()) adapters.push_back({"NEBX_SOFTGPU_CONFIG", dir + "/adapters.json"});
        return testing::offlineJobEnvironment(dir, adapters);
    }

    // Runs the cases, four at a time (the next starts as soon as one ends), and checks each in
    // order as soon as it has ended, while the later ones run.
    void runAll(const std::vector<Case>& cases,
                const std::function<void(size_t, const Case&, const kxos::ChildResult&)>& more = {}) {
        for (size_t i = 0; i < cases.size(); ++i) prepare(i, cases[i]);
        if (setUpCase) setUpCase(cases);
        constexpr size_t kSideBySide = 4;
        std::mutex lock;
        std::condition_variable changed;
        std::vector<kxos::ChildResult> results(cases.size());
        std::vector<bool> started(cases.size(), false), ended(cases.size(), false);
        // A run that hangs is ended, so that the case fails instead of the suite hanging; the
        // wrapper passes the signal on to kestrix.
        std::vector<pid_t> pids(cases.size(), -1);
        std::vector<std::chrono::steady_clock::time_point> deadlines(cases.size());
        size_t next = 0;
        bool over = false;
        const auto worker = [&] {
            for (;;) {
                size_t i;
                {
                    std::lock_guard<std::mutex> hold(lock);
                    if (next == cases.size()) return;
                    i = next++;
                }
                // The case's own values come last and win.
                std::vector<std::string> args = {"kestrix_console", "-ow=128", "-oh=128", "-samples=2",
                                                 "-headless"};
                for (const std::string& a : cases[i].args) args.push_back(expand(a, caseDir(i)));
                std::string program = kWrapper;
                // A limit is set by a shell that then becomes the wrapper.
                if (cases[i].fileSizeLimitKb > 0) {
                    args[0] = kWrapper;
                    args.insert(args.begin(), {"sh", "-c",
                                               "ulimit -f " + std::to_string(cases[i].fileSizeLimitKb) +
                                                   " && exec \"$0\" \"$@\""});
                    program = "/bin/sh";
                }
                kxos::ChildProcess child;
                const bool running = child.start(program, args, envFor(i, cases[i]));
                {
                    std::lock_guard<std::mutex> hold(lock);
                    started[i] = running;
                    pids[i] = child.pid();
                    deadlines[i] = std::chrono::steady_clock::now() + std::chrono::minutes(3);
                }
                changed.notify_all();
                kxos::ChildResult r = running ? child.finish() : kxos::ChildResult{};
                {
                    std::lock_guard<std::mutex> hold(lock);
                    results[i] = std::move(r);
                    ended[i] = true;
                }
                changed.notify_all();
            }
        };
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> hold(lock);
            while (!over) {
                auto wake = std::chrono::steady_clock::now() + std::chrono::minutes(3);
                for (size_t i = 0; i < cases.size(); ++i) {
                    if (!started[i] || ended[i] || pids[i] <= 0) continue;
                    if (deadlines[i] <= std::chrono::steady_clock::now()) {
                        ::kill(pids[i], SIGTERM);
                        pids[i] = -1;
                    } else {
                        wake = std::min(wake, deadlines[i]);
                    }
                }
                changed.wait_until(hold, wake);
            }
        });
        std::vector<std::thread> workers;
        for (size_t k = 0; k < std::min(kSideBySide, cases.size()); ++k) workers.emplace_back(worker);
        for (size_t i = 0; i < cases.size(); ++i) {
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return ended[i]; });
            }
            EXPECT_TRUE(started[i]) << cases[i].name << ": the program did not start";
            {
                const Case& c = cases[i];
                const kxos::ChildResult& r = results[i];
                const std::string dir = caseDir(i);
                const std::string log = readFile(dir + "/data/Kestrix/debug_log.txt");
                const std::string err = expand(c.err, dir), file = expand(c.file, dir);
                EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
                if (!err.empty()) {
                    EXPECT_TRUE(contains(r.err, err)) << c.name << ": " << err << "\n" << r.err;
                    EXPECT_TRUE(contains(log, err)) << c.name << ": " << err << "\n" << log;
                }
                EXPECT_TRUE(contains(r.out, expand(c.out, dir))) << c.name << "\n" << r.out;
                // A command-line error, or a job step's, is told once, on standard output; the
                // log keeps it.
                if (!c.out.empty() &&
                    (c.exitCode == 2 || (c.exitCode == 1 && c.out.rfind("ERROR: ", 0) == 0))) {
                    EXPECT_FALSE(contains(r.err, expand(c.out, dir))) << c.name << "\n" << r.err;
                    EXPECT_TRUE(contains(log, expand(c.out, dir))) << c.name << "\n" << log;
                }
                if (!c.format && !file.empty()) {
                    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << c.name << ": " << file;
                }
            }
        }
        for (std::thread& t : workers) t.join();
        {
            std::lock_guard<std::mutex> hold(lock);
            over = true;
        }
        changed.notify_all();
        watchdog.join();
        // The images that must be there, read by the peer all at once.
        std::vector<std::string> images;
        for (size_t i = 0; i < cases.size(); ++i)
            if (cases[i].format) images.push_back(expand(cases[i].file, caseDir(i)));
        peer = peerInfo(images);
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            const std::string file = expand(c.file, caseDir(i));
            if (file.empty()) continue;
            if (c.format) {
                const std::string& info = peer[file];
                EXPECT_TRUE(std::regex_search(
                    info,
                    std::regex(std::string(R"(:\s+128 x\s+128, \d+ channel, [\w/]+ )") + c.format + "\n")))
                    << c.name << "\n"
                    << info;
            }
            if (more) more(i, c, results[i]);
        }
    }

    kxos::ScratchHome home;
    std::function<void(const std::vector<Case>&)> setUpCase;
    std::map<std::string, std::string> peer;  // each image's part of iinfo's output, by file
};

TEST_F(OfflineRenderRuns, TheOutputNameChoosesTheFormatOrIsRefusedBeforeRendering) {
    const std::string noFormat = "no image format has this file name's extension " + kSupported;
    const std::vector<Case> cases = {
        {"png", {"@scene", "-o=@dir/out.png"}, 0, "", "", "@dir/out.png", "png"},
        {"jpg", {"@scene", "-o=@dir/out.jpg"}, 0, "", "", "@dir/out.jpg", "jpeg"},
        {"exr", {"@scene", "-o=@dir/out.exr"}, 0, "", "", "@dir/out.exr", "openexr"},
        {"tif", {"@scene", "-o=@dir/out.tif"}, 0, "", "", "@dir/out.tif", "tiff"},
        {"bmp", {"@scene", "-o=@dir/out.bmp"}, 0, "", "", "@dir/out.bmp", "bmp"},
        {"tga", {"@scene", "-o=@dir/out.tga"}, 0, "", "", "@dir/out.tga", "targa"},
        {"hdr", {"@scene", "-o=@dir/out.hdr"}, 0, "", "", "@dir/out.hdr", "hdr"},
        {"sgi", {"@scene", "-o=@dir/out.sgi"}, 0, "", "", "@dir/out.sgi", "sgi"},
        {"pic", {"@scene", "-o=@dir/out.pic"}, 0, "", "", "@dir/out.pic", "softimage"},
        {"xyz",
         {"@scene", "-o=@dir/out.xyz"},
         3,
         "Cannot write @dir/out.xyz: " + noFormat,
         "",
         "@dir/out.xyz"},
        {"none", {"@scene", "-o=@dir/out"}, 3, "Cannot write @dir/out: " + noFormat, "", "@dir/out"},
        {"gif",
         {"@scene", "-o=@dir/out.gif"},
         3,
         "Cannot write @dir/out.gif: " + noFormat,
         "",
         "@dir/out.gif"},
        {"avi",
         {"@scene", "-o=@dir/out.avi"},
         3,
         "Cannot write @dir/out.avi: " + noFormat,
         "",
         "@dir/out.avi"},
        // One output per job: a second name is no second file.
        {"two names",
         {"@scene", "-o=@dir/out.png", "-o=@dir/out.jpg"},
         2,
         "",
         "ERROR: More than one output file given: '@dir/out.jpg'\n",
         "@dir/out.jpg"},
        {"mp4 still",
         {"@scene", "-o=@dir/out.mp4"},
         3,
         "Cannot write @dir/out.mp4: a still image is not saved as a video",
         "",
         "@dir/out.mp4"},
    };
    runAll(cases);
    // Nothing but the image of the named format: no second file beside it.
    for (size_t i = 0; i < cases.size(); ++i) {
        size_t images = 0;
        for (const auto& entry : fs::directory_iterator(caseDir(i)))
            images += entry.path().filename().string().rfind("out", 0) == 0;
        EXPECT_EQ(images, cases[i].format ? 1u : 0u) << cases[i].name;
    }
}

// Targets that refuse the image, or that the job must not write: each case names its own.
std::vector<Case> unwritableTargetCases() {
    return {
        {"folder",
         {"@scene", "-o=@dir/d.png"},
         3,
         "Cannot write @dir/d.png: Is a directory",
         "",
         "@dir/d.png/x"},
        // The message gives up the middle of a name the system refuses as too long, not its reason.
        {"name too long",
         {"@scene", "-o=@dir/" + std::string(1000, 'L') + ".png"},
         3,
         std::string(100, 'L') + ".png: File name too long",
         "",
         ""},
        {"proc", {"@scene", "-o=/proc/version"}, 3, "Cannot write /proc/version: ", "", ""},
        {"proc link",
         {"@scene", "-o=@dir/proc.png"},
         3,
         "Cannot write @dir/proc.png: a file of the kernel's virtual file system",
         "",
         ""},
        {"sys",
         {"@scene", "-o=/sys/kestrix.png"},
         3,
         "Cannot write /sys/kestrix.png: a folder of the kernel's",
         "",
         "/sys/kestrix.png"},
        {"dev full", {"@scene", "-o=/dev/full"}, 3, "Cannot write /dev/full: ", "", ""},
        {"dev full link",
         {"@scene", "-o=@dir/full.png"},
         3,
         "Cannot write @dir/full.png: not a regular file",
         "",
         ""},
        {"scene itself", {"@scene", "-o=@scene"}, 3, "Cannot write @dir/scene.tsscene: ", "", ""},
        {"link to the scene",
         {"@scene", "-o=@dir/link.png"},
         3,
         "Cannot write @dir/link.png: the job reads this file (@dir/scene.tsscene)",
         "",
         ""},
        {"included file",
         {"@dir/main.tsscene", "-o=@dir/body.png"},
         3,
         "Cannot write @dir/body.png: the job reads this file (@dir/body.png)",
         "",
         ""},
        {"buffers refused",
         {"@scene", "-o=@dir/big.png", "-ow=16384", "-oh=16384"},
         3,
         "Cannot render @dir/big.png: the output buffers of 16384 x 16384 pixels need 12.9 GB of the device's memory",
         "",
         "@dir/big.png",
         nullptr,
         kOneGiBAdapter},
        {"buffers refused, a '%' in the name",
         {"@scene", "-o=@dir/big%2D%3.png", "-ow=16384", "-oh=16384"},
         3,
         "Cannot render @dir/big%2D%3.png: the output buffers of 16384 x 16384 pixels need 12.9 GB of the device's "
         "memory",
         "",
         "@dir/big%2D%3.png",
         nullptr,
         kOneGiBAdapter},
        // The output buffers fit, the scene's per-frame buffers do not: the job fails, and the
        // render keeps the size and the scene it had (looked for below).
        {"scene buffers refused",
         {"@scene", "-o=@dir/big.png", "-ow=2400", "-oh=2400"},
         3,
         "Cannot render @dir/big.png: the scene's per-frame buffers of 2400 x 2400 pixels need 0.4 GB of the device's "
         "memory",
         "",
         "@dir/big.png",
         nullptr,
         kOneGiBAdapter},
        // Its own log (looked for in that log below).
        {"the job's log", {"@scene", "-o=@dir/job.png", "-debugLogFile=@dir/job.png"}, 3, "", "", ""},
        // The images the scene reads: a texture and an environment image.
        {"a texture of the scene",
         {"@dir/textured_sample.tsscene", "-o=@dir/textures/quadrants.png"},
         3,
         "Cannot write @dir/textures/quadrants.png: the job reads this file (",
         "",
         ""},
        {"the environment image",
         {"@dir/env_sample.tsscene", "-o=@dir/textures/spot_sky.hdr"},
         3,
         "Cannot write @dir/textures/spot_sky.hdr: the job reads this file (",
         "",
         ""},
        {"a tile of a UDIM set",
         {"@dir/udim_tiles.tsscene", "-o=@dir/textures/tiles.1012.png"},
         3,
         "Cannot write @dir/textures/tiles.1012.png: the job reads this file (",
         "",
         ""},
        // An EXR sequence writes frame-numbered files (seq.0000.exr ...), never the name it is
        // given: a folder of that name is no obstacle, a folder of a frame's name stops the
        // sequence at that frame, before it is rendered further.
        {"EXR sequence beside a folder of its name",
         {kSamples + "/cube_animated.tsscene", "-o=@dir/seq.exr", "-frames=0-1"},
         0,
         "",
         "",
         "@dir/seq.0001.exr",
         "openexr"},
        {"EXR sequence whose frame is a folder",
         {kSamples + "/cube_animated.tsscene", "-o=@dir/frames.exr", "-frames=0-2"},
         3,
         "Cannot write @dir/frames.0001.exr: Is a directory",
         "",
         "@dir/frames.0002.exr"},
        // A '%' of the name is the name's own, also in the message that ends the sequence.
        {"PNG sequence of a name with a '%' whose frame is a folder",
         {kSamples + "/cube_animated.tsscene", "-o=@dir/a%2Dfinal.png", "-frames=0-2"},
         3,
         "Sequence @dir/a%2Dfinal.png aborted at frame 1: the frame's image was not written",
         "",
         "@dir/a%2Dfinal.00002.png"},
        // A frame's file that is a link to nothing stops the sequence before that frame is
        // rendered, as a folder does.
        {"PNG sequence whose frame is a link to nothing",
         {kSamples + "/cube_animated.tsscene", "-o=@dir/gap.png", "-frames=0-2"},
         3,
         "Cannot write @dir/gap.00001.png: it is a link to nothing",
         "",
         "@dir/gap.00002.png"},
        // The last frame not written leaves the sequence short of it, as its summary says.
        {"PNG sequence whose last frame is a folder",
         {kSamples + "/cube_animated.tsscene", "-o=@dir/last.png", "-frames=0-2"},
         3,
         "kestrix: sequence stopped after 2 of 3 frames: ",
         "",
         ""},
    };
}

// Writes that a full file system (mounted at full) cuts short.
void addFullDiskCases(std::vector<Case>& cases, const std::string& full) {
    cases.push_back({"full disk",
                     {"@scene", "-o=" + full + "/out.png"},
                     3,
                     "Failed to write file " + full + "/out.png",
                     "",
                     full + "/out.png"});
    cases.push_back({"full disk sequence",
                     {kSamples + "/cube_animated.tsscene", "-o=" + full + "/seq.png", "-frames=0-3"},
                     3,
                     "Failed to write file asynchronously: " + full + "/seq.00000.png",
                     "",
                     full + "/seq.00000.png"});
}

void addFileSizeLimitCases(std::vector<Case>& cases) {
    // A file-size limit (a quota, ulimit -f) stops a write as a full disk does: a 128 x 128 BMP
    // does not fit in 40 KB, the job's log does.
    cases.push_back({"file size limit",
                     {"@scene", "-o=@dir/kept.bmp"},
                     3,
                     "Failed to write file @dir/kept.bmp: ",
                     "",
                     "",
                     nullptr,
                     "",
                     40});
    cases.push_back({"file size limit sequence",
                     {kSamples + "/cube_animated.tsscene", "-o=@dir/seq.bmp", "-frames=0-2"},
                     3,
                     "Failed to write file asynchronously: @dir/seq.00000.bmp ",
                     "",
                     "@dir/seq.00000.bmp",
                     nullptr,
                     "",
                     40});
    // The failure names the frame's own file, not the name the frames are numbered from.
    cases.push_back({"file size limit EXR sequence",
                     {kSamples + "/cube_animated.tsscene", "-o=@dir/seq.exr", "-frames=0-2"},
                     3,
                     "Failed to write file asynchronously: @dir/seq.0000.exr [",
                     "",
                     "@dir/seq.0000.exr",
                     nullptr,
                     "",
                     40});
    // A tsimg file is written as it is made: the system's reason reaches the message too. At
    // 512 x 512 the file does not fit.
    cases.push_back({"file size limit tsimg",
                     {"@scene", "-o=@dir/all.tsimg", "-ow=512", "-oh=512"},
                     3,
                     "Failed to write file @dir/all.tsimg: error writing file (7) ",
                     "",
                     "@dir/all.tsimg",
                     nullptr,
                     "",
                     40});
    // Each format's writer names the system's reason for a write that does not fit, as the PNG
    // and EXR savers do, rather than a bare "Error writing file" or a failure to compress. At
    // 512 x 512 (a JPEG at 1024 x 1024) no file fits.
    const struct {
        const char* file;
        const char* reason;
    } limited[] = {
        {"big.jpg", "[SaveJPGFile] 7: Failed to write @dir/big.jpg: File too large"},
        {"big.tga", "TGA write error: (File too large)"},
        {"big.tif", "failed with code (-1): File too large"},
        {"big.hdr", "HDR write error: (File too large)"},
        {"big.sgi", "SGI write error: (File too large)"},
        {"big.pic", "PIC write error: (File too large)"},
        {"big.bmp", "BMP write error: (File too large)"},
    };
    for (const auto& l : limited) {
        const std::string size = std::string(l.file) == "big.jpg" ? "1024" : "512";
        cases.push_back({l.file,
                         {"@scene", std::string("-o=@dir/") + l.file, "-ow=" + size, "-oh=" + size},
                         3,
                         l.reason,
                         "",
                         std::string("@dir/") + l.file,
                         nullptr,
                         "",
                         40});
    }
}

// What the cases' targets name, in a case's folder dir: folders and links in the image's way,
// a file of the user's, and scenes with the files they read.
void makeTargets(const std::string& dir) {
    writeFile(dir + "/kept.bmp", "the user's file");
    fs::create_directories(dir + "/d.png");
    fs::create_directories(dir + "/seq.exr/x");
    fs::create_directories(dir + "/frames.0001.exr/x");
    fs::create_directories(dir + "/a%2Dfinal.00001.png");
    fs::create_directories(dir + "/last.00002.png");
    fs::create_symlink(dir + "/gone/gap.00001.png", dir + "/gap.00001.png");
    fs::create_symlink("/proc/version", dir + "/proc.png");
    fs::create_symlink("/dev/full", dir + "/full.png");
    fs::create_symlink(dir + "/scene.tsscene", dir + "/link.png");
    fs::copy_file(dir + "/scene.tsscene", dir + "/body.png");
    writeFile(dir + "/main.tsscene", "#include \"body.png\"\n");
    for (const char* scene : {"textured_sample.tsscene", "env_sample.tsscene", "udim_tiles.tsscene"})
        fs::copy_file(kSamples + "/" + scene, dir + "/" + scene);
    fs::create_directories(dir + "/textures");
    for (const char* image : {"quadrants.png", "spot_sky.hdr", "tiles.1001.png", "tiles.1002.png",
                              "tiles.1011.png", "tiles.1012.png"})
        fs::copy_file(kSamples + "/textures/" + image, dir + "/textures/" + image);
}

// A full disk a killed test left mounted goes with the next one made: those of processes that
// have ended, not a running test's.
TEST(FullDisk, TheNextOneUnmountsThoseOfEndedProcesses) {
    kxos::ScratchHome home;
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string left = home.root() + "/a/" + testing::kFullDiskPrefix + std::to_string(ended);
    const std::string running = home.root() + "/b/" + testing::kFullDiskPrefix + std::to_string(::getppid());
    std::vector<std::string> mounted;
    struct Unmount {
        std::vector<std::string>& points;
        ~Unmount() {
            for (const std::string& p : points) ::umount2(p.c_str(), MNT_DETACH);
        }
    } unmount{mounted};
    for (const std::string& point : {left, running}) {
        fs::create_directories(point);
        if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=16k") != 0)
            GTEST_SKIP() << "no tmpfs could be mounted: " << std::strerror(errno);
        mounted.push_back(point);
    }
    const auto isMounted = [](const std::string& point) {
        const std::vector<std::string> points = testing::fullDiskMounts();
        return std::find(points.begin(), points.end(), point) != points.end();
    };
    std::string made;
    {
        const testing::FullDisk disk(home.root() + "/c", "16k");
        ASSERT_TRUE(disk.mounted()) << disk.reason();
        made = disk.path();
        EXPECT_TRUE(isMounted(made));
        EXPECT_FALSE(isMounted(left));
        EXPECT_FALSE(fs::exists(left));
        EXPECT_TRUE(isMounted(running));
    }
    EXPECT_FALSE(isMounted(made));
    EXPECT_FALSE(fs::exists(made));
}

TEST_F(OfflineRenderRuns, TargetsThatCannotTakeTheImageFailTheJob) {
    // A full file system: a small tmpfs, filled up.
    const testing::FullDisk disk(home.root(), "64k");
    const std::string& full = disk.path();
    const bool mounted = disk.mounted();
    if (mounted) {
        std::ofstream fill(full + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) {
        }
    }
    std::vector<Case> cases = unwritableTargetCases();
    if (mounted) addFullDiskCases(cases, full);
    addFileSizeLimitCases(cases);
    setUpCase = [this](const std::vector<Case>& list) {
        for (size_t i = 0; i < list.size(); ++i) makeTargets(caseDir(i));
    };
    const std::string sceneBefore = readFile(kSamples + "/render_sample.tsscene");
    runAll(cases, [&](size_t i, const Case& c, const kxos::ChildResult& r) {
        const std::string dir = caseDir(i);
        if (std::string(c.name) == "the job's log") {
            const std::string refusal =
                "Cannot write " + dir + "/job.png: the job writes its log to this file (" + dir + "/job.png)";
            EXPECT_TRUE(contains(r.err, refusal)) << r.err;
            // The log is whole: the refusal, and the program's end after it.
            const std::string log = readFile(dir + "/job.png");
            EXPECT_TRUE(contains(log, refusal)) << log;
            EXPECT_TRUE(contains(log, "Closing window...")) << log;
        }
        // The sequence names the frame whose background write failed, not the one after it.
        if (std::string(c.name) == "full disk sequence") {
            EXPECT_TRUE(contains(r.err, "Sequence " + full +
                                            "/seq.png aborted at frame 0: the frame's image was "
                                            "not written"))
                << r.err;
        }
        if (std::string(c.name) == "file size limit tsimg") {
            // The system's own words, not the Windows text of its code.
            EXPECT_TRUE(contains(r.err, "File too large")) << r.err;
            EXPECT_FALSE(contains(r.err, kxos::winErrorText(kxos::kErrorDiskFull))) << r.err;
            EXPECT_FALSE(contains(r.err, "unknown error")) << r.err;
        }
        if (std::string(c.name) == "scene buffers refused") {
            const std::string log = readFile(dir + "/data/Kestrix/debug_log.txt");
            EXPECT_NE(log.find("could not be allocated"), std::string::npos) << log;
            EXPECT_EQ(log.find("could not be allocated"), log.rfind("could not be allocated")) << log;
            EXPECT_FALSE(contains(log, "could not be restored")) << log;
            EXPECT_FALSE(contains(r.out, "Not enough memory to change render resolution")) << r.out;
        }
        EXPECT_EQ(readFile(dir + "/scene.tsscene"), sceneBefore);
        EXPECT_EQ(readFile(dir + "/body.png"), sceneBefore);
        EXPECT_TRUE(fs::is_empty(dir + "/d.png"));
        EXPECT_TRUE(fs::is_directory(dir + "/frames.0001.exr/x")) << c.name;
        EXPECT_EQ(readFile(dir + "/kept.bmp"), "the user's file") << c.name;
        // No save leaves its temporary file behind.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().extension(), ".tmp") << c.name << ": " << entry.path();
        for (const char* image : {"quadrants.png", "spot_sky.hdr", "tiles.1012.png"})
            EXPECT_EQ(readFile(dir + "/textures/" + image), readFile(kSamples + "/textures/" + image))
                << c.name << ": " << image;
    });
    if (!mounted) GTEST_SKIP() << disk.reason() << ": the full-disk cases did not run";
}

// A size the device's memory cannot hold is refused before a sample, once on standard error: the
// size, what its buffers need, what is free and what to do, which the log keeps with the detail.
// A device given more memory frees more (nothing of the size is made either way).
TEST_F(OfflineRenderRuns, ASizeTheDeviceCannotHoldIsRefusedOnceWithWhatToDo) {
    const std::string fourGiB = R"({"adapters": [{"dedicatedVideoMemory": 4294967296}]})";
    const std::vector<Case> cases = {
        {"output buffers",
         {"@scene", "-o=@dir/big.png", "-ow=16384", "-oh=16384"},
         3,
         "Cannot render @dir/big.png: the output buffers of 16384 x 16384 pixels need 12.9 GB of the device's "
         "memory and ",
         "",
         "@dir/big.png",
         nullptr,
         kOneGiBAdapter},
        // An EXR takes every element.
        {"a larger device",
         {"@scene", "-o=@dir/big.exr", "-ow=16384", "-oh=16384"},
         3,
         "Cannot render @dir/big.exr: the output buffers of 16384 x 16384 pixels need 44.0 GB of the device's "
         "memory and ",
         "",
         "@dir/big.exr",
         nullptr,
         fourGiB},
        {"the scene's buffers",
         {"@scene", "-o=@dir/big.png", "-ow=2400", "-oh=2400"},
         3,
         "Cannot render @dir/big.png: the scene's per-frame buffers of 2400 x 2400 pixels need 0.4 GB of the "
         "device's memory and ",
         "",
         "@dir/big.png",
         nullptr,
         kOneGiBAdapter},
    };
    const std::string advice =
        ": render fewer elements or a smaller size, or give the device more memory (the "
        "dedicatedVideoMemory of an adapter in the NEBX_SOFTGPU_CONFIG file)";
    runAll(cases, [&](size_t i, const Case& c, const kxos::ChildResult& r) {
        SCOPED_TRACE(c.name);
        std::smatch free;
        ASSERT_TRUE(std::regex_search(r.err, free, std::regex(R"(memory and (\d+\.\d) GB of it is free)")))
            << r.err;
        const double gigabytes = std::stod(free[1].str());
        if (c.adapters == fourGiB) {
            EXPECT_GT(gigabytes, 3.5);
            EXPECT_LT(gigabytes, 4.3);
        } else {
            EXPECT_LT(gigabytes, 1.1);
        }
        EXPECT_TRUE(contains(r.err, advice)) << r.err;
        // Once: no line before it of the same refusal, nor a device error that blames a bug.
        std::istringstream lines(r.err);
        int told = 0;
        for (std::string line; std::getline(lines, line);)
            told += contains(line, "memory") || contains(line, "allocat") || contains(line, "x 2400") ||
                    contains(line, "x 16384");
        EXPECT_EQ(told, 1) << r.err;
        EXPECT_FALSE(contains(r.err, "This is either a bug")) << r.err;
        EXPECT_FALSE(contains(r.out, "Not enough memory")) << r.out;
        const std::string log = readFile(caseDir(i) + "/data/Kestrix/debug_log.txt");
        EXPECT_FALSE(contains(log, "This is either a bug")) << log;
        EXPECT_TRUE(contains(log, c.adapters == fourGiB || std::string(c.name) == "output buffers"
                                      ? "ERROR: Not enough memory for output buffers ("
                                      : "ERROR: Failed to allocate buffer of size "))
            << log;
    });
}

// A frame whose last part does not fit fails as its file is closed, in the writer's words that
// name the file: the frame's own, not the name the colour image is written under before it
// takes that one ("seq.00000..pic"). The limit falls inside what the close writes (the part
// past the stream's last full buffer) of a frame measured without one.
TEST_F(OfflineRenderRuns, AFrameThatFailsAsItIsClosedIsNamedAsItsOwnFile) {
    const auto sequenceAt = [](int side) -> std::vector<std::string> {
        return {kSamples + "/cube_animated.tsscene", "-o=@dir/seq.pic", "-ow=" + std::to_string(side),
                "-oh=" + std::to_string(side), "-frames=0-1"};
    };
    const int sides[] = {512, 576, 640, 704, 768, 832};
    std::vector<Case> measured;
    for (int side : sides) measured.push_back({"unlimited", sequenceAt(side), 0, "", "", ""});
    runAll(measured);
    // The limit is set by sh's ulimit -f, which counts blocks of 512 bytes.
    int side = 0, limitBlocks = 0;
    for (size_t i = 0; i < measured.size() && side == 0; ++i) {
        const std::string frame = caseDir(i) + "/seq.00000.pic";
        ASSERT_TRUE(fs::is_regular_file(frame)) << frame;
        struct stat seen {};
        ASSERT_EQ(::stat(frame.c_str(), &seen), 0) << frame;
        // What the writer's stream holds until the close: the file past its last full buffer.
        const int64_t bytes = seen.st_size, buffer = std::max<int64_t>(seen.st_blksize, 512);
        const int64_t blocks = (bytes - 1) / 512;
        if (blocks * 512 > bytes / buffer * buffer + 256 && blocks * 512 < bytes - 256)
            side = sides[i], limitBlocks = int(blocks);
    }
    ASSERT_NE(side, 0) << "no frame size leaves a limit inside what its close writes";
    SCOPED_TRACE(std::to_string(side) + " pixels square, files of " + std::to_string(limitBlocks * 512) +
                 " bytes at most");
    // The limited run in a folder of its own, without the frames measured.
    fs::remove_all(caseDir(0));
    const std::vector<Case> limited = {
        {"limited", sequenceAt(side), 3,
         "Failed to write file asynchronously: @dir/seq.00000.pic [error writing "
         "file (7) [SavePICFile_pb] 7: error writing file | [OutputFile::commit] "
         "7: Writing \"@dir/seq.00000.pic\" failed | [system] 27: File too large]",
         "", "@dir/seq.00000.pic", nullptr, "", limitBlocks}};
    runAll(limited, [](size_t, const Case&, const kxos::ChildResult& r) {
        EXPECT_FALSE(contains(r.err, "..pic")) << r.err;
    });
}

TEST_F(OfflineRenderRuns, TheSceneOnTheCommandLineIsUsedOrRefused) {
    const std::vector<Case> cases = {
        {"plain argument", {"@scene", "-o=@dir/out.png"}, 0, "", "", "@dir/out.png", "png"},
        {"option", {"-sceneFile=@scene", "-o=@dir/out.png"}, 0, "", "", "@dir/out.png", "png"},
        {"plain argument missing",
         {"@dir/missing.tsscene", "-o=@dir/out.png"},
         2,
         "",
         "ERROR: File does not exist: '@dir/missing.tsscene'\n",
         "@dir/out.png"},
        {"option missing",
         {"-sceneFile=@dir/missing.tsscene", "-o=@dir/out.png"},
         2,
         "",
         "ERROR: File does not exist: '@dir/missing.tsscene'\n",
         "@dir/out.png"},
        {"two scenes",
         {"@scene", "-sceneFile=@scene", "-o=@dir/out.png"},
         2,
         "",
         "ERROR: More than one scene file given: '@dir/scene.tsscene'\n",
         "@dir/out.png"},
        {"unparsable",
         {"@dir/bad.tsscene", "-o=@dir/out.png"},
         1,
         "@dir/bad.tsscene:2: ",
         "ERROR: Failed to load scene file \"@dir/bad.tsscene\"!\n",
         "@dir/out.png"},
        {"a folder",
         {"-sceneFile=@dir", "-o=@dir/out.png"},
         1,
         "Cannot read scene file @dir: Is a directory",
         "ERROR: Failed to load scene file \"@dir\"!\n",
         "@dir/out.png"},
        {"none",
         {"-o=@dir/out.png"},
         2,
         "",
         "ERROR: No scene file given for the render job: give it as an argument or with "
         "-sceneFile=<filename>\n",
         "@dir/out.png"},
        // The machine has one device: no other takes the job in its place.
        {"device 99",
         {"@scene", "-o=@dir/out.png", "-device=99"},
         2,
         "",
         "ERROR: Invalid value for '--device', expected 0, the index -deviceList shows\n",
         "@dir/out.png"},
        {"bytes that are not UTF-8",
         {"@dir/sc\xff\xfe/scene.tsscene", "-o=@dir/sc\xff\xfe/out\xe9.png"},
         0,
         "",
         "",
         "@dir/sc\xff\xfe/out\xe9.png",
         "png"},
        // The scene's first frame is not post-processed: one sample must still show the scene.
        {"one sample", {"@scene", "-o=@dir/out.png", "-samples=1"}, 0, "", "", "@dir/out.png", "png"},
        // Farther than rays can be traced from: the camera is brought back, with a warning.
        {"a camera far away",
         {"@dir/far.tsscene", "-o=@dir/out.png"},
         0,
         "Camera 'renderView' is placed at (0, -7, 1e+19), farther than the renderer can trace from",
         "",
         "@dir/out.png",
         "png"},
        // A lens that shows nothing (a focal length of 0 traces every ray along the view, the sky
        // alone) is named, and the camera renders with a field of view that shows the scene.
        {"a lens of no focal length",
         {"@dir/no_focal.tsscene", "-o=@dir/out.png"},
         0,
         "Camera 'camera' has a focal length of 0 mm, with which it shows no picture of the scene; it "
         "renders with a field of view of 45 degrees instead.",
         "",
         "@dir/out.png",
         "png"},
        {"a field of view of 180 degrees",
         {"@dir/half_turn.tsscene", "-o=@dir/out.png"},
         0,
         "Camera 'camera' has a field of view of 180 degrees, with which it shows no picture of the scene; "
         "it renders with a field of view of 45 degrees instead.",
         "",
         "@dir/out.png",
         "png"},
        {"a camera that does not exist",
         {"@scene", "-o=@dir/out.png", "-camera=Nowhere"},
         1,
         "",
         "ERROR: Specified camera \"Nowhere\" not found!\n",
         "@dir/out.png"},
        {"a scene state that does not exist",
         {"@scene", "-o=@dir/out.png", "-ssName=Nowhen"},
         1,
         "",
         "ERROR: Specified scene state \"Nowhen\" not found!\n",
         "@dir/out.png"},
        // Read all the same, as the window does when told to load it anyway, but named.
        {"a scene-changes file of a newer version",
         {"@scene", "-configFile=@dir/newer.kestrix", "-o=@dir/out.png"},
         0,
         "Warning: @dir/newer.kestrix was saved by a newer version of Kestrix; it may be read incorrectly.",
         "",
         "@dir/out.png",
         "png"},
        {"a scene-changes file whose root is no scene",
         {"@dir/root_png.kestrix", "-o=@dir/out.png"},
         1,
         "Error: the root file of @dir/root_png.kestrix is not a scene file: scene.png",
         "ERROR: Failed to load scene file \"@dir/root_png.kestrix\"!\n",
         "@dir/out.png"},
        // Without its value the output option would take the next option for its file name.
        {"an output option without its value",
         {"@scene", "-o", "-samples=1"},
         2,
         "",
         "ERROR: No value given for '-o': the argument after it, '-samples=1', is an option\n",
         ""},
        // No job can be queued: a headless run would wait for one.
        {"an empty output name",
         {"@scene", "-o="},
         2,
         "",
         "ERROR: No output file name given for '--outputFile'\n",
         ""},
        // A file of no bytes or of white space alone is no scene (comments alone would be one).
        {"an empty file",
         {"@dir/empty.tsscene", "-o=@dir/out.png"},
         1,
         "@dir/empty.tsscene: the file is empty, it is not a scene",
         "ERROR: Failed to load scene file \"@dir/empty.tsscene\"!\n",
         "@dir/out.png"},
        {"a file of white space",
         {"@dir/blank.tsscene", "-o=@dir/out.png"},
         1,
         "@dir/blank.tsscene: the file holds nothing but white space, it is not a scene",
         "ERROR: Failed to load scene file \"@dir/blank.tsscene\"!\n",
         "@dir/out.png"},
        // The log's file is emptied when it opens: never one the run reads (checked below).
        {"the log file is the scene",
         {"@scene", "-o=@dir/out.png", "-dLog=@scene"},
         2,
         "",
         "ERROR: The debug log file is a file the run reads: '@dir/scene.tsscene'\n",
         "@dir/out.png"},
        {"the log file is the changes file",
         {"@scene", "-configFile=@dir/changes.kestrix", "-o=@dir/out.png", "-dLog=@dir/changes.kestrix"},
         2,
         "",
         "ERROR: The debug log file is a file the run reads: '@dir/changes.kestrix'\n",
         "@dir/out.png"},
        // A Linux name holding a '\\', which the renderer would read as a folder separator.
        {"a backslash in the name",
         {"@dir/old\\scene.tsscene", "-o=@dir/out.png"},
         1,
         "Cannot read scene file @dir/old\\scene.tsscene: a '\\' in its path is read as a folder separator, "
         "and @dir/old/scene.tsscene is not there",
         "ERROR: Failed to load scene file \"@dir/old\\scene.tsscene\"!\n",
         "@dir/out.png"},
        {"a backslash in the name, another file at its place",
         {"@dir/sub\\scene.tsscene", "-o=@dir/out.png"},
         1,
         "Cannot read scene file @dir/sub\\scene.tsscene: a '\\' in its path is read as a folder separator, "
         "and @dir/sub/scene.tsscene is another file",
         "ERROR: Failed to load scene file \"@dir/sub\\scene.tsscene\"!\n",
         "@dir/out.png"},
    };
    setUpCase = [this](const std::vector<Case>& list) {
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string dir = caseDir(i);
            writeFile(dir + "/bad.tsscene", "Node x {\n  transform=;;;\n");
            writeFile(dir + "/empty.tsscene", "");
            writeFile(dir + "/blank.tsscene", "\n  \t\r\n\n");
            writeFile(dir + "/changes.kestrix", "{}\n");
            writeFile(dir + "/newer.kestrix", "{\"version\": 99}\n");
            writeFile(dir + "/root_png.kestrix", "{\"version\": 9, \"root_filename\": \"scene.png\"}\n");
            fs::create_directories(dir + "/sc\xff\xfe");
            fs::copy_file(dir + "/scene.tsscene", dir + "/sc\xff\xfe/scene.tsscene");
            fs::copy_file(dir + "/scene.tsscene", dir + "/old\\scene.tsscene");
            fs::copy_file(dir + "/scene.tsscene", dir + "/sub\\scene.tsscene");
            fs::create_directories(dir + "/sub");
            fs::copy_file(dir + "/scene.tsscene", dir + "/sub/scene.tsscene");
            // The render sample seen through a physical camera of that lens.
            const std::string lens =
                readFile(dir + "/scene.tsscene") + "CameraPhysical camera { film_width=36.0; ";
            writeFile(dir + "/no_focal.tsscene", lens + "focal_length=0.0; exposure=0; }\n");
            writeFile(dir + "/half_turn.tsscene", lens + "specify_fov=1; fov=3.14159265; exposure=0; }\n");
            std::string far = readFile(dir + "/scene.tsscene");
            const std::string offset = "Vector(0, -7, 1)";
            ASSERT_NE(far.find(offset), std::string::npos);
            writeFile(dir + "/far.tsscene",
                      far.replace(far.find(offset), offset.size(), "Vector(0, -7, 1e19)"));
        }
    };
    runAll(cases, [&](size_t i, const Case& c, const kxos::ChildResult& r) {
        if (std::string(c.name) == "a camera far away") {
            EXPECT_TRUE(contains(r.err,
                                 "\nkestrix: 1 object of the scene was loaded in part or changed: see the "
                                 "warnings above\n"))
                << r.err;
        } else if (c.format) {
            EXPECT_TRUE(hasContent(peer[expand(c.file, caseDir(i))])) << c.name << ": an empty sky";
        }
        EXPECT_EQ(readFile(caseDir(i) + "/scene.tsscene"), readFile(kSamples + "/render_sample.tsscene"))
            << c.name;
        EXPECT_EQ(readFile(caseDir(i) + "/changes.kestrix"), "{}\n") << c.name;
    });
}

// Inputs that are damaged render without what cannot be read or with what was brought into
// range: each damage is told of on standard error (and in the log), the job's summary counts
// the objects concerned, and the job still succeeds, even with nothing of the scene left.
TEST_F(OfflineRenderRuns, DamagedInputsAreToldOfAndCountedInTheSummary) {
    const std::string pastEnd =
        "Warning: Mesh 'cube_mesh' has 8 vertices but face 0 names vertex 8, the mesh will be skipped !";
    const std::string dropped = "kestrix: 1 object of the scene was dropped: see the warnings above\n";
    const std::string changed =
        "kestrix: 1 object of the scene was loaded in part or changed: see the warnings above\n";
    const struct {
        Case run;
        std::string summary;  // the line after the job's summary; "" for none
    } table[] = {
        {{"an index past the end",
          {"@dir/past_end.tsscene", "-o=@dir/out.png"},
          0,
          pastEnd,
          "",
          "@dir/out.png",
          "png"},
         dropped},
        {{"a proxy table entry outside the voxels",
          {"@dir/proxy.tsscene", "-o=@dir/out.png"},
          0,
          "proxy.tsmesh': 1 of 2 voxels could not be read; the mesh is loaded without them",
          "",
          "@dir/out.png",
          "png"},
         changed},
        {{"a camera far away in the scene-changes file",
          {"@dir/camera.tsscene", "-o=@dir/out.png"},
          0,
          "The camera of @dir/camera.kestrix is placed at (0, -6, 1e+19), farther than the renderer can "
          "trace from (1e+18 on an axis); it is placed at (0, -6, 1e+18) instead.",
          "",
          "@dir/out.png",
          "png"},
         changed},
        {{"dropped and changed",
          {"@dir/both.tsscene", "-o=@dir/out.png"},
          0,
          pastEnd,
          "",
          "@dir/out.png",
          "png"},
         "kestrix: 1 object of the scene was dropped and 1 loaded in part or changed: see the warnings "
         "above\n"},
        {{"nothing left to render",
          {"@dir/nothing.tsscene", "-o=@dir/out.png"},
          0,
          "Warning: Mesh 'ground_mesh' has 4 vertices but face 0 names vertex 9, the mesh will be skipped !",
          "",
          "@dir/out.png",
          "png"},
         "kestrix: 2 objects of the scene were dropped: see the warnings above\n"},
        {{"a sequence",
          {"@dir/sequence.tsscene", "-o=@dir/seq.png", "-frames=0-1"},
          0,
          pastEnd,
          "",
          "@dir/seq.00001.png",
          "png"},
         dropped},
        // A texture larger than the device's memory: the picture is written without it, and the
        // job fails as one that did not render what it was asked to.
        {{"a texture the device cannot hold",
          {"@dir/huge.tsscene", "-o=@dir/out.png"},
          3,
          "ERROR: Texture @dir/textures/huge.png (16384 x 16384) does not fit in the device's memory: it is left "
          "out of the render",
          "",
          "@dir/out.png",
          "png",
          kOneGiBAdapter},
         "kestrix: the job failed: 1 texture of the scene did not fit in the device's memory and the image "
         "lacks it: see the errors above\n"},
        {{"a sequence with a texture the device cannot hold",
          {"@dir/huge_sequence.tsscene", "-o=@dir/seq.png", "-frames=0-1"},
          3,
          "ERROR: Texture @dir/textures/huge.png (16384 x 16384) does not fit in the device's memory: it is left "
          "out of the render",
          "",
          "@dir/seq.00001.png",
          "png",
          kOneGiBAdapter},
         "kestrix: the job failed: 1 texture of the scene did not fit in the device's memory and the image "
         "lacks it: see the errors above\n"},
        {{"an import of the scene-changes file that cannot be read",
          {"@dir/import.tsscene", "-o=@dir/out.png"},
          0,
          "Warning: 1 tsscene file failed to import and is left out of the render",
          "",
          "@dir/out.png",
          "png"},
         dropped},
        // A texture never stops the render: the one not found is named with the folders searched,
        // and the scene loses no object.
        {{"a bitmap that is not there",
          {"@dir/unfound.tsscene", "-o=@dir/out.png"},
          0,
          "Warning: texture 'textures/labl.png' is not found (looked for in @dir, @dir/assets, @dir/maps, "
          "@dir/proxy, @dir/textures, @dir/zelk_proxy and the folders under @dir): it renders black.",
          "",
          "@dir/out.png",
          "png"},
         ""},
        {{"an undamaged scene", {"@scene", "-o=@dir/out.png"}, 0, "", "", "@dir/out.png", "png"}, ""},
    };
    std::vector<Case> cases;
    for (const auto& t : table) cases.push_back(t.run);
    // A face of the mesh names a vertex past its last.
    const auto pastTheEnd = [](std::string scene, const std::string& faces, const std::string& damaged) {
        const size_t at = scene.find(faces);
        EXPECT_NE(at, std::string::npos) << faces;
        return at == std::string::npos ? scene : scene.replace(at, faces.size(), damaged);
    };
    const std::string cube = "faces=ListIntHex(\"000000000300000002000000";
    const std::string cubePastEnd = "faces=ListIntHex(\"000000000800000002000000";
    const std::string ground = "faces=ListIntHex(\"000000000100000002000000";
    const std::string groundPastEnd = "faces=ListIntHex(\"000000000900000002000000";
    const std::string farCamera = R"({"camera": {"transform": [1, 0, 0, 0, 0, 1, 0, -1, 0, 0, -6, 1e19]}})";
    // Made once and copied: the cases run side by side.
    std::string hugePng;
    setUpCase = [&](const std::vector<Case>& list) {
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string dir = caseDir(i);
            const std::string scene = readFile(dir + "/scene.tsscene");
            writeFile(dir + "/past_end.tsscene", pastTheEnd(scene, cube, cubePastEnd));
            writeFile(dir + "/proxy.tsscene", pastTheEnd(readFile(kSamples + "/proxy_sample.tsscene"),
                                                         "\"proxy_sample.tsmesh\"", "\"proxy.tsmesh\""));
            fs::copy_file(kSamples + "/../tests/data/fuzz/tsmesh_fuzzer/voxel_offset_on_the_table.tsmesh",
                          dir + "/proxy.tsmesh");
            writeFile(dir + "/camera.tsscene", scene);
            writeFile(dir + "/camera.kestrix", farCamera);
            writeFile(dir + "/both.tsscene", pastTheEnd(scene, cube, cubePastEnd));
            writeFile(dir + "/both.kestrix", farCamera);
            writeFile(dir + "/import.tsscene", scene);
            writeFile(dir + "/import.kestrix",
                      R"({"version": 9, "changes": {"imports": [{"filename": "missing.tsscene", )"
                      R"("transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 0]}]}})");
            writeFile(dir + "/nothing.tsscene",
                      pastTheEnd(pastTheEnd(scene, cube, cubePastEnd), ground, groundPastEnd));
            writeFile(dir + "/sequence.tsscene",
                      pastTheEnd(readFile(kSamples + "/cube_animated.tsscene"), cube, cubePastEnd));
            fs::copy(kSamples + "/materials", dir + "/materials", fs::copy_options::recursive);
            writeFile(dir + "/unfound.tsscene",
                      pastTheEnd(readFile(kSamples + "/textured_sample.tsscene"),
                                 "file=\"textures/quadrants.png\"", "file=\"textures/labl.png\""));
            if (list[i].args[0].rfind("@dir/huge", 0) == 0) {
                fs::create_directories(dir + "/textures");
                if (hugePng.empty()) {
                    hugePng = dir + "/textures/huge.png";
                    writeCheckerPng(hugePng, 16384, 16384);
                } else {
                    fs::copy_file(hugePng, dir + "/textures/huge.png");
                }
                const std::string huge =
                    pastTheEnd(readFile(kSamples + "/textured_sample.tsscene"),
                               "file=\"textures/quadrants.png\"", "file=\"textures/huge.png\"");
                writeFile(dir + "/huge.tsscene", huge);
                writeFile(
                    dir + "/huge_sequence.tsscene",
                    huge + "SettingsOutput output { frames_per_second=24; frames=List(List(0, 1)); }\n");
            }
        }
    };
    runAll(cases, [&](size_t i, const Case& c, const kxos::ChildResult& r) {
        const std::string& summary = table[i].summary;
        if (summary.empty()) {
            EXPECT_FALSE(contains(r.err, " of the scene w")) << r.err;
            return;
        }
        // Once, right after the job's own summary line, and in the log.
        const size_t at = r.err.find(summary);
        ASSERT_NE(at, std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.find(summary, at + 1), std::string::npos) << c.name << "\n" << r.err;
        const std::string head = c.args.size() > 2 ? "kestrix: sequence of 2 frames: " : "kestrix: rendered ";
        const size_t line = at >= 2 ? r.err.rfind('\n', at - 2) : std::string::npos;
        ASSERT_NE(line, std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.compare(line + 1, head.size(), head), 0) << c.name << "\n" << r.err;
        EXPECT_TRUE(contains(readFile(caseDir(i) + "/data/Kestrix/debug_log.txt"), "[inf] " + summary))
            << c.name;
        // The warning comes before the line that points up at it.
        EXPECT_LT(r.err.find(expand(c.err, caseDir(i))), at) << c.name;
    });
}

// A scene-changes file's list number that names no item of the list is refused with a warning
// naming the option, and the option keeps its default: the render is the one without it. A valid
// number does change the render, so that the comparison shows something.
TEST_F(OfflineRenderRuns, AChangesFilesListNumberThatNamesNoItemIsRefused) {
    const std::string refused = "Property \"bg_mode\" holds a value out of range; its default is used";
    const std::vector<Case> cases = {
        {"refused", {"@scene", "-o=@dir/out.png"}, 0, refused, "", "@dir/out.png", "png"},
        {"unset", {"@scene", "-o=@dir/out.png"}, 0, "", "", "@dir/out.png", "png"},
        {"solid colour", {"@scene", "-o=@dir/out.png"}, 0, "", "", "@dir/out.png", "png"},
    };
    const char* const changes[] = {
        R"({"version": 9, "options": {"bg_mode": 57, "bg_color": [1, 0, 0]},
            "post_process": {"lut_colorspace": -4}})",
        R"({"version": 9, "options": {"bg_color": [1, 0, 0]}})",
        R"({"version": 9, "options": {"bg_mode": 1, "bg_color": [1, 0, 0]}})",
    };
    setUpCase = [&](const std::vector<Case>& list) {
        for (size_t i = 0; i < list.size(); ++i) writeFile(caseDir(i) + "/scene.kestrix", changes[i]);
    };
    runAll(cases, [&](size_t i, const Case& c, const kxos::ChildResult& r) {
        EXPECT_EQ(contains(r.err, refused), i == 0) << c.name << "\n" << r.err;
        EXPECT_EQ(contains(r.err, "Property \"lut_colorspace\" holds a value out of range"), i == 0)
            << c.name << "\n"
            << r.err;
    });
    const QImage refusedImage(QString::fromStdString(caseDir(0) + "/out.png"));
    const QImage unsetImage(QString::fromStdString(caseDir(1) + "/out.png"));
    const QImage solidImage(QString::fromStdString(caseDir(2) + "/out.png"));
    ASSERT_FALSE(refusedImage.isNull());
    EXPECT_LT(testing::meanChannelDifference(refusedImage, unsetImage), 1.0);
    EXPECT_GT(testing::meanChannelDifference(solidImage, unsetImage), 10.0);
}

// Renderer options this build has no pass for: a debug view, whose image would be black, fails
// the job and writes nothing; ambient occlusion, clouds, reservoir sampling and the simple fog
// are named in a warning and the image is written without them.
TEST_F(OfflineRenderRuns, OptionsWithoutAPassAreNamed) {
    const std::string view =
        "Cannot render the debug view 'Draw MC Samples' (debug_mode 1): this build has no pass for it, so "
        "the image would be black";
    const std::string occlusion = "Ambient occlusion (enable_ao) has no effect yet";
    const std::string clouds =
        "Enable clouds (env_cloud_enable) has no effect yet: this build has no cloud pass, so the image is "
        "rendered without it";
    const std::string reservoir = "(use_rtxdi) has no effect yet: this build has no reservoir sampling";
    const std::string fog =
        "Enable simple fog 1 (fog_enable) has no effect yet: this build has no simple fog pass, so the image is "
        "rendered without it";
    const std::vector<Case> cases = {
        {"debug view", {"@scene", "-o=@dir/out.png"}, 3, view, "", "@dir/out.png"},
        {"ambient occlusion", {"@scene", "-o=@dir/out.png"}, 0, occlusion, "", "@dir/out.png", "png"},
        {"neither", {"@scene", "-o=@dir/out.png"}, 0, "", "", "@dir/out.png", "png"},
        {"clouds", {"@scene", "-o=@dir/out.png"}, 0, clouds, "", "@dir/out.png", "png"},
        {"reservoir sampling", {"@scene", "-o=@dir/out.png"}, 0, reservoir, "", "@dir/out.png", "png"},
        {"simple fog", {"@scene", "-o=@dir/out.png"}, 0, fog, "", "@dir/out.png", "png"},
    };
    // The light cache is on by default and has no pass either: only what the scene turns on
    // is named.
    const char* const changes[] = {
        R"({"version": 9, "options": {"debug_mode": 1}})",
        R"({"version": 9, "options": {"enable_ao": true}})",
        R"({"version": 9, "options": {"enable_gi": true, "lc_enabled": true}})",
        R"({"version": 9, "options": {"env_cloud_enable": true}})",
        R"({"version": 9, "options": {"use_rtxdi": true}})",
        R"({"version": 9, "options": {"fog_enable": true}})",
    };
    setUpCase = [&](const std::vector<Case>& list) {
        for (size_t i = 0; i < list.size(); ++i) writeFile(caseDir(i) + "/scene.kestrix", changes[i]);
    };
    runAll(cases, [&](size_t i, const Case& c, const kxos::ChildResult& r) {
        EXPECT_EQ(contains(r.err, view), i == 0) << c.name << "\n" << r.err;
        EXPECT_EQ(contains(r.err, occlusion), i == 1) << c.name << "\n" << r.err;
        EXPECT_EQ(contains(r.err, clouds), i == 3) << c.name << "\n" << r.err;
        EXPECT_EQ(contains(r.err, reservoir), i == 4) << c.name << "\n" << r.err;
        EXPECT_FALSE(contains(r.err, "light cache")) << c.name << "\n" << r.err;
    });
}

// A physical camera's keyed lens is followed in a sequence: each frame is the still of the lens
// its keys give, not the lens of frame 0. A keyed focal length zooms (40 mm at frame 0, 80 mm at
// frame 2); a keyed f-number of a lens with depth of field sharpens (f/0.5 to f/32).
TEST_F(OfflineRenderRuns, AKeyedLensIsFollowedInASequence) {
    const struct {
        const char* name;
        std::string keys;  // the keyed value
        std::string stills[3];
    } lenses[] = {
        {"focal length",
         "focal_length=interpolate((0, 40.0), (2, 80.0));",
         {"focal_length=40.0;", "focal_length=60.0;", "focal_length=80.0;"}},
        {"f-number", "f_number=interpolate((0, 0.5), (2, 32.0));", {"f_number=0.5;", "", "f_number=32.0;"}}};
    std::vector<Case> cases;
    std::vector<std::string> scenes;
    for (const auto& lens : lenses) {
        cases.push_back({lens.name,
                         {"@dir/lens.tsscene", "-o=@dir/seq.png", "-frames=0-2"},
                         0,
                         "",
                         "",
                         "@dir/seq.00002.png",
                         "png"});
        scenes.push_back(lens.keys);
        for (const std::string& still : lens.stills) {
            if (still.empty()) continue;
            cases.push_back(
                {lens.name, {"@dir/lens.tsscene", "-o=@dir/out.png"}, 0, "", "", "@dir/out.png", "png"});
            scenes.push_back(still);
        }
    }
    const std::string output =
        "\nSettingsOutput settingsOutput {\n  frames_per_second=24.0;\n  anim_start=0;\n  anim_end=2;\n"
        "  frames=List(List(0, 2));\n}\n";
    setUpCase = [&](const std::vector<Case>& list) {
        const std::string scene = readFile(kSamples + "/cube.tsscene");
        const std::string focal = "focal_length=40.0;", fNumber = "f_number=8.0;";
        ASSERT_NE(scene.find(focal), std::string::npos);
        ASSERT_NE(scene.find(fNumber), std::string::npos);
        for (size_t i = 0; i < list.size(); ++i) {
            std::string text = scene;
            const bool keyed = list[i].args.size() > 2;
            if (scenes[i].rfind("focal_length=", 0) == 0) {
                text.replace(text.find(focal), focal.size(), scenes[i]);
            } else {
                // Focused at 2 m, in front of the cube's face.
                text.replace(text.find(fNumber), fNumber.size(),
                             scenes[i] + "\n  use_dof=1;\n  specify_focus=1;\n  focus_distance=2.0;");
            }
            writeFile(caseDir(i) + "/lens.tsscene", keyed ? text + output : text);
        }
    };
    runAll(cases);
    // The keyed run, then its stills: of frames 0, 1 and 2, or of 0 and 2.
    for (size_t i = 0; i < cases.size();) {
        const std::string frame = caseDir(i) + "/seq.0000";
        const int stills = cases[i].name == std::string("focal length") ? 3 : 2;
        for (int k = 0; k < stills; ++k) {
            const int f = stills == 3 ? k : 2 * k;
            EXPECT_LT(testing::idiffRms(frame + std::to_string(f) + ".png",
                                        caseDir(i + 1 + size_t(k)) + "/out.png"),
                      0.01)
                << cases[i].name << ": frame " << f << " is not the still of its lens";
        }
        EXPECT_GT(testing::idiffRms(frame + "0.png", frame + "2.png"), 0.02)
            << cases[i].name << ": the lens did not change";
        i += 1 + size_t(stills);
    }
}

// The figures of one summary line: "rendered WxH, N samples in T s (R M samples/s, Q M rays/s)"
// and the load and save seconds after it (no load on a sequence frame's line).
struct Summary {
    int width = 0, height = 0;
    long samples = 0;
    double seconds = -1.0, rate = -1.0, rays = -1.0, load = -1.0, save = -1.0;
};

// Every summary line with that head, in order.
std::vector<Summary> summariesOf(const std::string& err, const std::string& head) {
    static const std::regex figures(
        R"(rendered (\d+)x(\d+), (\d+) samples? in (\d+\.\d{3}) s \((\d+\.\d{2}) M samples/s, )"
        R"((\d+\.\d) M rays/s\); (?:load (\d+\.\d{3}) s, )?save (\d+\.\d{3}) s\n)");
    std::vector<Summary> found;
    for (size_t at = err.find(head); at != std::string::npos; at = err.find(head, at + 1)) {
        // Only a head at the start of a line counts.
        if (at > 0 && err[at - 1] != '\n') continue;
        std::smatch m;
        const std::string rest = err.substr(at + head.size());
        // Progress lines share the head.
        if (rest.rfind("rendered ", 0) != 0) continue;
        if (!std::regex_search(rest, m, figures, std::regex_constants::match_continuous)) {
            found.push_back({});  // a head without its figures: fails the checks below
            continue;
        }
        Summary s;
        s.width = std::stoi(m[1]);
        s.height = std::stoi(m[2]);
        s.samples = std::stol(m[3]);
        s.seconds = std::stod(m[4]);
        s.rate = std::stod(m[5]);
        s.rays = std::stod(m[6]);
        if (m[7].matched) s.load = std::stod(m[7]);
        s.save = std::stod(m[8]);
        found.push_back(s);
    }
    return found;
}

// The rate is width x height x samples over the seconds, within the rounding of both figures.
void expectConsistent(const Summary& s, const std::string& what) {
    const double pixelSamples = static_cast<double>(s.width) * s.height * s.samples;
    const double fastest = pixelSamples / std::max(s.seconds - 0.0005, 1e-9) / 1e6 + 0.005;
    const double slowest = pixelSamples / (s.seconds + 0.0005) / 1e6 - 0.005;
    EXPECT_GT(s.seconds, 0.0) << what;
    EXPECT_GT(s.rate, 0.0) << what;
    EXPECT_LE(s.rate, fastest) << what;
    EXPECT_GE(s.rate, slowest) << what;
    // Every pixel sample traces its camera ray at least, so rays are no fewer than samples.
    EXPECT_GE(s.rays + 0.05, s.rate - 0.005) << what;
    EXPECT_GE(s.save, 0.0) << what;
}

TEST_F(OfflineRenderRuns, AJobSaysHowFastItRendered) {
    const std::vector<Case> cases = {
        {"still", {"@scene", "-o=@dir/out.png", "-samples=3"}, 0, "", "", "@dir/out.png", "png"},
        {"quiet still",
         {"@scene", "-o=@dir/out.png", "-samples=3", "-quiet"},
         0,
         "",
         "",
         "@dir/out.png",
         "png"},
        {"sequence",
         {kSamples + "/cube_animated.tsscene", "-o=@dir/seq.png", "-frames=0-2"},
         0,
         "",
         "",
         "@dir/seq.00002.png",
         "png"},
    };
    runAll(cases, [&](size_t i, const Case& c, const kxos::ChildResult& r) {
        const std::string log = readFile(caseDir(i) + "/data/Kestrix/debug_log.txt");
        // Nothing written in place: standard error is no terminal here.
        EXPECT_FALSE(contains(r.err, "\r")) << c.name;
        if (i < 2) {
            const std::vector<Summary> lines = summariesOf(r.err, "kestrix: ");
            ASSERT_EQ(lines.size(), 1u) << c.name << "\n" << r.err;
            const Summary& s = lines[0];
            EXPECT_EQ(s.width, 128) << c.name;
            EXPECT_EQ(s.height, 128) << c.name;
            EXPECT_EQ(s.samples, 3) << c.name;
            EXPECT_GT(s.load, 0.0) << c.name;
            expectConsistent(s, c.name);
            // The same line in the log.
            const size_t at = r.err.find("kestrix: rendered");
            const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
            EXPECT_TRUE(contains(log, "[inf] " + line + "\n")) << c.name << "\n" << log;
            return;
        }
        std::vector<Summary> frames;
        for (int frame = 0; frame <= 2; ++frame) {
            const std::string head =
                "kestrix: frame " + std::to_string(frame) + " (" + std::to_string(frame + 1) + " of 3): ";
            const std::vector<Summary> found = summariesOf(r.err, head);
            ASSERT_EQ(found.size(), 1u) << head << "\n" << r.err;
            frames.push_back(found[0]);
            EXPECT_TRUE(contains(log, "[inf] " + head + "rendered 128x128, 2 samples in ")) << head << "\n"
                                                                                            << log;
        }
        const std::vector<Summary> totals = summariesOf(r.err, "kestrix: sequence of 3 frames: ");
        ASSERT_EQ(totals.size(), 1u) << r.err;
        const Summary& total = totals[0];
        double seconds = 0.0, save = 0.0, rays = 0.0, raysRounding = 0.0;
        for (const Summary& f : frames) {
            EXPECT_EQ(f.width, 128);
            EXPECT_EQ(f.height, 128);
            EXPECT_EQ(f.samples, 2);
            EXPECT_LT(f.load, 0.0) << "a frame has no load of its own";
            expectConsistent(f, "frame");
            seconds += f.seconds;
            save += f.save;
            rays += f.rays * f.seconds;
            raysRounding += 0.05 * f.seconds + f.rays * 0.0005;
        }
        EXPECT_EQ(total.width, 128);
        EXPECT_EQ(total.height, 128);
        EXPECT_EQ(total.samples, 6);
        EXPECT_GT(total.load, 0.0);
        expectConsistent(total, "sequence");
        // The total is the frames' sum, within the rounding of four figures.
        EXPECT_NEAR(total.seconds, seconds, 0.002);
        EXPECT_NEAR(total.save, save, 0.002);
        // Its rays (millions) are the frames' too.
        EXPECT_NEAR(total.rays * total.seconds, rays,
                    raysRounding + 0.05 * total.seconds + total.rays * 0.0005 + 0.002 * total.rays);
        EXPECT_TRUE(contains(log, "[inf] kestrix: sequence of 3 frames: rendered 128x128, 6 samples in "))
            << log;
    });
}

// A PNG that keeps the alpha holds straight colour: laid over a plain background (in linear
// light, as the render mixes), it is the render of the scene before that background, the
// silhouette's partly covered pixels included, without the sky at their edge. The denoiser is
// off so that both renders are the same samples.
TEST_F(OfflineRenderRuns, AnImageWithAlphaOverAPlainBackgroundIsTheRenderBeforeIt) {
    if (nebx::testing::runTool("command -v oiiotool").empty()) GTEST_SKIP() << "oiiotool is not installed";
    const std::vector<Case> cases = {
        {"sky, alpha kept",
         {"@scene", "-o=@dir/sky.png", "-pngAlpha=1", "-denoiser=0", "-samples=4"},
         0,
         "",
         "",
         "@dir/sky.png",
         "png"},
        {"plain background",
         {"@scene", "-o=@dir/plain.png", "-denoiser=0", "-samples=4"},
         0,
         "",
         "",
         "@dir/plain.png",
         "png"},
        {"sky, EXR",
         {"@scene", "-o=@dir/sky.exr", "-denoiser=0", "-samples=4"},
         0,
         "",
         "",
         "@dir/sky.exr",
         "openexr"},
        {"plain background, EXR",
         {"@scene", "-o=@dir/plain.exr", "-denoiser=0", "-samples=4"},
         0,
         "",
         "",
         "@dir/plain.exr",
         "openexr"},
    };
    // The camera sees a green background in the second and fourth; the sky still lights the scene.
    setUpCase = [&](const std::vector<Case>&) {
        for (size_t i : {1, 3}) {
            const std::string scene = caseDir(i) + "/scene.tsscene";
            std::string text = readFile(scene);
            const std::string sky = "  bg_color=Color(0.91, 0.956, 1);\n";
            const size_t at = text.find(sky);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, sky.size(), "  bg_color=Color(0.1, 0.6, 0.1);\n  use_bg=1;\n");
            writeFile(scene, text);
        }
    };
    runAll(cases);
    const std::string sky = caseDir(0) + "/sky.png", plain = caseDir(1) + "/plain.png";
    const std::string over = caseDir(0) + "/over.png";
    // The silhouette has partly covered pixels to look at.
    const std::string pixels = nebx::testing::runTool(
        "oiiotool --iconfig oiio:UnassociatedAlpha 1 --dumpdata " + kxos::shellWord(sky));
    const std::regex partly(R"(Pixel \(\d+, \d+\): \d+ \d+ \d+ (\d+) )");
    int partlyCovered = 0;
    for (auto m = std::sregex_iterator(pixels.begin(), pixels.end(), partly); m != std::sregex_iterator();
         ++m) {
        const int a = std::stoi((*m)[1]);
        partlyCovered += a > 0 && a < 255;
    }
    EXPECT_GT(partlyCovered, 20) << pixels.substr(0, 2000);
    nebx::testing::runTool(
        "oiiotool --iconfig oiio:UnassociatedAlpha 1 '" + sky +
        "' --colorconvert sRGB linear --premult --pattern constant:color=0.1,0.6,0.1,1 128x128 4 --over "
        "--colorconvert linear sRGB --ch R,G,B -d uint8 -o '" +
        over + "'");
    const std::string diff = nebx::testing::runTool("oiiotool " + kxos::shellWord(over) + " " +
                                                    kxos::shellWord(plain) + " --ch R,G,B --diff");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(diff, m, std::regex(R"(Max error\s*=\s*([0-9.e+-]+))"))) << diff;
    // Rounding to bytes and the display curve's fit of sRGB: a level or two.
    EXPECT_LE(std::stod(m[1]), 3.0 / 255.0) << diff;

    // The EXR file's colour holds the sky seen (alpha 0 there) and its Background element that
    // sky: the colour less Background is premultiplied by the alpha, and over the background it
    // is the render before it too, to half precision.
    const std::string skyExr = "'" + caseDir(2) + "/sky.exr'", plainExr = "'" + caseDir(3) + "/plain.exr'";
    const std::string exrDiff = nebx::testing::runTool(
        "oiiotool " + skyExr + " --ch R,G,B " + skyExr +
        " --ch Background.R,Background.G,Background.B --chnames R,G,B --sub " + skyExr +
        " --ch A,A,A --chnames R,G,B --mulc -1 --addc 1 --mulc 0.1,0.6,0.1 --add " + plainExr +
        " --ch R,G,B --diff");
    ASSERT_TRUE(std::regex_search(exrDiff, m, std::regex(R"(Max error\s*=\s*([0-9.e+-]+))"))) << exrDiff;
    EXPECT_LE(std::stod(m[1]), 2e-3) << exrDiff;
}

// A white sky over a ground 200 m wide, seen from 1 m above it looking along +Y, 90 degrees
// wide: the scene of the panorama tests, whose camera type a changes file sets.
constexpr const char* kGroundBelowCameraScene =
    "SettingsUnitsInfo units { meters_scale=1.0; scene_upDir=Vector(0, 0, 1); }\n"
    "SettingsEnvironment env { bg_color=Color(1, 1, 1); gi_color=Color(1, 1, 1); }\n"
    "RenderView view {\n"
    "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), Vector(0, 0, 1));\n"
    "  fov=1.5707963;\n"
    "}\n"
    "GeomStaticMesh ground_mesh {\n"
    "  vertices=ListVector(Vector(-100, -100, 0), Vector(100, -100, 0), Vector(100, 100, 0),\n"
    "                      Vector(-100, 100, 0));\n"
    "  faces=ListInt(0, 1, 2, 0, 2, 3);\n"
    "}\n"
    "Node ground@node {\n"
    "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));\n"
    "  geometry=ground_mesh;\n"
    "}\n";

// The Z element of a panorama, which sees all round, is the distance along each ray: over a
// ground 1 m below the camera the same at a latitude whichever way the pixel looks (behind the
// camera too); a flat camera's stays the depth along its axis.
TEST_F(OfflineRenderRuns, APanoramasDepthIsTheDistanceAlongEachRay) {
    if (nebx::testing::runTool("command -v oiiotool").empty()) GTEST_SKIP() << "oiiotool is not installed";
    struct View {
        const char* name;
        int type;
        std::vector<std::pair<int, int>> pixels;  // column, row
        std::vector<float> depths;
    };
    // Row 96 of the sphere looks 0.798 rad down; the cube's face below at its middle, its face
    // behind 0.570 down for 1 across at row 100 (six faces of 128 x 128: a 128 wide strip would
    // be widened to whole faces); the flat camera, 90 degrees wide, 0.508 down.
    const View views[] = {
        {"spherical", 3, {{0, 96}, {32, 96}, {64, 96}, {96, 96}}, {1.39717f, 1.39717f, 1.39717f, 1.39717f}},
        {"cube", 1, {{448, 64}, {704, 100}}, {1.00006f, 2.01858f}},
        {"perspective", 0, {{64, 96}, {10, 96}}, {1.96923f, 1.96923f}},
    };
    std::vector<Case> cases;
    for (const View& v : views) {
        const bool strip = v.type == 1;
        cases.push_back({v.name,
                         {"@scene", "-configFile=@dir/camera.kestrix", "-o=@dir/out.exr", "-denoiser=0",
                          strip ? "-ow=768" : "-ow=128"},
                         0,
                         "",
                         "",
                         strip ? "" : "@dir/out.exr",
                         strip ? nullptr : "openexr"});
    }
    setUpCase = [&](const std::vector<Case>& list) {
        for (size_t i = 0; i < list.size(); ++i) {
            writeFile(caseDir(i) + "/scene.tsscene", kGroundBelowCameraScene);
            writeFile(caseDir(i) + "/camera.kestrix", "{\"version\": 9, \"camera\": {\"cam_type\": " +
                                                          std::to_string(views[i].type) + "}}\n");
        }
    };
    runAll(cases);
    for (size_t i = 0; i < cases.size(); ++i) {
        const View& v = views[i];
        for (size_t k = 0; k < v.pixels.size(); ++k) {
            const auto [x, y] = v.pixels[k];
            const std::string stats = nebx::testing::runTool(
                "oiiotool " + kxos::shellWord(caseDir(i) + "/out.exr") + " --ch Z --crop 1x1+" +
                std::to_string(x) + "+" + std::to_string(y) + " --printstats");
            const std::vector<float> z = nebx::testing::toolStats(stats, "Stats Avg:");
            ASSERT_FALSE(z.empty()) << v.name << "\n" << stats;
            EXPECT_NEAR(z[0], v.depths[k], 1e-3f * v.depths[k]) << v.name << " at " << x << ", " << y;
        }
    }
}

// A cube panorama's faces lie side by side in its strip but not in the world: the AA filter's
// tent keeps each pixel's samples on its own face, so that a face that sees only the sky (the
// one looking up) is the sky's colour to its edges, as it is without the filter.
TEST_F(OfflineRenderRuns, TheAAFilterKeepsACubePanoramasFacesApart) {
    if (nebx::testing::runTool("command -v oiiotool").empty()) GTEST_SKIP() << "oiiotool is not installed";
    // 768 x 128: six faces of 128 x 128. The file is read below, not by the runs' size check.
    const std::vector<Case> cases = {
        {"filtered",
         {"@scene", "-configFile=@dir/camera.kestrix", "-o=@dir/out.png", "-ow=768", "-oh=128", "-samples=16",
          "-denoiser=0"},
         0,
         "",
         "",
         "",
         nullptr},
    };
    setUpCase = [&](const std::vector<Case>&) {
        writeFile(caseDir(0) + "/scene.tsscene", kGroundBelowCameraScene);
        writeFile(caseDir(0) + "/camera.kestrix",
                  "{\"version\": 9, \"camera\": {\"cam_type\": 1}, \"options\": {\"aa_filter\": true}}\n");
    };
    runAll(cases);
    const std::string image = kxos::shellWord(caseDir(0) + "/out.png");
    // The face looking up is the third, at x 256 to 383; the one looking down, the fourth, sees
    // only the ground.
    const std::string up = nebx::testing::runTool("oiiotool " + image + " --crop 128x128+256+0 --printstats");
    const std::vector<float> low = nebx::testing::toolStats(up, "Stats Min:"),
                             high = nebx::testing::toolStats(up, "Stats Max:");
    ASSERT_GE(low.size(), 3u) << up;
    ASSERT_GE(high.size(), 3u) << up;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(low[size_t(c)], high[size_t(c)]) << "channel " << c << "\n" << up;
    const std::string down =
        nebx::testing::runTool("oiiotool " + image + " --crop 128x128+384+0 --printstats");
    const std::vector<float> sky = nebx::testing::toolStats(up, "Stats Avg:"),
                             ground = nebx::testing::toolStats(down, "Stats Avg:");
    ASSERT_GE(ground.size(), 3u) << down;
    EXPECT_LT(ground[0], sky[0] - 0.1f) << "the face below sees the ground\n" << down;
}

// A panorama's pixels each lie on one cube face and in one eye's half: a job's size that would
// split one is widened or narrowed to the nearest that does not, which a warning names. A
// spherical panorama of another aspect, or a size of whole faces, renders as asked.
TEST_F(OfflineRenderRuns, AJobsPanoramaSplitsNoFaceNorEye) {
    if (nebx::testing::runTool("command -v iinfo").empty()) GTEST_SKIP() << "iinfo is not installed";
    const struct {
        const char* name;
        int type;
        const char *width, *height;
        const char* rendered;
        const char* warning;  // "" for none
    } views[] = {
        {"cube", 1, "128", "128", "132 x 128",
         "The Cube 6x1 panorama is rendered 132 x 128, not 128 x 128: its width a multiple of 6 and its height "
         "of 1, so that no pixel spans two faces"},
        {"stereo cube", 2, "1000", "167", "996 x 167",
         "The Stereo Cube 6x1 panorama is rendered 996 x 167, not 1000 x 167"},
        {"stereo spherical", 4, "129", "129", "130 x 129",
         "The Stereo Spherical panorama is rendered 130 x 129, not 129 x 129"},
        {"whole faces", 1, "768", "128", "768 x 128", ""},
        {"spherical", 3, "129", "131", "129 x 131", ""},
    };
    std::vector<Case> cases;
    for (const auto& v : views)
        cases.push_back({v.name,
                         {"@scene", "-configFile=@dir/camera.kestrix", "-o=@dir/out.png", "-denoiser=0",
                          std::string("-ow=") + v.width, std::string("-oh=") + v.height, "-samples=1"},
                         0,
                         v.warning,
                         "",
                         "",
                         nullptr});
    setUpCase = [&](const std::vector<Case>& list) {
        for (size_t i = 0; i < list.size(); ++i) {
            writeFile(caseDir(i) + "/scene.tsscene", kGroundBelowCameraScene);
            writeFile(caseDir(i) + "/camera.kestrix", "{\"version\": 9, \"camera\": {\"cam_type\": " +
                                                          std::to_string(views[i].type) + "}}\n");
        }
    };
    runAll(cases, [&](size_t i, const Case& c, const kxos::ChildResult& r) {
        if (!*views[i].warning)
            EXPECT_FALSE(contains(r.err, "panorama is rendered")) << c.name << "\n" << r.err;
        const std::string info = nebx::testing::runTool("iinfo " + kxos::shellWord(caseDir(i) + "/out.png"));
        // iinfo pads the sides: "  132 x  128, 3 channel".
        std::string rendered = views[i].rendered;
        rendered.replace(rendered.find(" x "), 3, R"( x\s+)");
        EXPECT_TRUE(std::regex_search(info, std::regex(R"(:\s+)" + rendered + ","))) << c.name << "\n"
                                                                                     << info;
    });
}

// A scene-changes file as the window saves it after the lamps of the lights sample were dimmed:
// the changes and the "SAVED SCENE" state hold the dimmed lamps, "ORIGINAL SCENE" the loaded
// ones. A job of "SAVED SCENE" renders the file as it opens, one of "ORIGINAL SCENE" the scene
// without the file; a state the file lacks fails the job.
TEST_F(OfflineRenderRuns, AJobRendersTheSceneStateItNames) {
    if (nebx::testing::runTool("command -v oiiotool").empty()) GTEST_SKIP() << "oiiotool is not installed";
    const std::vector<Case> cases = {
        {"the scene alone", {"@scene", "-o=@dir/out.png", "-samples=8"}, 0, "", "", "@dir/out.png", "png"},
        {"the file as it opens",
         {"@dir/scene.kestrix", "-o=@dir/out.png", "-samples=8"},
         0,
         "",
         "",
         "@dir/out.png",
         "png"},
        {"ORIGINAL SCENE",
         {"@dir/scene.kestrix", "-sceneStateName=ORIGINAL SCENE", "-o=@dir/out.png", "-samples=8"},
         0,
         "",
         "",
         "@dir/out.png",
         "png"},
        {"SAVED SCENE",
         {"@dir/scene.kestrix", "-sceneStateName=SAVED SCENE", "-o=@dir/out.png", "-samples=8"},
         0,
         "",
         "",
         "@dir/out.png",
         "png"},
        {"a state the file lacks",
         {"@dir/scene.kestrix", "-sceneStateName=Dusk", "-o=@dir/out.png", "-samples=8"},
         1,
         "",
         "ERROR: Specified scene state \"Dusk\" not found!",
         "@dir/out.png"},
    };
    // The two lamps' records with these intensities.
    auto lamps = [](const char* rect, const char* sphere) {
        return std::string(
                   "    {\"object_id\": {\"scene_name\": \"rect_light\"}, \"properties\": {\"intensity\": ") +
               rect +
               "}},\n    {\"object_id\": {\"scene_name\": \"sphere_light\"}, \"properties\": {\"intensity\": " +
               sphere + "}}";
    };
    auto state = [](const char* name, const char* lights) {
        std::string s = "    {\"scene_state_name\": \"" + std::string(name) + "\"";
        for (const char* key : {"environment", "materials", "obj", "post"})
            s += std::string(", \"") + key + "_sub_state_name\": \"ORIGINAL SCENE\"";
        return s + ", \"lights_sub_state_name\": \"" + lights + "\"}";
    };
    // The loaded values (the sphere's 5 doubled by its colour above 1) and the dimmed ones.
    const std::string changes =
        "{\"version\": 9, \"root_filename\": \"scene.tsscene\",\n\"scene_states\": {\n"
        "  \"light_sub_states\": [\n"
        "   {\"common\": {\"name\": \"ORIGINAL SCENE\"}, \"properties\": [\n" +
        lamps("30", "10") + "]},\n   {\"common\": {\"name\": \"SAVED SCENE\"}, \"properties\": [\n" +
        lamps("2.5", "2.5") + "]}],\n  \"states\": [\n" + state("ORIGINAL SCENE", "ORIGINAL SCENE") + ",\n" +
        state("SAVED SCENE", "SAVED SCENE") +
        "],\n  \"scene_states_common\": {\"scene_state_name\": \"SAVED SCENE\"}},\n" +
        "\"changes\": {\"lights\": [\n" + lamps("2.5", "2.5") + "]}}\n";
    setUpCase = [&](const std::vector<Case>&) {
        for (size_t i = 0; i < 5; ++i) {
            const std::string dir = caseDir(i);
            fs::copy_file(kSamples + "/lights_sample.tsscene", dir + "/scene.tsscene",
                          fs::copy_options::overwrite_existing);
            fs::copy_file(kSamples + "/lights_sample_spot.ies", dir + "/lights_sample_spot.ies");
            if (i > 0) writeFile(dir + "/scene.kestrix", changes);
        }
    };
    runAll(cases);
    auto meanError = [&](size_t a, size_t b) {
        const std::string diff = nebx::testing::runTool("oiiotool '" + caseDir(a) + "/out.png' '" +
                                                        caseDir(b) + "/out.png' --diff");
        // The peer names no error for images that are the same.
        std::smatch m;
        if (std::regex_search(diff, m, std::regex(R"(Mean error\s*=\s*([0-9.e+-]+))")))
            return std::stod(m[1]);
        EXPECT_TRUE(contains(diff, "PASS")) << diff;
        return contains(diff, "PASS") ? 0.0 : 1.0;
    };
    EXPECT_LT(meanError(1, 3), 1e-4) << "the saved state is the file as it opens";
    EXPECT_LT(meanError(0, 2), 1e-4) << "the original state is the scene without the file";
    EXPECT_GT(meanError(0, 3), 5e-3) << "the saved state's lamps are dimmed";
}

// An exposure scales the whole picture, its bloom too: the render sample under a sky 64 times
// as bright, taken back by the exposure (6 stops of bias, a physical camera's exposure value 6
// stops higher, or auto exposure), shows as the sample does with the same bloom (threshold 0.5,
// so that the sample's sky glows). The threshold is met by the colour as the picture shows it:
// held against the light's own units, every pixel of the brighter sky glowed.
TEST_F(OfflineRenderRuns, AnExposureThatTakesBrighterLightBackShowsTheSameBloom) {
    struct Pair {
        const char* name;
        const char* changes;  // the post-processing options of the brighter one
        const char* camera;   // "" or the camera of both, %g its exposure value
        const char* option;   // a job option of both, or ""
    };
    const Pair pairs[] = {
        {"bias", R"("exposure": -6, )", "", ""},
        {"camera", "", "CameraPhysical camera { specify_fov=0; exposure=2; exposure_value=%g; }\n", ""},
        {"auto exposure", "", "", "-autoExposure=1"},
    };
    std::vector<Case> cases;
    std::vector<std::string> names;
    names.reserve(2 * std::size(pairs));  // the cases point at them
    for (const Pair& p : pairs)
        for (const char* light : {", as the sample", ", 64 times as bright"}) {
            Case c{"", {"@scene", "-o=@dir/out.png"}, 0, "", "", "@dir/out.png", "png"};
            if (*p.option) c.args.push_back(p.option);
            cases.push_back(c);
            names.push_back(std::string(p.name) + light);
            cases.back().name = names.back().c_str();
        }
    setUpCase = [&](const std::vector<Case>&) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const Pair& p = pairs[i / 2];
            const bool bright = i % 2 == 1;
            const std::string scene = caseDir(i) + "/scene.tsscene";
            std::string text = readFile(scene);
            if (bright)
                for (const char* key : {"bg_color", "gi_color"}) {
                    const std::string sky = std::string(key) + "=Color(0.91, 0.956, 1);";
                    const size_t at = text.find(sky);
                    ASSERT_NE(at, std::string::npos) << key;
                    text.replace(at, sky.size(), std::string(key) + "=Color(58.24, 61.184, 64);");
                }
            if (*p.camera) {
                char camera[160];
                std::snprintf(camera, sizeof camera, p.camera, bright ? 6.5 : 0.5);
                text += camera;
            }
            writeFile(scene, text);
            writeFile(caseDir(i) + "/scene.kestrix", std::string(R"({"version": 9, "post_process": {)") +
                                                         (bright ? p.changes : "") +
                                                         R"("bloom_threshold": 0.5, "bloom_intensity": 1}})");
        }
    };
    runAll(cases);
    for (size_t i = 0; i < cases.size(); i += 2) {
        const QImage sample(QString::fromStdString(caseDir(i) + "/out.png"));
        const QImage bright(QString::fromStdString(caseDir(i + 1) + "/out.png"));
        ASSERT_FALSE(sample.isNull()) << cases[i].name;
        ASSERT_FALSE(bright.isNull()) << cases[i + 1].name;
        EXPECT_LT(testing::meanChannelDifference(sample, bright), 1.0) << cases[i + 1].name;
    }
}

// Adaptive sampling: the black wall against the white sky through an orthographic view has no
// noise at all, so every pixel converges at the minimum for blocks without noise, 64 samples:
// the job stops there, says so, counts 64 samples in its summary and saves the image the full
// 100 samples make. A threshold of 0 takes all 100.
TEST_F(OfflineRenderRuns, AJobStopsWhenEveryPixelReachedTheNoiseThreshold) {
    if (nebx::testing::runTool("command -v oiiotool").empty()) GTEST_SKIP() << "oiiotool is not installed";
    const std::string camera =
        "RenderView view {\n"
        "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), Vector(0, 0, 0));\n"
        "  fov=1.5707963;\n  orthographic=1;\n  orthographicWidth=20;\n}\n";
    const std::vector<Case> cases = {
        {"the default threshold",
         {"@scene", "-o=@dir/wall.png", "-denoiser=0", "-samples=100", "-nt=0.01"},
         0,
         "kestrix: every pixel reached the noise threshold after 64 of 100 samples",
         "",
         "@dir/wall.png",
         "png"},
        {"no threshold",
         {"@scene", "-o=@dir/wall.png", "-denoiser=0", "-samples=100", "-nt=0"},
         0,
         "100 samples in",
         "",
         "@dir/wall.png",
         "png"},
        // The final denoise of an EXR still stopped early: the converged frame's own.
        {"an EXR denoised at the end",
         {"@scene", "-o=@dir/wall.exr", "-denoiser=1", "-samples=100", "-nt=0.01"},
         0,
         "kestrix: every pixel reached the noise threshold after 64 of 100 samples",
         "",
         "@dir/wall.exr",
         "openexr"},
        {"its full render",
         {"@scene", "-o=@dir/wall.exr", "-denoiser=1", "-samples=100", "-nt=0"},
         0,
         "100 samples in",
         "",
         "@dir/wall.exr",
         "openexr"},
        // The 65th frame traced nothing: the pixels hold 64 samples.
        {"a job ending on a frame that traced nothing",
         {"@scene", "-o=@dir/wall.png", "-denoiser=0", "-samples=65", "-nt=0.01"},
         0,
         "kestrix: every pixel reached the noise threshold after 64 of 65 samples",
         "",
         "@dir/wall.png",
         "png"},
        // Two devices gather the last frame again for the save, and post-process it once more.
        {"an EXR stopped early on two devices",
         {"@scene", "-o=@dir/wall.exr", "-denoiser=0", "-samples=100", "-nt=0.01", "-device=0", "-device=1"},
         0,
         "kestrix: every pixel reached the noise threshold after 64 of 100 samples",
         "",
         "@dir/wall.exr",
         "openexr",
         R"({"adapters": [{"description": "Kestrix Software GPU 0"}, {"description": "Kestrix Software GPU 1"}]})"},
        // A floor under a rectangle light, noisy at 16 samples, denoised only at the end.
        {"a noisy floor stopped early and denoised at the end",
         {"@scene", "-o=@dir/floor.png", "-denoiser=1", "-samples=64", "-nt=0.2"},
         0,
         "kestrix: every pixel reached the noise threshold after 16 of 64 samples",
         "",
         "@dir/floor.png",
         "png"},
        {"the noisy floor on two devices",
         {"@scene", "-o=@dir/floor.png", "-denoiser=1", "-samples=64", "-nt=0.2", "-device=0", "-device=1"},
         0,
         "kestrix: every pixel reached the noise threshold after 16 of 64 samples",
         "",
         "@dir/floor.png",
         "png",
         R"({"adapters": [{"description": "Kestrix Software GPU 0"}, {"description": "Kestrix Software GPU 1"}]})"},
        // The sample scene's box edges, denoised after every sample, on one device and on two.
        {"the sample denoised",
         {"@scene", "-o=@dir/sample.png", "-denoiser=1", "-samples=64", "-nt=0", "-device=0"},
         0,
         "64 samples in",
         "",
         "@dir/sample.png",
         "png",
         R"({"adapters": [{"description": "Kestrix Software GPU 0"}, {"description": "Kestrix Software GPU 1"}]})"},
        {"the sample denoised on two devices",
         {"@scene", "-o=@dir/sample.png", "-denoiser=1", "-samples=64", "-nt=0", "-device=0", "-device=1"},
         0,
         "64 samples in",
         "",
         "@dir/sample.png",
         "png",
         R"({"adapters": [{"description": "Kestrix Software GPU 0"}, {"description": "Kestrix Software GPU 1"}]})"},
    };
    const std::string floor =
        "SettingsUnitsInfo units { meters_scale=1.0; scene_upDir=Vector(0, 0, 1); }\n"
        "SettingsEnvironment env { bg_color=Color(0, 0, 0); gi_color=Color(0, 0, 0); }\n"
        "RenderView view {\n"
        "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 2));\n"
        "  fov=0.6;\n}\n"
        "GeomStaticMesh floor_mesh {\n"
        "  vertices=ListVector(Vector(-10, -10, 0), Vector(10, -10, 0), Vector(10, 10, 0), Vector(-10, 10, 0));\n"
        "  faces=ListInt(0, 1, 2, 0, 2, 3);\n}\n"
        "Node floor@node {\n"
        "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));\n"
        "  geometry=floor_mesh;\n}\n"
        "LightRectangle light {\n"
        "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 3));\n"
        "  color=AColor(1, 0.9, 0.8, 1);\n  intensity=0.5;\n  units=0;\n  u_size=4;\n  v_size=4;\n}\n";
    setUpCase = [&](const std::vector<Case>&) {
        // The last two keep the sample scene.
        for (size_t i = 0; i < 8; ++i)
            writeFile(caseDir(i) + "/scene.tsscene", i >= 6 ? floor : kBlackWallScene + camera);
    };
    runAll(cases);
    const std::string log = readFile(caseDir(0) + "/data/Kestrix/debug_log.txt");
    EXPECT_NE(log.find(", 64 samples in"), std::string::npos) << "the summary counts the samples taken:\n"
                                                              << log;
    EXPECT_EQ(readFile(caseDir(1) + "/data/Kestrix/debug_log.txt").find("noise threshold"),
              std::string::npos);
    const std::string diff =
        nebx::testing::runTool("oiiotool '" + caseDir(0) + "/wall.png' '" + caseDir(1) + "/wall.png' --diff");
    // The same image ("PASS"), or within a level where the edge's few pixels differ.
    std::smatch m;
    if (diff.find("PASS") == std::string::npos) {
        ASSERT_TRUE(std::regex_search(diff, m, std::regex(R"(Max error\s*=\s*([0-9.e+-]+))"))) << diff;
        EXPECT_LE(std::stod(m[1]), 1.5 / 255.0) << "the early image is the full one:\n" << diff;
    }
    // The colours of the EXR (not only its alpha and depth): the wall's sky-lit white half.
    const std::string exrDiff = nebx::testing::runTool("oiiotool '" + caseDir(2) + "/wall.exr' --ch R,G,B '" +
                                                       caseDir(3) + "/wall.exr' --ch R,G,B --diff");
    if (exrDiff.find("PASS") == std::string::npos) {
        ASSERT_TRUE(std::regex_search(exrDiff, m, std::regex(R"(Max error\s*=\s*([0-9.e+-]+))"))) << exrDiff;
        EXPECT_LE(std::stod(m[1]), 0.02) << "the denoised early EXR is the full one:\n" << exrDiff;
    }
    EXPECT_NE(readFile(caseDir(4) + "/data/Kestrix/debug_log.txt").find(", 64 samples in"), std::string::npos)
        << "the summary counts the samples the pixels hold";
    const std::string twoDiff = nebx::testing::runTool("oiiotool '" + caseDir(5) + "/wall.exr' --ch R,G,B '" +
                                                       caseDir(3) + "/wall.exr' --ch R,G,B --diff");
    if (twoDiff.find("PASS") == std::string::npos) {
        ASSERT_TRUE(std::regex_search(twoDiff, m, std::regex(R"(Max error\s*=\s*([0-9.e+-]+))"))) << twoDiff;
        EXPECT_LE(std::stod(m[1]), 0.02) << "the EXR of two devices holds the colours, not black:\n"
                                         << twoDiff;
    }
    // The image saved from two devices is denoised as one device's is, not its 16 noisy samples.
    const std::string floorDiff = nebx::testing::runTool("oiiotool '" + caseDir(6) + "/floor.png' '" +
                                                         caseDir(7) + "/floor.png' --diff");
    if (floorDiff.find("PASS") == std::string::npos) {
        ASSERT_TRUE(std::regex_search(floorDiff, m, std::regex(R"(Max error\s*=\s*([0-9.e+-]+))")))
            << floorDiff;
        EXPECT_LE(std::stod(m[1]), 2.5 / 255.0) << "the floor of two devices is denoised:\n" << floorDiff;
    }
    // Two devices' guides are one device's, so is the denoised image: the albedo at an edge that
    // missed every other sample moved its pixels by up to 26 levels.
    const std::string sampleDiff = nebx::testing::runTool("oiiotool '" + caseDir(8) + "/sample.png' '" +
                                                          caseDir(9) + "/sample.png' --diff");
    if (sampleDiff.find("PASS") == std::string::npos) {
        ASSERT_TRUE(std::regex_search(sampleDiff, m, std::regex(R"(Max error\s*=\s*([0-9.e+-]+))")))
            << sampleDiff;
        EXPECT_LE(std::stod(m[1]), 2.5 / 255.0) << "two devices denoise as one does:\n" << sampleDiff;
    }
}

// The lens of the scene's camera is what the image shows. The camera looks along +Y at a black
// wall 10 m away whose edge, at x = 5, lies a quarter of the width right of the middle (column
// 96) through a 90-degree view and through an orthographic view 20 m wide; focused at 5 m with
// the simple depth-of-field settings' 1.5 m aperture, every point of the wall spreads over a disk
// 1.5 m across there (9.6 pixels), focused on the wall it stays sharp; a physical camera's
// blades shape that spread and their rotation turns it. A physical lens focused at 0 m or zoomed
// by 0, a view focused at itself and the depth of field focused at 0 m frame as the lens does
// focused far and unzoomed, and stay sharp (they traced the sky alone).
TEST_F(OfflineRenderRuns, TheScenesCameraLensIsWhatTheImageShows) {
    const std::string view =
        "RenderView view {\n"
        "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), Vector(0, 0, 0));\n"
        "  fov=1.5707963;\n";
    // The same 1.5 m aperture (18 mm at f/0.012) of a physical camera, shaped by three blades.
    const std::string blades =
        "CameraPhysical lens { film_width=36; focal_length=18; specify_fov=0; specify_focus=1; focus_distance=5;"
        " f_number=0.012; use_dof=1; exposure=0; blades_enable=1; blades_num=3;";
    const std::string plain =
        "CameraPhysical lens { film_width=36; focal_length=18; specify_fov=0; exposure=0;";
    const struct {
        const char* name;
        std::string camera;
    } lenses[] = {
        {"orthographic, 20 m wide", view + "  orthographic=1;\n  orthographicWidth=20;\n}\n"},
        {"focused at 5 m", view + "}\nSettingsCameraDof dof { on=1; aperture=1.5; focal_dist=5; }\n"},
        {"focused on the wall", view + "}\nSettingsCameraDof dof { on=1; aperture=1.5; focal_dist=10; }\n"},
        {"three blades", view + "}\n" + blades + "}\n"},
        {"three blades turned by 60 degrees", view + "}\n" + blades + " blades_rotation=1.0471976; }\n"},
        // A lens focused at itself, or zoomed by 0, frames as the plain 18 mm lens.
        {"focused at the lens", view + "}\n" + plain + " specify_focus=1; focus_distance=0; }\n"},
        {"a zoom of 0", view + "}\n" + plain + " zoom_factor=0; }\n"},
        {"the view focused at itself", view + "  focalDistance=0;\n}\n"},
        {"the depth of field focused at 0 m",
         view + "}\nSettingsCameraDof dof { on=1; aperture=1.5; focal_dist=0; }\n"},
    };
    std::vector<Case> cases;
    for (size_t i = 0; i < std::size(lenses); ++i)
        cases.push_back({lenses[i].name,
                         {"@scene", "-o=@dir/lens.png", "-denoiser=0", "-samples=64"},
                         0,
                         "",
                         "",
                         "@dir/lens.png",
                         "png"});
    setUpCase = [&](const std::vector<Case>&) {
        for (size_t i = 0; i < std::size(lenses); ++i)
            writeFile(caseDir(i) + "/scene.tsscene", kBlackWallScene + lenses[i].camera);
    };
    runAll(cases);
    // The linear brightness across the rows 20 to 107 (the orthographic wall is 200 m high), and
    // where it falls through a level.
    const auto profile = [](const kxtest::PeerImage& image) {
        std::vector<double> mean(size_t(image.width), 0.0);
        for (int x = 0; x < image.width; ++x) {
            for (int y = 20; y < 108; ++y) {
                const double v = image.at(x, y, 1) / 255.0;
                mean[size_t(x)] += v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            }
            mean[size_t(x)] /= 88.0;
        }
        return mean;
    };
    const auto crossing = [](const std::vector<double>& p, double level) {
        for (size_t x = 0; x + 1 < p.size(); ++x)
            if (p[x] >= level && p[x + 1] < level)
                return double(x) + 0.5 + (p[x] - level) / (p[x] - p[x + 1]);
        return -1.0;
    };
    std::vector<double> edge, spread, lead, tail;
    for (size_t i = 0; i < std::size(lenses); ++i) {
        kxtest::PeerImage image;
        std::string log;
        ASSERT_TRUE(kxtest::peerRead(caseDir(i) + "/lens.png", image, &log)) << log;
        const std::vector<double> p = profile(image);
        edge.push_back(crossing(p, 0.5));
        spread.push_back(crossing(p, 0.1) - crossing(p, 0.9));
        lead.push_back(crossing(p, 0.5) - crossing(p, 0.9));
        tail.push_back(crossing(p, 0.1) - crossing(p, 0.5));
        RecordProperty(std::string("edge") + std::to_string(i), std::to_string(edge.back()));
        RecordProperty(std::string("spread") + std::to_string(i), std::to_string(spread.back()));
    }
    EXPECT_NEAR(edge[0], 96.0, 1.0) << lenses[0].name;
    EXPECT_LT(spread[0], 1.5) << lenses[0].name;
    // A disk's edge goes from 90 to 10 % over 0.687 of its diameter: 6.6 pixels.
    EXPECT_NEAR(edge[1], 96.0, 1.0) << lenses[1].name;
    EXPECT_NEAR(spread[1], 6.6, 1.3) << lenses[1].name;
    EXPECT_NEAR(edge[2], 96.0, 1.0) << lenses[2].name;
    EXPECT_LT(spread[2], 1.5) << lenses[2].name;
    // The triangle points a corner along +x, its flat side the other way: the wall's edge fades
    // in slowly and out fast. Turned by 60 degrees (the rotation is in radians) it is the other
    // way round.
    EXPECT_GT(tail[3] - lead[3], 0.5) << lenses[3].name << ": " << lead[3] << " then " << tail[3];
    EXPECT_GT(lead[4] - tail[4], 0.5) << lenses[4].name << ": " << lead[4] << " then " << tail[4];
    for (size_t i : {5, 6, 7, 8}) {
        EXPECT_NEAR(edge[i], 96.0, 1.0) << lenses[i].name;
        EXPECT_LT(spread[i], 1.5) << lenses[i].name;
    }
}

// A small bright light 12 m away behind a 50 mm lens at f/1.4 focused at 0.7 m draws a disc
// some 29 pixels across, of which each sample of a pixel hits the light with a chance of a few
// per cent: denoised at 16 and at 64 samples, the disc's core is smooth rather than the
// scattered white dots of the pixels some sample hit, as bright as 1,024 samples show it
// (within what the few samples' noise allows), and shows no lines.
TEST_F(OfflineRenderRuns, TheDenoiserSmoothsAnOutOfFocusDisc) {
    if (nebx::testing::runTool("command -v oiiotool").empty()) GTEST_SKIP() << "oiiotool is not installed";
    const std::string scene =
        "SettingsUnitsInfo units { meters_scale=1.0; scene_upDir=Vector(0, 0, 1); }\n"
        "SettingsEnvironment env { bg_color=Color(0, 0, 0); gi_color=Color(0, 0, 0); }\n"
        "RenderView view { transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)),"
        " Vector(0, 0, 0)); fov=0.7; }\n"
        "CameraPhysical lens { film_width=36; focal_length=50; specify_fov=0; specify_focus=1;"
        " focus_distance=0.7; f_number=1.4; use_dof=1; exposure=0; }\n"
        "LightSphere bulb { transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)),"
        " Vector(0, 12, 0)); color=AColor(1, 1, 1, 1); intensity=40; units=0; radius=0.04; }\n";
    std::vector<Case> cases;
    for (const char* samples : {"-samples=16", "-samples=64", "-samples=1024"})
        cases.push_back({samples,
                         {"@scene", "-o=@dir/disc.exr", "-ow=400", "-oh=300", samples,
                          std::string("-denoiser=") + (cases.size() < 2 ? "1" : "0")},
                         0,
                         "",
                         "",
                         "",  // not the harness's 128 x 128: read below
                         nullptr});
    setUpCase = [&](const std::vector<Case>&) {
        for (size_t i = 0; i < cases.size(); ++i) writeFile(caseDir(i) + "/scene.tsscene", scene);
    };
    runAll(cases);
    // The core, 16 pixels across about the middle, clear of the rim: its green values by row.
    constexpr int kSide = 16;
    auto core = [&](size_t i) {
        const std::string cut = caseDir(i) + "/core.exr";
        nebx::testing::runTool("oiiotool " + kxos::shellWord(caseDir(i) + "/disc.exr") +
                               " --ch G --cut 16x16+192+142 -o " + kxos::shellWord(cut));
        const std::string pixels = nebx::testing::runTool("oiiotool --dumpdata " + kxos::shellWord(cut));
        std::vector<double> values;
        static const std::regex pixel(R"(Pixel \(\d+, \d+\): ([0-9.eE+-]+))");
        for (auto m = std::sregex_iterator(pixels.begin(), pixels.end(), pixel); m != std::sregex_iterator();
             ++m)
            values.push_back(std::stod((*m)[1]));
        EXPECT_EQ(values.size(), size_t(kSide * kSide)) << pixels.substr(0, 2000);
        values.resize(kSide * kSide);
        return values;
    };
    auto meanOf = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return sum / double(v.size());
    };
    const double reference = meanOf(core(2));
    ASSERT_GT(reference, 0.3) << "the 1,024-sample render shows no disc";
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<double> v = core(i);
        const double mean = meanOf(v);
        double squares = 0;
        for (double x : v) squares += (x - mean) * (x - mean);
        const double deviation = std::sqrt(squares / double(v.size()));
        // The disc of 16 samples is some 600 pixels of a few hits each: its mean is known to
        // about 7 %.
        EXPECT_NEAR(mean, reference, 0.12 * reference) << cases[i].name << ": the disc's brightness";
        EXPECT_LT(deviation, 0.1 * mean) << cases[i].name << ": the disc is dots (mean " << mean << ")";
        if (i == 0) continue;
        // A line is a row or a column whose mean stands out from its two neighbours'.
        double most = 0;
        for (int across = 0; across < 2; ++across) {
            std::vector<double> lines(kSide, 0.0);
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) lines[across ? x : y] += v[size_t(y) * kSide + x] / kSide;
            for (int k = 1; k + 1 < kSide; ++k)
                most = std::max(most, std::fabs(lines[k] - 0.5 * (lines[k - 1] + lines[k + 1])));
        }
        EXPECT_LT(most, 0.025 * mean) << cases[i].name << ": lines across the disc";
    }
}

// The post-processing's overscan crops a border only where the render holds one: this build
// renders at the output's size, so the framing and the shapes stay as they are without it.
TEST_F(OfflineRenderRuns, AnOverscanKeepsTheFraming) {
    const std::vector<Case> cases = {
        {"without overscan",
         {"@scene", "-o=@dir/edge.png", "-denoiser=0", "-samples=16"},
         0,
         "",
         "",
         "@dir/edge.png",
         "png"},
        {"with an overscan of 16 by 8 pixels",
         {"@scene", "-configFile=@dir/changes.kestrix", "-o=@dir/edge.png", "-denoiser=0", "-samples=16"},
         0,
         "",
         "",
         "@dir/edge.png",
         "png"},
    };
    setUpCase = [&](const std::vector<Case>&) {
        for (size_t i = 0; i < cases.size(); ++i) {
            // A black wall from x = 5 m, 10 m before a 90 degree camera: its edge at pixel 96.
            writeFile(caseDir(i) + "/scene.tsscene",
                      std::string(kBlackWallScene) +
                          "RenderView view {\n"
                          "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), "
                          "Vector(0, 0, 0));\n"
                          "  fov=1.5707963;\n"
                          "}\n");
        }
        writeFile(caseDir(1) + "/changes.kestrix",
                  "{\n  \"version\": 9,\n  \"post_process\": { \"overscan_x\": 16, \"overscan_y\": 8 }\n}\n");
    };
    runAll(cases);
    for (size_t i = 0; i < cases.size(); ++i) {
        kxtest::PeerImage image;
        std::string log;
        ASSERT_TRUE(kxtest::peerRead(caseDir(i) + "/edge.png", image, &log)) << log;
        // The first column of the middle row darker than half the sky.
        int edge = -1;
        for (int x = 0; x < image.width && edge < 0; ++x)
            if (image.at(x, 64, 1) < 128) edge = x;
        EXPECT_NEAR(edge, 96, 1) << cases[i].name;
    }
}

// On a terminal the progress line comes while each sample traces, and counts only the samples
// that have run: a sample of a print-size still takes many seconds, and a line that counted the
// sample just handed to the devices said the job was further on than it was. So do the job's
// percent lines, and the time left falls while a sample traces rather than creeping up. The job runs under
// a pseudo-terminal (script) on one worker thread, so that each sample lasts several lines.
using JobProgressOnATerminal = testing::OfflineJobTest;

TEST_F(JobProgressOnATerminal, EverySampleTracesUnderALineThatCountsOnlyTheSamplesDone) {
    makeJob("showcase.tsscene");
    std::string command;
    for (const std::string& word : jobCommand(
             1536, 1536, 3, {dir() + "/scene.tsscene", "-o=" + dir() + "/out.png", "-denoiser=0", "-nt=0"}))
        command += (command.empty() ? kxos::shellWord(kWrapper) : " " + kxos::shellWord(word));
    const std::string typescript = dir() + "/terminal.txt";
    const kxos::ChildResult r =
        kxos::runChild("/usr/bin/script", {"script", "-q", "-e", "-c", command, typescript},
                       testing::offlineJobEnvironment(dir(), {{"NEBX_SOFTGPU_THREADS", "1"}}));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The terminal's text, each line drawn in place (after a carriage return) on a line of its own.
    std::string shown = readFile(typescript);
    for (const std::string erase : {"\x1b[K", "\r"})
        for (size_t at = shown.find(erase); at != std::string::npos; at = shown.find(erase, at))
            shown.replace(at, erase.size(), "\n");
    static const std::regex progress(
        R"(kestrix: (\d+) of 3 samples \((\d+)%\), elapsed (\d+):(\d\d)(, about \d+:\d\d left)?)");
    // The job's own "Job ...% done..." lines on standard output, between them, count the same:
    // never a sample that the progress lines after them have not yet counted. Within a sample
    // the time left never rises: it comes from the pace up to the last sample done.
    static const std::regex percentDone(R"(Job (\d+\.\d\d)% done\.\.\.)");
    std::set<int> counted;
    int lines = 0, toldDone = 0, lastDone = -1, lastLeft = 0;
    std::vector<std::string> percents;
    // A percent line goes above the progress line, which is then drawn again as it was.
    std::string lastLine, redrawn;
    std::istringstream text(shown);
    for (std::string line; std::getline(text, line);) {
        std::smatch m;
        if (std::regex_match(line, m, percentDone)) {
            percents.push_back(m[1]);
            toldDone = int(std::lround(std::stod(m[1]) * 3.0 / 100.0));
            redrawn = lastLine;
            continue;
        }
        if (!std::regex_match(line, m, progress)) continue;
        const bool again = line == redrawn;
        redrawn.clear();
        lastLine = line;
        if (again) continue;
        ++lines;
        const int done = std::stoi(m[1]);
        counted.insert(done);
        EXPECT_EQ(std::stoi(m[2]), done * 100 / 3) << line;
        // Without a sample done there is nothing to estimate from.
        EXPECT_EQ(m[5].matched, done > 0) << line;
        EXPECT_GE(done, toldDone) << line << ", after the job said " << percents.back() << "% done";
        if (m[5].matched) {
            int minutes = 0, seconds = 0;
            ASSERT_EQ(std::sscanf(m[5].str().c_str(), ", about %d:%d left", &minutes, &seconds), 2) << line;
            const int left = minutes * 60 + seconds;
            if (done == lastDone) EXPECT_LE(left, lastLeft) << line << ", within the same sample";
            lastLeft = left;
        }
        lastDone = done;
    }
    EXPECT_EQ(counted, (std::set<int>{0, 1, 2})) << "a line while each sample traced, none after the last\n"
                                                 << shown;
    EXPECT_GE(lines, 3) << shown;
    EXPECT_EQ(percents, (std::vector<std::string>{"33.33", "66.66", "100.00"})) << shown;
    EXPECT_TRUE(contains(shown, "kestrix: rendered 1536x1536, 3 samples in ")) << shown;
}

// A still interrupted before its last sample is not written: the warning says so, with the
// samples it had, and an image that had the name before keeps it unchanged.
using InterruptedStill = testing::OfflineJobTest;

TEST_F(InterruptedStill, SaysItsImageIsNotWrittenAndKeepsTheOlderOne) {
    makeJob("render_sample.tsscene");
    struct Case {
        int signal;
        const char* file;
        bool older;
    };
    for (const Case& c : {Case{SIGINT, "new.png", false}, Case{SIGTERM, "older.png", true}}) {
        SCOPED_TRACE(c.file);
        const std::string image = dir() + "/" + c.file;
        if (c.older) writeFile(image, "the picture of an earlier job");
        kxos::ChildProcess job;
        // Far more samples than it renders before the signal.
        ASSERT_TRUE(job.start(kWrapper,
                              jobCommand(256, 256, 100000, {dir() + "/scene.tsscene", "-o=" + image}),
                              testing::offlineJobEnvironment(dir())));
        std::string line;
        while (!job.outputEnded() && line.rfind("Job ", 0) != 0) line = job.readLine();
        job.signal(c.signal);
        const kxos::ChildResult r = job.finish(60000);
        EXPECT_EQ(r.exitCode, 128 + c.signal) << r.out << r.err;
        const std::string told = "the image " + image + " is not written (";
        const size_t at = r.err.find(told);
        ASSERT_NE(at, std::string::npos) << r.err;
        int samples = 0;
        char rest[16] = {};
        ASSERT_EQ(
            std::sscanf(r.err.c_str() + at + told.size(), "%d of 100000 samples %9[^)]", &samples, rest), 2)
            << r.err;
        EXPECT_STREQ(rest, "rendered");
        EXPECT_GT(samples, 0) << r.err;
        EXPECT_EQ(contains(r.err, "the image of that name from before is kept unchanged"), c.older) << r.err;
        EXPECT_EQ(fs::exists(image), c.older);
        if (c.older) EXPECT_EQ(readFile(image), "the picture of an earlier job");
    }
}

// A job asks the maker's configuration server nothing: neither the drivers document nor the
// latest version, so its log holds no warning of a check that failed.
using OfflineJobWebServices = testing::OfflineJobTest;

TEST_F(OfflineJobWebServices, AJobAsksTheConfigurationServerNothing) {
    kxtest::FixtureServer server;
    ASSERT_TRUE(server.start());
    server.setJson("/kestrix/version.json",
                   R"({"VersionChecker": {"Name": "Kestrix", "LastVersion": "99.0"}})");
    makeJob("render_sample.tsscene");
    const kxos::ChildResult r =
        runJob(jobCommand(128, 128, 2, {dir() + "/scene.tsscene", "-o=" + dir() + "/out.png"}),
               {{"KESTRIX_CONFIG_SERVER", server.baseUrl()}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir() + "/out.png"));
    EXPECT_TRUE(server.requests().empty()) << ::testing::PrintToString(server.requests());
    const std::string log = readFile(dir() + "/data/Kestrix/debug_log.txt");
    ASSERT_TRUE(contains(log, "Total initialization time")) << log;
    for (const char* check : {"Version check", "Driver check", "driver check"}) {
        EXPECT_FALSE(contains(log, check)) << check << "\n" << log;
        EXPECT_FALSE(contains(r.err, check)) << check << "\n" << r.err;
    }
}

// The window's asset browser, shown when it last closed, is not restored for a job: a job
// would otherwise ask the asset service at its start and say so on standard error.
TEST_F(OfflineJobWebServices, AJobDoesNotOpenTheBrowserTheWindowLeftShown) {
    kestrix::testing::AssetServiceForTests service;
    ASSERT_TRUE(service.running());
    makeJob("render_sample.tsscene");
    fs::create_directories(dir() + "/config/Kestrix");
    const std::string settings = dir() + "/config/Kestrix/kestrix.ini";
    writeFile(settings, "[WindowState]\nAstrelShown=true\nAstrelDockArea=2\n");
    for (const std::string& address : {service.address(), std::string("127.0.0.1:9")}) {
        const kxos::ChildResult r =
            runJob(jobCommand(128, 128, 2, {dir() + "/scene.tsscene", "-o=" + dir() + "/out.png"}),
                   {{"KESTRIX_ASTREL_SERVICE", address}});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_FALSE(contains(r.err, "Astrel")) << address << "\n" << r.err;
        EXPECT_FALSE(contains(readFile(dir() + "/data/Kestrix/debug_log.txt"), "Astrel error")) << address;
    }
    EXPECT_TRUE(contains(readFile(settings), "AstrelShown=true")) << readFile(settings);
}

// The changes file of a job whose scene imports the asset library's packages (their ids and
// revisions, as an import records them).
std::string packageChanges(std::initializer_list<const char*> keys) {
    std::string imports;
    for (const char* key : keys)
        imports += std::string(imports.empty() ? "" : ",\n") + "    {\"scene_idx\": 0, \"filename\": \"" +
                   key + "\", \"transform\": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0], \"astrel\": true}";
    return "{\n  \"version\": 9,\n  \"changes\": {\"imports\": [\n" + imports + "\n  ]}\n}\n";
}

// A job takes no import requests: it asks the asset service nothing unless its scene needs a
// package, and a package it cannot have because the service is not there is told of once.
TEST_F(OfflineJobWebServices, AJobAsksTheAssetServiceOnlyForThePackagesOfItsScene) {
    kestrix::testing::AssetServiceForTests service;
    ASSERT_TRUE(service.running());
    makeJob("render_sample.tsscene");
    const auto methods = [&] {
        std::vector<std::string> called;
        const kestrix::asset_service::GetRecordsResponse records = service.records();
        for (const auto& record : records.records()) called.push_back(record.method());
        return called;
    };
    const std::vector<std::string> plain = {dir() + "/scene.tsscene", "-o=" + dir() + "/out.png"};
    kxos::ChildResult r = runJob(jobCommand(128, 128, 2, {plain[0], plain[1]}),
                                 {{"KESTRIX_ASTREL_SERVICE", service.address()}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(methods().empty()) << ::testing::PrintToString(methods());
    EXPECT_EQ(service.records().importers_size(), 0);
    EXPECT_FALSE(contains(r.err, "Astrel")) << r.err;

    // A package the scene imports is looked up.
    writeFile(dir() + "/changes.kestrix", packageChanges({"9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48:2"}));
    const std::string changes = "-configFile=" + dir() + "/changes.kestrix";
    r = runJob(jobCommand(128, 128, 2, {plain[0], changes, plain[1]}),
               {{"KESTRIX_ASTREL_SERVICE", service.address()}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> called = methods();
    EXPECT_NE(std::find(called.begin(), called.end(), "FindPackageById"), called.end())
        << ::testing::PrintToString(called);

    // Without the service, two packages: said once, the calls' failures in the log alone.
    writeFile(dir() + "/changes.kestrix", packageChanges({"9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48:2",
                                                          "c2a8e4f6-1d3b-4a5c-8e7f-9b0d1c2e3f46:1"}));
    service.stop();
    r = runJob(jobCommand(128, 128, 2, {plain[0], changes, plain[1]}),
               {{"KESTRIX_ASTREL_SERVICE", service.address()}});
    const std::string unreachable = "The asset service cannot be reached at " + service.address();
    size_t told = 0;
    for (size_t at = r.err.find(unreachable); at != std::string::npos; at = r.err.find(unreachable, at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << r.err;
    EXPECT_FALSE(contains(r.err, "Astrel RPC")) << r.err;
    EXPECT_FALSE(contains(r.err, "can't establish connection")) << r.err;
    EXPECT_TRUE(
        contains(readFile(dir() + "/data/Kestrix/debug_log.txt"), "Astrel RPC FindPackageById error #14"));
}

}  // namespace
}  // namespace kestrix
