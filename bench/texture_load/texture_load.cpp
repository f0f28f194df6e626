// Texture loading through the renderer's texture manager against a plain decode loop, on the
// same files:
//
//  (a) the manager: every texture requested at once from a fresh nebx::TextureManager over a
//      software device, decoded, mip-mapped and uploaded by its load threads and its residency
//      pass (run as the frame loop runs it, full-resolution level 0 wanted); timed from the
//      first request until every texture is resident on the device;
//  (b) the loop: LoadImageFile over the same files one after another on this thread, into the
//      manager's own pixel buffers of the file's depth (decode only), timed.
//
// The files are written once into a scratch folder before anything is timed (a quarter each
// of 8-bit RGB PNG, 8-bit RGBA PNG, half RGBA EXR and float RGBA EXR) and removed at the end.
// Prints the median seconds of each over the repetitions, textures per second and the
// speed-up; nothing is asserted but figures that cannot be right.
//
//   texture_load [--quick] [--textures N] [--size S] [--repeat N]
//
// --quick: 4 textures of 256 x 256, one repetition, for CI.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "bench/common/software_device.h"
#include "bench/texture_load/texture_files.h"
#include "platform/os/usable_processors.h"
#include "sdkutils/base/thread_manager.h"
#include "src/textures/texture_manager.h"

namespace {

struct Options {
    int32_t textures = 64, size = 2048, repeat = 3;
};

using kxbench::TextureFile;
using kxbench::TextureKind;
constexpr TextureKind kKinds[] = {TextureKind::PngRgb, TextureKind::PngRgba, TextureKind::ExrHalf,
                                  TextureKind::ExrFloat};
// Textures wider or higher than this the manager refuses.
constexpr int32_t kMaxSize = 16384;

using Clock = std::chrono::steady_clock;
using kxbench::secondsSince;

using kxbench::median;

template <class T>
double medianOf(const std::vector<T>& runs, double T::*field) {
    std::vector<double> v;
    for (const T& r : runs) v.push_back(r.*field);
    return median(v);
}

bool saneSeconds(double s) { return std::isfinite(s) && s > 0; }

// ---- (a) The texture manager ----------------------------------------------------------

// True when every requested texture holds level 0 on the device; under the manager's lock,
// since the load threads install into the entries.
bool allResident(nebx::TextureManager& manager, const std::vector<nebx::TextureRef>& refs) {
    std::lock_guard<nebx::TextureManager::Lock> guard(manager.lock);
    for (const nebx::TextureRef& r : refs) {
        const nebx::TextureData& d = manager.entry(r.index).data;
        if (!(d.flags & nebx::kTextureResident) || d.residentFirstMip != 0) return false;
    }
    return true;
}

bool loadsFinished(nebx::TextureManager& manager) {
    std::lock_guard<nebx::TextureManager::Lock> guard(manager.lock);
    return manager.queueDone >= manager.queue.count() - manager.queueCancelled;
}

struct RunFigures {
    double seconds = 0;
    double processor = 0;  // the process's processor seconds over the run
    double decode = 0;     // the manager's: its load threads' decode seconds, summed
};

// One run on a fresh manager; false with the reason.
bool managerRun(const std::vector<TextureFile>& files, int32_t size,
                const TsUtils::Table<nebx::Device*>& devices, TsUtils::ThreadManager* threads,
                RunFigures& out, int32_t& loadThreads, std::string& why) {
    auto manager = std::make_unique<nebx::TextureManager>(devices, threads);
    loadThreads = manager->loadThreadCount;
    std::vector<nebx::TextureRef> refs;
    const nebx::TextureColorSettings settings;
    const double processorStart = kxbench::processorSeconds();
    const auto start = Clock::now();
    for (const TextureFile& f : files) {
        refs.push_back(manager->requestTexture(f.path.c_str(), nullptr, settings));
        if (refs.back().index < 0) {
            why = "the texture manager refused " + f.path;
            break;
        }
    }
    // The frame loop's residency pass, as often as it would run, until everything is there.
    // Once the loads were all finished before a pass, a texture still missing after it
    // failed to load or to upload.
    while (why.empty()) {
        const bool finished = loadsFinished(*manager);
        bool changed = false;
        manager->uploadTexturesToGPU(false, false, changed);
        if (allResident(*manager, refs)) break;
        if (finished) {
            why = "not every texture loaded and reached the GPU (see the log above)";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    out.seconds = secondsSince(start);
    out.processor = kxbench::processorSeconds() - processorStart;
    // What arrived on the device has the files' size.
    for (size_t i = 0; i < refs.size() && why.empty(); ++i) {
        out.decode += double(manager->entry(refs[i].index).data.loadTime) / 1e9;
        nebx::ResourceRef gpu = manager->getGpuTexture(refs[i].index, 0);
        if (!gpu || gpu.resource()->getDesc().width != uint64_t(size) ||
            gpu.resource()->getDesc().height != uint32_t(size))
            why = "the GPU texture of " + files[i].path + " is missing or of another size";
    }
    for (nebx::TextureRef& r : refs)
        if (r.index >= 0) nebx::releaseTextureRef(r);
    manager->waitForTextures(false, nullptr, nullptr);
    manager.reset();
    return why.empty();
}

constexpr char kUsage[] = "usage: texture_load [--quick] [--textures N] [--size S] [--repeat N]";

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const auto quick = [&] { o.textures = 4, o.size = 256, o.repeat = 1; };
    if (!kxbench::readQuickBenchArgs(
            argc, argv, kUsage, quick,
            {{"--textures", o.textures}, {"--size", o.size}, {"--repeat", o.repeat}}))
        return 2;
    if (o.textures < 1 || o.textures > 4096 || o.size < 1 || o.size > kMaxSize || o.repeat < 1) {
        std::fprintf(stderr, "texture_load: need 1 to 4096 textures of 1 to %d pixels and a repeat\n",
                     kMaxSize);
        return kxbench::benchUsage(kUsage);
    }
    kxbench::quietLog();

    std::string folder = kxbench::tempFolder() + "/texture_load_XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "texture_load: cannot make a scratch folder in %s\n",
                     kxbench::tempFolder().c_str());
        return 1;
    }
    std::vector<TextureFile> files;
    int32_t kindCounts[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < o.textures; ++i) {
        const TextureKind kind = kKinds[i % 4];
        ++kindCounts[i % 4];
        const bool png = kind == TextureKind::PngRgb || kind == TextureKind::PngRgba;
        files.push_back({folder + "/texture" + std::to_string(i) + (png ? ".png" : ".exr"), kind});
    }

    int rc = 0;
    std::string why;
    std::vector<RunFigures> managerRuns, loopRuns;
    int32_t loadThreads = 0;
    int64_t fileBytes = 0;
    const auto writeStart = Clock::now();
    if (!kxbench::writeTextureFiles(files, o.size, why)) rc = 1;
    const double writeSeconds = secondsSince(writeStart);
    for (const TextureFile& f : files) {
        struct stat st;
        if (stat(f.path.c_str(), &st) == 0) fileBytes += int64_t(st.st_size);
    }

    if (rc == 0) {
        std::unique_ptr<TsUtils::WinThreadManager> threads(TsUtils::newThreadManager());
        kxbench::SoftwareDevice gpu;
        if (!gpu.create()) {
            why = "no software device";
            rc = 1;
        }
        TsUtils::Table<nebx::Device*> devices{-1};
        if (rc == 0) devices.add(gpu.device.get());
        // Alternated, so that neither side always runs on a colder cache or a busier machine.
        for (int32_t r = 0; r < o.repeat && rc == 0; ++r) {
            RunFigures m, l;
            if (!managerRun(files, o.size, devices, threads.get(), m, loadThreads, why)) {
                rc = 1;
                break;
            }
            const double processorStart = kxbench::processorSeconds();
            if (!kxbench::decodeTextureFiles(files, o.size, l.seconds, why)) {
                rc = 1;
                break;
            }
            l.processor = kxbench::processorSeconds() - processorStart;
            managerRuns.push_back(m);
            loopRuns.push_back(l);
        }
        devices.clear();
        gpu.release();
        threads->terminate(0);
    }
    for (const TextureFile& f : files) unlink(f.path.c_str());
    rmdir(folder.c_str());
    if (rc != 0) {
        std::fprintf(stderr, "texture_load: %s\n", why.c_str());
        return rc;
    }

    const double manager = medianOf(managerRuns, &RunFigures::seconds);
    const double loop = medianOf(loopRuns, &RunFigures::seconds);
    const double speedUp = loop / manager;
    std::printf("texture_load: %d textures of %d x %d (", o.textures, o.size, o.size);
    for (int k = 0, shown = 0; k < 4; ++k)
        if (kindCounts[k])
            std::printf("%s%d %s", shown++ ? ", " : "", kindCounts[k], kxbench::textureKindName(kKinds[k]));
    std::printf("), %.1f MB of files written in %.2f s; %d processors usable, %d load threads\n",
                double(fileBytes) / 1e6, writeSeconds, kxos::usableProcessorCount(), loadThreads);
    std::printf(
        "texture manager, first request until all resident (decode, mips, upload), median of %d: %.3f s, "
        "%.1f textures per second (%.2f processor s; its load threads' decodes %.2f s summed)\n",
        o.repeat, manager, o.textures / manager, medianOf(managerRuns, &RunFigures::processor),
        medianOf(managerRuns, &RunFigures::decode));
    std::printf(
        "single-threaded LoadImageFile loop (decode only), median of %d: %.3f s, %.1f textures per second "
        "(%.2f processor s)\n",
        o.repeat, loop, o.textures / loop, medianOf(loopRuns, &RunFigures::processor));
    std::printf("speed-up of the texture manager over the single-threaded loop: %.2fx\n", speedUp);
    const bool sane = saneSeconds(manager) && saneSeconds(loop) && std::isfinite(speedUp) && loadThreads >= 1;
    return sane ? 0 : 1;
}
