// The rendered proof of video output: a 12-frame sequence job of the real program behind the
// console wrapper, written as MP4 and as Matroska, read back by ffprobe (one H.264 stream,
// 12 frames, the asked size, the duration at the job's frame rate) and compared, frame by
// frame as ffmpeg decodes it, with the PNG sequence of the same job; and the jobs whose video
// cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/full_disk_for_tests.h"
#include "src/app/testdata/offline_job_test.h"
#include "src/app/testdata/process_runs.h"
#include "src/outputs/image_tool_test.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

using testing::kSamples;
using testing::kWrapper;
constexpr int kVideoWidth = 192, kVideoHeight = 128, kFrames = 12;

// One value of ffprobe's flat output, quotes removed.
std::string probed(const std::string& out, const std::string& key) {
    size_t at = out.rfind("\n" + key + "=");
    at = at == std::string::npos ? (out.rfind(key + "=", 0) == 0 ? 0 : std::string::npos) : at + 1;
    if (at == std::string::npos) return "";
    std::string value = out.substr(at + key.size() + 1, out.find('\n', at) - (at + key.size() + 1));
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

// oiiotool's mean of each colour channel of |a - b| for each pair (a, b), from one run for them
// all (each run of the tool costs more than the sums).
std::vector<std::vector<double>> meanDifferences(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string command = "oiiotool";
    for (const auto& [a, b] : pairs)
        command += " '" + a + "' --ch R,G,B '" + b + "' --ch R,G,B --sub --abs --printstats";
    const std::string out = nebx::testing::runTool(command);
    std::vector<std::vector<double>> found;
    size_t at = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        at = out.find("Stats Avg: ", at);
        double r = 1, g = 1, bl = 1;
        if (at == std::string::npos ||
            std::sscanf(out.c_str() + at, "Stats Avg: %lf %lf %lf", &r, &g, &bl) != 3) {
            ADD_FAILURE() << out;
            found.resize(pairs.size(), {1, 1, 1});
            return found;
        }
        found.push_back({r, g, bl});
        ++at;
    }
    return found;
}

class VideoRender : public testing::OfflineJobTest {
protected:
    // The job's environment with its home in folder (the job folder when empty).
    kxos::ChildProcess::EnvChanges environment(const std::string& folder = "") const {
        return testing::offlineJobEnvironment(folder.empty() ? dir() : folder,
                                              {{"NEBX_NVIDIA_CONFIG", std::nullopt}});
    }
    std::vector<std::string> sequence(const std::string& output) const {
        return jobCommand(kVideoWidth, kVideoHeight, 4,
                          {kSamples + "/cube_animated.tsscene", "-o=" + output,
                           "-frames=0-" + std::to_string(kFrames - 1)});
    }
    // A home of its own for the job i of jobs run side by side.
    std::string home(int i) const {
        const std::string folder = dir() + "/home" + std::to_string(i);
        testing::makeJobFolders(folder);
        return folder;
    }
    // Runs check(case, home) for the cases side by side, the jobs of case i in home(i).
    template <class Case, size_t N, class Check>
    void sideBySide(const Case (&cases)[N], const Check& check) {
        std::vector<std::thread> others;
        for (size_t i = 1; i < N; ++i) others.emplace_back(check, cases[i], home(int(i)));
        check(cases[0], home(0));
        for (std::thread& t : others) t.join();
    }
    // A good video the name holds before the job, rendered with its home in folder.
    void renderOlderVideo(const std::string& video, const std::string& folder = "") {
        const kxos::ChildResult good = render(video, "", 0, folder);
        ASSERT_EQ(good.exitCode, 0) << video << "\n" << good.out << good.err;
    }
    // fileSizeLimitKiB > 0: the program's files may not grow past it, as on a full disk.
    kxos::ChildResult render(const std::string& output, const std::string& driverConfig = "",
                             int fileSizeLimitKiB = 0, const std::string& folder = "") {
        kxos::ChildProcess::EnvChanges env = environment(folder);
        if (!driverConfig.empty()) {
            testing::writeFile(dir() + "/driver.json", driverConfig);
            env.push_back({"NEBX_NVIDIA_CONFIG", dir() + "/driver.json"});
        }
        std::vector<std::string> args = sequence(output);
        if (fileSizeLimitKiB <= 0) return kxos::runChild(kWrapper, args, env);
        // A write past the limit fails with "File too large" instead of ending the program.
        args[0] = kWrapper;
        args.insert(args.begin(), {"bash", "-c",
                                   "trap '' XFSZ; ulimit -f " + std::to_string(fileSizeLimitKiB) +
                                       "; exec -a kestrix_console \"$0\" \"$@\""});
        return kxos::runChild("/bin/bash", args, env);
    }
};

TEST_F(VideoRender, ASequenceJobWritesItsFramesAsH264InMp4AndMatroska) {
    makeJob();
    // The PNG sequence and the two videos side by side, each job with a home of its own.
    const char* const outputs[] = {"seq.png", "out.mp4", "out.mkv"};
    kxos::ChildProcess jobs[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(jobs[i].start(kWrapper, sequence(dir() + "/" + outputs[i]), environment(home(i))));
    kxos::ChildResult results[3];
    for (int i = 0; i < 3; ++i) results[i] = jobs[i].finish();
    ASSERT_EQ(results[0].exitCode, 0) << results[0].out << results[0].err;
    const char* keep = std::getenv("KESTRIX_VIDEO_VIEWS");
    for (int i = 1; i < 3; ++i) {
        const char* name = outputs[i];
        const std::string video = dir() + "/" + name;
        const kxos::ChildResult& r = results[i];
        ASSERT_EQ(r.exitCode, 0) << name << "\n" << r.out << r.err;
        // Each frame and the sequence are summed up as an image sequence's are.
        const std::string size = std::to_string(kVideoWidth) + "x" + std::to_string(kVideoHeight);
        for (int frame = 0; frame < kFrames; ++frame)
            EXPECT_NE(
                r.err.find("kestrix: frame " + std::to_string(frame) + " (" + std::to_string(frame + 1) +
                           " of " + std::to_string(kFrames) + "): rendered " + size),
                std::string::npos)
                << name << " frame " << frame << "\n"
                << r.err;
        EXPECT_NE(r.err.find("kestrix: sequence of " + std::to_string(kFrames) + " frames: rendered " + size),
                  std::string::npos)
            << name << "\n"
            << r.err;
        const std::string info = nebx::testing::runTool(
            "ffprobe -v error -count_frames -show_entries "
            "format=nb_streams,duration:stream=codec_name,width,height,nb_read_frames,color_space,"
            "color_range "
            "-of flat '" +
            video + "'");
        EXPECT_EQ(probed(info, "format.nb_streams"), "1") << info;
        EXPECT_EQ(probed(info, "streams.stream.0.codec_name"), "h264") << info;
        EXPECT_EQ(probed(info, "streams.stream.0.width"), std::to_string(kVideoWidth)) << info;
        EXPECT_EQ(probed(info, "streams.stream.0.height"), std::to_string(kVideoHeight)) << info;
        EXPECT_EQ(probed(info, "streams.stream.0.nb_read_frames"), std::to_string(kFrames)) << info;
        // The matrix and range the frames were converted with, so that no player guesses them.
        EXPECT_EQ(probed(info, "streams.stream.0.color_space"), "smpte170m") << info;
        EXPECT_EQ(probed(info, "streams.stream.0.color_range"), "tv") << info;
        // The job's frame rate is the sequence's default, 24 frames per second.
        EXPECT_NEAR(std::atof(probed(info, "format.duration").c_str()), kFrames / 24.0, 0.01) << info;
        EXPECT_EQ(info.find("rror"), std::string::npos) << info;
        // The frames compared, decoded by one ffmpeg run, in order: decoded_<name>_1.png ...
        const int frames[] = {0, 5, kFrames - 1};
        const std::string decoded = dir() + "/decoded_" + name + "_";
        std::string select;
        for (int frame : frames)
            select += (select.empty() ? "eq(n\\," : "+eq(n\\,") + std::to_string(frame) + ")";
        nebx::testing::runTool("ffmpeg -v error -y -i '" + video + "' -vf 'select=" + select +
                               "' -fps_mode passthrough -frames:v 3 '" + decoded + "%d.png'");
        std::vector<std::pair<std::string, std::string>> pairs;
        for (int k = 0; k < 3; ++k) {
            char png[64];
            std::snprintf(png, sizeof png, "/seq.%05d.png", frames[k]);
            const std::string file = decoded + std::to_string(k + 1) + ".png";
            ASSERT_TRUE(fs::exists(file)) << name << " frame " << frames[k];
            pairs.push_back({file, dir() + png});
            if (keep)
                fs::copy_file(file, std::string(keep) + "/" + name + "_" + std::to_string(frames[k]) + ".png",
                              fs::copy_options::overwrite_existing);
        }
        // H.264 at this size loses a little, mostly along the cube's edges.
        const std::vector<std::vector<double>> differences = meanDifferences(pairs);
        for (int k = 0; k < 3; ++k)
            for (double d : differences[k]) EXPECT_LT(d, 0.02) << name << " frame " << frames[k];
    }
}

// A scene without output settings has no rate of its own for its frames: the video runs at the
// scene's frame rate (its units' frames_scale, else one frame in seconds_scale), 24 frames a
// second when neither gives one.
TEST_F(VideoRender, WithoutOutputSettingsTheVideoRunsAtTheScenesRate) {
    makeJob();
    const struct {
        const char* units;
        const char* rate;
    } cases[] = {
        {"seconds_scale=1.0;\n  frames_scale=24.0;", "24/1"},
        {"seconds_scale=1.0;\n  frames_scale=25.0;", "25/1"},
        {"seconds_scale=0.1;\n  frames_scale=0.0;", "10/1"},
        {"seconds_scale=0.0;\n  frames_scale=0.0;", "24/1"},
    };
    const std::string cube = testing::readFile(kSamples + "/cube.tsscene");
    ASSERT_EQ(cube.find("SettingsOutput"), std::string::npos);
    for (const auto& c : cases) {
        std::string scene = cube;
        const std::string units = "seconds_scale=1.0;\n  frames_scale=24.0;";
        const size_t at = scene.find(units);
        ASSERT_NE(at, std::string::npos);
        testing::writeFile(dir() + "/scene.tsscene", scene.replace(at, units.size(), c.units));
        const std::string video = dir() + "/still_scene.mp4";
        // Each case probes its own video, not one an earlier case left.
        fs::remove(video);
        const kxos::ChildResult r =
            kxos::runChild(kWrapper,
                           jobCommand(kVideoWidth, kVideoHeight, 2,
                                      {dir() + "/scene.tsscene", "-o=" + video, "-frames=0-5"}),
                           environment());
        ASSERT_EQ(r.exitCode, 0) << c.units << "\n" << r.out << r.err;
        const std::string info = nebx::testing::runTool(
            "ffprobe -v error -show_entries stream=r_frame_rate,nb_frames -of flat '" + video + "'");
        EXPECT_EQ(probed(info, "streams.stream.0.r_frame_rate"), c.rate) << c.units << "\n" << info;
        EXPECT_EQ(probed(info, "streams.stream.0.nb_frames"), "6") << c.units << "\n" << info;
    }
}

// An odd size is written one column and one row short (H.264 4:2:0 takes even sides): the
// summaries name the size written, and one warning says why it is not the one asked.
TEST_F(VideoRender, AnOddSizedVideoIsSummedUpAtTheEvenSizeItIsWrittenAt) {
    makeJob();
    const std::string video = dir() + "/odd.mp4";
    const kxos::ChildResult r = kxos::runChild(
        kWrapper,
        jobCommand(131, 129, 2, {kSamples + "/cube_animated.tsscene", "-o=" + video, "-frames=0-2"}),
        environment());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string info = nebx::testing::runTool(
        "ffprobe -v error -show_entries stream=width,height,nb_frames -of flat '" + video + "'");
    EXPECT_EQ(probed(info, "streams.stream.0.width"), "130") << info;
    EXPECT_EQ(probed(info, "streams.stream.0.height"), "128") << info;
    EXPECT_EQ(probed(info, "streams.stream.0.nb_frames"), "3") << info;
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_NE(r.err.find("kestrix: frame " + std::to_string(frame) + " (" + std::to_string(frame + 1) +
                             " of 3): rendered 130x128, "),
                  std::string::npos)
            << frame << "\n"
            << r.err;
    EXPECT_NE(r.err.find("kestrix: sequence of 3 frames: rendered 130x128, "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("131x129"), std::string::npos) << r.err;
    const std::string warning =
        "The video " + video + " is 130 x 128, not 131 x 129: its encoder takes even sizes only";
    const size_t first = r.err.find(warning);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warning, first + 1), std::string::npos) << "warned once\n" << r.err;
}

// Without the encoder library, or with a driver too old for it, the job fails at its start
// with the encoder's reason and leaves no file.
TEST_F(VideoRender, WithoutAUsableEncoderTheSequenceFailsAtItsStart) {
    makeJob();
    struct Case {
        const char* driver;
        const char* reason;
    };
    const Case cases[] = {
        {R"({"nvenc": false})", "Failed to initailize"},
        {R"({"nvencVersion": 145})",
         "Current Driver Version does not support this NvEncodeAPI version, please upgrade driver"},
    };
    for (const Case& c : cases) {
        const std::string video = dir() + "/refused.mkv";
        const kxos::ChildResult r = render(video, c.driver);
        EXPECT_EQ(r.exitCode, 3) << c.driver << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(std::string("Video Encoding Error: ") + c.reason), std::string::npos)
            << c.driver << "\n"
            << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("Sequence aborted: the video file " + video + " cannot be written"),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_FALSE(fs::exists(video)) << c.driver;
    }
}

// A video whose name is taken by a folder is refused at the job's start with the reason, as
// an image is, and the folder stays as it was.
TEST_F(VideoRender, AVideoNamedAsAFolderIsRefusedWithTheReason) {
    makeJob();
    const std::string video = dir() + "/taken.mp4";
    fs::create_directory(video);
    const kxos::ChildResult r = render(video);
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("Cannot write " + video + ": Is a directory"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_directory(video));
    EXPECT_TRUE(fs::is_empty(video));
}

// A disk that fills up while the video is written: the job ends as not written (3), the name
// keeps the video it held before or stays free, and no temporary file stays beside it.
TEST_F(VideoRender, AVideoThatCannotBeWrittenEndsTheJobAsNotWrittenAndKeepsTheOlderFile) {
    makeJob();
    struct Case {
        const char* file;
        bool older;  // a good video of that name is there before
    };
    const Case cases[] = {{"older.mp4", true}, {"new.mkv", false}};
    const auto check = [&](const Case& c, const std::string& folder) {
        const std::string video = dir() + "/" + c.file;
        if (c.older) {
            ASSERT_NO_FATAL_FAILURE(renderOlderVideo(video, folder));
        }
        const std::string before = testing::readFile(video);
        // The scene loads and the job renders, but its 12 frames (some 12 KiB) do not fit.
        const kxos::ChildResult r = render(video, "", 4, folder);
        EXPECT_EQ(r.exitCode, 3) << c.file << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("Video Encoding Error: Cannot write video file " + video + ": "),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("File too large"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(fs::exists(video), c.older) << c.file;
        if (c.older) {
            EXPECT_TRUE(testing::readFile(video) == before) << c.file << " changed";
            const std::string info = nebx::testing::runTool(
                "ffprobe -v error -count_frames -show_entries stream=nb_read_frames "
                "-of flat '" +
                video + "'");
            EXPECT_EQ(probed(info, "streams.stream.0.nb_read_frames"), std::to_string(kFrames)) << info;
        }
        for (const auto& entry : fs::directory_iterator(dir()))
            EXPECT_EQ(entry.path().filename().string().rfind(std::string(".") + c.file, 0), std::string::npos)
                << entry.path();
    };
    // The two cases side by side, their jobs in homes of their own.
    sideBySide(cases, check);
}

// A full file system (a small tmpfs, all but a page taken) stops the job at the frame whose
// recording finds a packet of the video unwritten, as a full disk stops an image sequence: exit
// 3, the system's reason said once, no unfinished file beside the video, and a video the name
// held before kept whole.
TEST_F(VideoRender, AVideoOnAFullDiskStopsTheJobAtTheFirstFailedWrite) {
    makeJob();
    const testing::FullDisk disk(dir(), "256k");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string& full = disk.path();
    const struct {
        const char* file;
        bool older;  // a good video of that name is there before
    } cases[] = {{"new.mp4", false}, {"older.mp4", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string video = full + "/" + c.file;
        if (c.older) {
            ASSERT_NO_FATAL_FAILURE(renderOlderVideo(video));
        }
        const std::string before = c.older ? testing::readFile(video) : std::string();
        struct statvfs room {};
        ASSERT_EQ(::statvfs(full.c_str(), &room), 0);
        const std::string fill = full + "/fill";
        {
            std::ofstream out(fill, std::ios::binary);
            const std::string page(4096, 'x');
            for (uint64_t left = uint64_t(room.f_bavail) * room.f_frsize; left > 4096; left -= 4096)
                out.write(page.data(), page.size());
            ASSERT_TRUE(out.flush().good()) << "the file system filled up before its last page";
        }
        const kxos::ChildResult r = render(video);
        fs::remove(fill);
        EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
        const std::string reason = "Video Encoding Error: Cannot write video file " + video +
                                   ": a video packet was not written (No space left on device)";
        const size_t said = r.out.find(reason);
        EXPECT_NE(said, std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find(reason, said + 1), std::string::npos) << "said once\n" << r.out;
        EXPECT_TRUE(testing::contains(r.err, "Sequence " + video + " aborted at frame ")) << r.err;
        EXPECT_TRUE(testing::contains(r.err, "kestrix: sequence stopped after ")) << r.err;
        size_t frames = 0;
        for (size_t at = r.err.find("kestrix: frame "); at != std::string::npos;
             at = r.err.find("kestrix: frame ", at + 1))
            ++frames;
        EXPECT_LT(frames, size_t(kFrames) / 2) << "the job went on rendering\n" << r.err;
        for (const auto& entry : fs::directory_iterator(full))
            EXPECT_TRUE(entry.path() == video && c.older) << "left: " << entry.path();
        EXPECT_EQ(fs::exists(video), c.older);
        if (c.older) {
            EXPECT_TRUE(testing::readFile(video) == before) << "changed";
            const std::string info = nebx::testing::runTool(
                "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of flat '" + video +
                "'");
            EXPECT_EQ(probed(info, "streams.stream.0.nb_read_frames"), std::to_string(kFrames)) << info;
        }
    }
}

// A file system with no room at all fails the video at its header, before any frame: the
// system's reason is named, and nothing is left there.
TEST_F(VideoRender, AVideoOnADiskWithNoRoomAtAllNamesTheReason) {
    makeJob();
    const testing::FullDisk disk(dir(), "64k");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string fill = disk.path() + "/fill";
    {
        std::ofstream out(fill, std::ios::binary);
        const std::string page(4096, 'x');
        while (out.write(page.data(), page.size())) {
        }
    }
    const std::string video = disk.path() + "/none.mp4";
    const kxos::ChildResult r = render(video);
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_TRUE(testing::contains(r.out,
                                  "Video Encoding Error: avformat: failed to write file header (No space "
                                  "left on device)"))
        << r.out << r.err;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(disk.path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"fill"});
}

// A job interrupted while it writes its video (SIGINT from a terminal or timeout, SIGTERM from
// a service manager, SIGHUP from a terminal closed) ends by that signal, as before; the
// unfinished file beside the video is removed and a video that had the name before keeps it
// unchanged.
TEST_F(VideoRender, AnInterruptedVideoLeavesNoUnfinishedFileAndKeepsTheOlderVideo) {
    makeJob();
    struct Case {
        int signal;
        const char* file;
        bool older;
    };
    const Case cases[] = {
        {SIGINT, "older.mp4", true}, {SIGTERM, "new.mkv", false}, {SIGHUP, "hangup.mp4", false}};
    const auto check = [&](const Case& c, const std::string& folder) {
        const std::string video = dir() + "/" + c.file;
        if (c.older) {
            ASSERT_NO_FATAL_FAILURE(renderOlderVideo(video, folder));
        }
        const std::string before = c.older ? testing::readFile(video) : std::string();
        auto unfinished = [&] { return jobFilesStartingWith(std::string(".") + c.file + "."); };
        // Far more frames and samples than it renders before the signal.
        kxos::ChildProcess job;
        ASSERT_TRUE(
            job.start(kWrapper,
                      jobCommand(kVideoWidth, kVideoHeight, 256,
                                 {kSamples + "/cube_animated.tsscene", "-o=" + video, "-frames=0-200"}),
                      environment(folder)));
        // The first progress line comes once the video is open and its first frame rendered.
        std::string line;
        while (!job.outputEnded() && line.rfind("Job ", 0) != 0) line = job.readLine();
        ASSERT_EQ(unfinished().size(), 1u) << c.file << ": the video is being written under a temporary name";
        job.signal(c.signal);
        const kxos::ChildResult r = job.finish(60000);
        EXPECT_EQ(r.exitCode, 128 + c.signal) << c.file << "\n" << r.out << r.err;
        EXPECT_TRUE(testing::contains(r.err, "unfinished file(s) removed")) << r.err;
        // What became of the video is said, not only counted.
        EXPECT_TRUE(testing::contains(r.err, "the video " + video + " is not written (")) << r.err;
        EXPECT_EQ(testing::contains(r.err, "the video of that name from before is kept unchanged"), c.older)
            << r.err;
        EXPECT_TRUE(unfinished().empty()) << c.file << ": " << unfinished().front();
        // Nor is the job's claim on its output left in the private temporary folder.
        const fs::path claims =
            fs::path(folder) / "tmp" / ("kestrix-" + std::to_string(::getuid())) / "outputs";
        std::error_code missing;
        for (const fs::directory_entry& entry : fs::directory_iterator(claims, missing))
            EXPECT_NE(entry.path().extension(), ".claim") << c.file << ": " << entry.path();
        EXPECT_EQ(fs::exists(video), c.older) << c.file;
        if (c.older) {
            EXPECT_TRUE(testing::readFile(video) == before) << c.file << " changed";
        }
    };
    // The cases side by side, their jobs in homes of their own.
    sideBySide(cases, check);
}

// A job killed outright (SIGKILL: the OOM killer, a killed session) cannot tidy up: what it was
// writing stays beside its output under its temporary name, and its claim in the private
// temporary folder. The next job of the user, whatever its output, removes both, so that
// such files do not pile up beside the user's outputs at every kill.
TEST_F(VideoRender, AJobKilledOutrightLeavesItsUnfinishedFileOnlyUntilTheNextJob) {
    makeJob();
    const std::string video = dir() + "/killed.mp4";
    auto unfinished = [&] { return jobFilesStartingWith(".killed.mp4."); };
    kxos::ChildProcess job;
    ASSERT_TRUE(job.start(kWrapper,
                          jobCommand(kVideoWidth, kVideoHeight, 256,
                                     {kSamples + "/cube_animated.tsscene", "-o=" + video, "-frames=0-200"}),
                          environment()));
    std::string line;
    while (!job.outputEnded() && line.rfind("Job ", 0) != 0) line = job.readLine();
    const std::vector<std::string> left = unfinished();
    ASSERT_EQ(left.size(), 1u) << "the video is being written under a temporary name";
    // ".killed.mp4.<pid>.<n>.tmp": the program's own process, not the console wrapper's.
    const std::string name = left.front().substr(std::string(".killed.mp4.").size());
    const pid_t program = pid_t(std::atol(name.substr(0, name.find('.')).c_str()));
    ASSERT_GT(program, 0) << left.front();
    ASSERT_EQ(::kill(program, SIGKILL), 0) << std::strerror(errno);
    const kxos::ChildResult killed = job.finish(60000);
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL) << killed.out << killed.err;
    EXPECT_EQ(unfinished(), left) << "nothing could remove it yet";
    EXPECT_FALSE(fs::exists(video));

    // A killed job's process id that names a process again (this one): the files of that id
    // beside its output may be that process's saves under way, and stay.
    const fs::path claims = fs::path(dir()) / "tmp" / ("kestrix-" + std::to_string(::getuid())) / "outputs";
    const std::string reused = std::to_string(::getpid());
    const std::string busy = fs::canonical(dir()).string() + "/busy.mp4",
                      busyTmp = dir() + "/.busy.mp4." + reused + ".0.tmp";
    testing::writeFile((claims / (reused + ".0.claim")).string(), reused + " F 0 0\n" + busy);
    testing::writeFile(busyTmp, "a save under way");

    // A job of another output, in the same folder.
    const kxos::ChildResult next = render(dir() + "/next.mp4");
    ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
    EXPECT_TRUE(unfinished().empty()) << unfinished().front();
    EXPECT_TRUE(fs::exists(dir() + "/next.mp4"));
    EXPECT_EQ(testing::readFile(busyTmp), "a save under way");
    for (const fs::directory_entry& entry : fs::directory_iterator(claims))
        EXPECT_NE(entry.path().extension(), ".claim") << entry.path();
}

// Two jobs of one output: the second, started while the first writes the video or those frames
// of the sequence, is refused before it renders (exit 3), with the first's process named, and
// leaves the first's file to it; another range of the same sequence renders beside it.
TEST_F(VideoRender, ASecondJobOfTheOutputAnotherJobWritesIsRefused) {
    makeJob();
    struct Case {
        const char* file;
        const char* frames;   // of the second job; the first renders 0-24
        const char* refusal;  // empty: the second job renders
    };
    const Case cases[] = {
        {"same.mp4", "-frames=0-3", "another job (process "},
        {"same.png", "-frames=5-8", "is writing frames 0-24 of this sequence"},
        {"split.png", "-frames=0-1", ""},
    };
    const auto check = [&](const Case& c, const std::string& folder) {
        const std::string output = folder + "/" + c.file;
        const std::string firstFrames = c.refusal[0] ? "-frames=0-24" : "-frames=2-24";
        kxos::ChildProcess first;
        // Far more samples than it renders before the second job ends.
        ASSERT_TRUE(
            first.start(kWrapper,
                        jobCommand(kVideoWidth, kVideoHeight, 4096,
                                   {kSamples + "/cube_animated.tsscene", "-o=" + output, firstFrames}),
                        environment(folder)));
        // The first progress line comes once the job has taken its output and rendered a frame.
        std::string line;
        while (!first.outputEnded() && line.rfind("Job ", 0) != 0) line = first.readLine();
        const kxos::ChildResult second =
            kxos::runChild(kWrapper,
                           jobCommand(kVideoWidth, kVideoHeight, 4,
                                      {kSamples + "/animated_material.tsscene", "-o=" + output, c.frames}),
                           environment(folder));
        if (c.refusal[0]) {
            EXPECT_EQ(second.exitCode, 3) << c.file << "\n" << second.out << second.err;
            EXPECT_TRUE(testing::contains(second.err, "Cannot write " + output + ": ")) << second.err;
            EXPECT_TRUE(testing::contains(second.err, c.refusal)) << second.err;
            EXPECT_FALSE(testing::contains(second.err, "kestrix: frame")) << second.err;
        } else {
            EXPECT_EQ(second.exitCode, 0) << c.file << "\n" << second.out << second.err;
            EXPECT_TRUE(fs::exists(folder + "/split.00001.png"));
        }
        first.signal(SIGTERM);
        const kxos::ChildResult r = first.finish(60000);
        EXPECT_EQ(r.exitCode, 128 + SIGTERM) << c.file << "\n" << r.out << r.err;
        EXPECT_FALSE(testing::contains(r.err, "Cannot write")) << r.err;
    };
    // The cases side by side, each pair of jobs in a home of its own.
    sideBySide(cases, check);
}

}  // namespace
}  // namespace kestrix
