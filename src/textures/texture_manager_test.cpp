#include "src/textures/texture_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/zelk/value.h"
#include "platform/zelk/value_param.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/bitmaps/test_support.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/memory_manager.h"
#include "src/gpu/test_devices_test.h"
#include "src/scene_types/path_resolver.h"
#include "src/textures/texture_load_threads.h"

using namespace nebx;

namespace {

// A RawBitmapBuffer plugin with the four parameters the loader reads.
class RawBitmap final : public TsUtils::ZelkPlugin {
public:
    RawBitmap(const char* name, int type, int width, int height, const std::vector<uint8_t>& bytes)
        : TsUtils::ZelkPlugin(nullptr) {
        setPluginName(name);
        add("pixels_type", TsUtils::ZelkValue::fromInt(type));
        add("width", TsUtils::ZelkValue::fromInt(width));
        add("height", TsUtils::ZelkValue::fromInt(height));
        TsUtils::SharedArray<int32_t> words;
        if (!bytes.empty()) {
            words.allocate(int32_t((bytes.size() + 3) / 4));
            std::memcpy(words.data(), bytes.data(), bytes.size());
            add("pixels", TsUtils::ZelkValue::fromIntArray(words));
        }
    }
    TsUtils::ZelkPluginParameter* getParameter(const char* name) override {
        for (auto& p : m_params)
            if (std::strcmp(p->name(), name) == 0) return p.get();
        return nullptr;
    }

private:
    void add(const char* name, TsUtils::ZelkValue value) {
        m_params.push_back(std::make_unique<TsUtils::ZelkValueParam>(name, std::move(value)));
    }
    std::vector<std::unique_ptr<TsUtils::ZelkValueParam>> m_params;
};

std::vector<uint8_t> floatBytes(const std::vector<float>& values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TextureColorSettings linear() { return TextureColorSettings(); }

// ---- The registry, without devices or load threads: requests stay queued.

class TextureRegistry : public ::testing::Test {
protected:
    TsUtils::Table<Device*> none{-1};
    nebx::testing::LogLines log;
    std::unique_ptr<TextureManager> textures = std::make_unique<TextureManager>(none, nullptr);
};

TEST_F(TextureRegistry, TheSameFileTwiceIsOneSlotWithOneLoad) {
    TextureRef a = textures->requestTexture("wood.png", nullptr, linear());
    TextureRef b = textures->requestTexture("wood.png", nullptr, linear());
    ASSERT_EQ(a.index, 0);
    EXPECT_EQ(b.index, a.index);
    EXPECT_EQ(a.pinned, 1);
    EXPECT_EQ(textures->entry(0).refCount.load(), 3);
    EXPECT_EQ(textures->entry(0).pinCount.load(), 2);
    EXPECT_EQ(textures->queue.count(), 1);
    EXPECT_EQ(textures->queue[0].texture.pinned, 0);
    EXPECT_EQ(textures->loadsQueued.load(), 1);
    EXPECT_EQ(textures->residencyChanged.load(), 1);
    EXPECT_EQ(textures->requestTexture("", nullptr, linear()).index, -1);
    EXPECT_EQ(textures->requestTexture(nullptr, nullptr, linear()).index, -1);
    releaseTextureRef(a);
    releaseTextureRef(b);
}

// A file written again under its name (a live-link host's texture sent again) is read again
// into a slot of its own: the request took the slot of the old pixels. Its holders keep the old
// slot, whose release leaves the name to the new one.
TEST_F(TextureRegistry, AFileWrittenAgainIsReadAgain) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("texture-again-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "again.png").string();
    const auto write = [&](const std::string& bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    write("first");
    TextureRef a = textures->requestTexture(path.c_str(), nullptr, linear());
    TextureRef same = textures->requestTexture(path.c_str(), nullptr, linear());
    EXPECT_EQ(same.index, a.index);
    write("written again");
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    TextureRef b = textures->requestTexture(path.c_str(), nullptr, linear());
    EXPECT_NE(b.index, a.index);
    EXPECT_TRUE(textures->hasTexture(a.index));
    releaseTextureRef(a);
    releaseTextureRef(same);
    TextureRef c = textures->requestTexture(path.c_str(), nullptr, linear());
    EXPECT_EQ(c.index, b.index);
    releaseTextureRef(b);
    releaseTextureRef(c);
    std::filesystem::remove_all(dir);
}

TEST_F(TextureRegistry, VariantsAreEntriesOfTheirOwn) {
    struct Case {
        TextureVariant variant;
        const char* name;
    };
    const Case cases[] = {
        {{0, 0}, "n.png"},
        {{1, 0}, "n.png:forLinearNormalMapInTangentSpace"},
        {{1, 2}, "n.png:forLinearNormalMapInTangentSpace:blue2Z_2"},
        {{0, 2}, "n.png"},  // blue2Z alone is ignored
    };
    std::vector<TextureRef> refs;
    for (const Case& c : cases) {
        refs.push_back(textures->requestTexture("n.png", nullptr, linear(), &c.variant));
        EXPECT_EQ(std::string(textures->entry(refs.back().index).name.c_str()), c.name);
    }
    EXPECT_EQ(refs[3].index, refs[0].index);
    EXPECT_EQ(textures->queue.count(), 3);
    EXPECT_EQ(textures->queue[2].variant.blue2Z, 2u);
    for (TextureRef& r : refs) releaseTextureRef(r);
}

TEST_F(TextureRegistry, TheLastReleaseFreesTheSlotForTheNextRequest) {
    TextureRef a = textures->requestTexture("a.png", nullptr, linear());
    TextureRef b = textures->requestTexture("b.png", nullptr, linear());
    ASSERT_EQ(b.index, 1);
    // The caller's reference goes; the queued request still holds the slot.
    releaseTextureRef(a);
    EXPECT_TRUE(textures->hasTexture(0));
    textures->clear();  // drops the requests' references
    EXPECT_FALSE(textures->hasTexture(0));
    TextureRef c = textures->requestTexture("c.png", nullptr, linear());
    EXPECT_EQ(c.index, 0);  // slots start from 0 again after a clear
    releaseTextureRef(b);   // a reference from before the clear names nothing now
    EXPECT_EQ(textures->entry(0).refCount.load(), 2);
    textures->queue[textures->queue.count() - 1].releaseTexture();
    releaseTextureRef(c);
    EXPECT_FALSE(textures->hasTexture(0));
    EXPECT_EQ(textures->liveCount, 0);
    TextureRef d = textures->requestTexture("d.png", nullptr, linear());
    EXPECT_EQ(d.index, 0);
    EXPECT_EQ(textures->nameIndex.count(), 1u);
    releaseTextureRef(d);
}

// The files a render reads: each requested file once, while it is held.
TEST_F(TextureRegistry, TheFilesOfTheHeldTexturesAreListed) {
    EXPECT_TRUE(textures->textureFiles().empty());
    TextureRef a = textures->requestTexture("wood.png", nullptr, linear());
    TextureRef same = textures->requestTexture("wood.png", nullptr, linear());
    TextureRef b = textures->requestTexture("sky.hdr", nullptr, linear());
    std::vector<std::string> files;
    for (const TsUtils::CharString& f : textures->textureFiles()) files.emplace_back(f.c_str());
    EXPECT_EQ(files, (std::vector<std::string>{"wood.png", "sky.hdr"}));
    textures->clear();  // drops the requests' references
    for (TextureRef* r : {&a, &same, &b}) releaseTextureRef(*r);
    EXPECT_TRUE(textures->textureFiles().empty());
}

TEST_F(TextureRegistry, APluginRequestGoesAheadOfWaitingFiles) {
    std::vector<TextureRef> refs;
    for (int i = 0; i < 10; ++i)
        refs.push_back(
            textures->requestTexture(("f" + std::to_string(i) + ".png").c_str(), nullptr, linear()));
    RawBitmap plugin("bitmap", 7, 1, 1, {200, 0, 0, 0});
    TextureRef p = textures->requestTextureFromPlugin(&plugin, {}, linear());
    ASSERT_EQ(textures->queue.count(), 11);
    EXPECT_EQ(textures->queue[0].plugin, &plugin);
    EXPECT_EQ(textures->queue[1].path.view(), "f0.png");
    EXPECT_EQ(textures->queue[10].path.view(), "f9.png");
    EXPECT_EQ(textures->pendingPluginLoads.load(), 1);
    // Loading in queue order takes the plugin first.
    TextureManager::TakenRequest taken;
    ASSERT_TRUE(textures->takeRequest(taken));
    EXPECT_EQ(taken.request.plugin, &plugin);
    textures->loadTaken(taken, 0, nullptr);
    EXPECT_EQ(textures->pendingPluginLoads.load(), 0);
    EXPECT_EQ(textures->entry(p.index).data.pixels8.data()[0], 200);
    releaseTextureRef(p);
    for (TextureRef& r : refs) releaseTextureRef(r);
}

TEST_F(TextureRegistry, PluginKeysAreOneTextureWhateverTheirCarriedValue) {
    RawBitmap plugin("bitmap", 7, 1, 1, {1, 0, 0, 0});
    TextureConversionContext first{1, 5, nullptr}, second{2, 5, nullptr}, other{1, 6, nullptr};
    TextureRef a = textures->requestTextureFromPlugin(&plugin, first, linear());
    TextureRef b = textures->requestTextureFromPlugin(&plugin, second, linear());
    TextureRef c = textures->requestTextureFromPlugin(&plugin, other, linear());
    EXPECT_EQ(a.index, b.index);
    EXPECT_NE(a.index, c.index);
    EXPECT_EQ(textures->keyIndex.count(), 2u);
    textures->runQueuedLoads();
    releaseTextureRef(a);
    releaseTextureRef(b);
    // The last release finds the key it must erase.
    EXPECT_EQ(textures->keyIndex.count(), 1u);
    TextureRef d = textures->requestTextureFromPlugin(&plugin, second, linear());
    EXPECT_EQ(d.index, 0);
    EXPECT_EQ(textures->queue.count(), 3);  // a new load for the new slot
    // A reload for a slot whose key still matches queues the pixels again.
    textures->reloadTextureFromPlugin(d.index, &plugin, first);
    EXPECT_EQ(textures->queue.count(), 4);
    textures->reloadTextureFromPlugin(d.index, &plugin, other);
    EXPECT_EQ(textures->queue.count(), 4);
    textures->runQueuedLoads();
    releaseTextureRef(c);
    releaseTextureRef(d);
    EXPECT_EQ(textures->keyIndex.count(), 0u);
    EXPECT_EQ(textures->liveCount, 0);
}

TEST_F(TextureRegistry, ALoadOfACancelledQueueNeverInstallsIntoANewerRequest) {
    RawBitmap old("old", 7, 1, 1, {11, 0, 0, 0});
    TextureRef a = textures->requestTextureFromPlugin(&old, {}, linear());
    TextureManager::TakenRequest taken;
    ASSERT_TRUE(textures->takeRequest(taken));  // a load thread holds position 0
    textures->pendingPluginLoads.store(0);      // as if the plugin load were counted done
    textures->clear();
    textures->waitForTextures(false, nullptr, nullptr);  // done 0 of total 0: the queue resets
    EXPECT_EQ(textures->queue.count(), 0);
    TextureRef b = textures->requestTexture("new.png", nullptr, linear());
    ASSERT_EQ(textures->queue.count(), 1);  // position 0 again
    textures->pendingPluginLoads.store(1);
    textures->loadTaken(taken, 0, nullptr);
    EXPECT_FALSE(textures->entry(b.index).data.hasPixels());
    EXPECT_EQ(textures->queueDone, 0);
    EXPECT_EQ(textures->queue[0].texture.index, b.index);
    releaseTextureRef(a);
    releaseTextureRef(b);
}

// A wait told to stop ends between two textures: the load a thread took finishes and
// installs, the requests not taken are dropped with their references, and the next request
// loads as usual.
TEST_F(TextureRegistry, AStoppedWaitDropsTheLoadsNotTakenAndFinishesTheTakenOne) {
    RawBitmap first("first", 7, 1, 1, {11, 0, 0, 0}), second("second", 7, 1, 1, {12, 0, 0, 0}),
        third("third", 7, 1, 1, {13, 0, 0, 0});
    std::vector<TextureRef> refs;
    for (RawBitmap* plugin : {&first, &second, &third})
        refs.push_back(textures->requestTextureFromPlugin(plugin, {}, linear()));
    ASSERT_EQ(textures->queue.count(), 3);
    struct Waiter {
        TextureManager* textures;
        TextureManager::TakenRequest taken;
        int asked = 0;
    } waiter{textures.get()};
    ASSERT_TRUE(textures->takeRequest(waiter.taken));  // a load thread holds one
    const int32_t taken = textures->queue[waiter.taken.position].texture.index;
    // Asked once the taken load is under way: it finishes as the wait stops.
    const bool whole = textures->waitForTextures(
        false, nullptr, nullptr,
        [](void* user) {
            auto* w = static_cast<Waiter*>(user);
            if (w->asked++ == 0) w->textures->loadTaken(w->taken, 0, nullptr);
            return true;
        },
        &waiter);
    EXPECT_FALSE(whole);
    EXPECT_EQ(waiter.asked, 1);
    EXPECT_EQ(textures->queue.count(), 0);
    EXPECT_EQ(textures->pendingPluginLoads.load(), 0);
    EXPECT_EQ(log.count("Textures load stopped on request"), 1);
    int withPixels = 0;
    for (const TextureRef& r : refs) {
        EXPECT_TRUE(textures->hasTexture(r.index));
        EXPECT_EQ(textures->entry(r.index).refCount.load(), 1) << "the dropped requests let go";
        withPixels += textures->entry(r.index).data.hasPixels();
    }
    EXPECT_EQ(withPixels, 1);
    EXPECT_TRUE(textures->entry(taken).data.hasPixels());
    for (TextureRef& r : refs) releaseTextureRef(r);
    EXPECT_EQ(textures->liveCount, 0);
    // The next request loads, and its wait is whole.
    TextureRef next = textures->requestTextureFromPlugin(&first, {}, linear());
    textures->runQueuedLoads();
    EXPECT_TRUE(textures->waitForTextures(
        false, nullptr, nullptr, [](void*) { return true; }, nullptr));
    EXPECT_TRUE(textures->entry(next.index).data.hasPixels());
    releaseTextureRef(next);
}

// A file the scene's paths do not find is a warning naming where they looked (a texture never
// stops the render); one that is there but cannot be read stays an error with the loader's reason.
TEST_F(TextureRegistry, AMissingFileIsAWarningThatNamesTheFoldersSearched) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("texture-missing-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "maps");
    {
        std::FILE* f = std::fopen((dir / "broken.png").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("not an image", f);
        std::fclose(f);
    }
    SceneFileResolver paths((dir / "scene.tsscene").c_str());
    paths.pushSearchFolder((dir / "maps").c_str());
    TextureRef missing = textures->requestTexture("labl.png", &paths, linear());
    TextureRef broken = textures->requestTexture("broken.png", &paths, linear());
    textures->runQueuedLoads();
    const std::string folders = dir.string() + ", " + (dir / "maps").string();
    const std::vector<nebx::testing::LogLines::Line> warned = log.matching(
        "Warning: texture 'labl.png' is not found (looked for in " + folders + "): it renders black.");
    ASSERT_EQ(warned.size(), 1u) << folders;
    EXPECT_EQ(warned[0].first, kestrix::kLogWarning);
    EXPECT_EQ(log.count("Loading 'labl.png' failed"), 0);
    const std::vector<nebx::testing::LogLines::Line> failed =
        log.matching("Loading '" + (dir / "broken.png").string() + "' failed ! Error : ");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].first, kestrix::kLogError);
    EXPECT_EQ(log.count("Warning: texture 'broken.png'"), 0);
    EXPECT_EQ(textures->queueDone, 2);
    EXPECT_FALSE(textures->entry(missing.index).data.hasPixels());
    releaseTextureRef(missing);
    releaseTextureRef(broken);
    std::filesystem::remove_all(dir);
}

// The tiles a set of UV tiles was found with are the files it expects: one gone by the time
// the set is read is missing as a texture file is, by its own name, while its holder keeps it;
// a set of which no tile is found is missing by its tagged name. A sparse set's grid cells
// without a file (1012 of 1001, 1002 and 1011) and the tiles past it are no file missing.
TEST_F(TextureRegistry, ATileGoneBeforeItsSetIsReadIsAMissingTexture) {
    const std::string folder = kxtest::emptyScratchFolder("missing-tiles");
    const auto tile = [&](const char* set, const char* udim) {
        return folder + "/" + set + "." + udim + ".png";
    };
    const struct {
        const char* set;
        std::vector<const char*> written, removed;
        bool released;
        std::vector<std::string> missing;
    } cases[] = {
        {"sparse", {"1001", "1002", "1011"}, {}, false, {}},
        {"gone", {"1001", "1002", "1011"}, {"1002"}, false, {tile("gone", "1002")}},
        {"all", {"1001", "1011"}, {"1001", "1011"}, false, {tile("all", "1001"), tile("all", "1011")}},
        {"released", {"1001", "1002"}, {"1002"}, true, {}},
        {"none", {}, {}, false, {folder + "/none.<UDIM>.png"}},
    };
    std::string write = "oiiotool --pattern constant:color=0,1,0 4x4 3 -d uint8", output;
    for (const auto& c : cases)
        for (const char* udim : c.written) write += " -o " + kxtest::quote(tile(c.set, udim));
    ASSERT_EQ(kxtest::runCommand(write, &output), 0) << output;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        TextureRef ref =
            textures->requestTexture((folder + "/" + c.set + ".<UDIM>.png").c_str(), nullptr, linear());
        ASSERT_GE(ref.index, 0);
        for (const char* udim : c.removed) std::filesystem::remove(tile(c.set, udim));
        textures->runQueuedLoads();
        if (c.released) releaseTextureRef(ref);
        std::vector<std::string> missing;
        for (const TsUtils::CharString& path : textures->takeMissingTextures())
            missing.push_back(path.c_str());
        EXPECT_EQ(missing, c.missing);
        for (const char* udim : c.removed)
            EXPECT_EQ(log.count("Warning: tile '" + tile(c.set, udim) + "' of '" + folder + "/" + c.set +
                                ".<UDIM>.png' is not found: its cell renders black."),
                      1)
                << udim;
        EXPECT_TRUE(textures->takeMissingTextures().empty()) << "told once";
        if (!c.released) releaseTextureRef(ref);
    }
    EXPECT_EQ(log.count("Loading tile '"), 0);
    std::filesystem::remove_all(folder);
}

TEST_F(TextureRegistry, AFailedLoadIsReportedAndCountsAsDone) {
    TextureRef a = textures->requestTexture("missing.png", nullptr, linear());
    RawBitmap bad("badBitmap", 3, 1, 1, {1, 2, 3, 4});
    TextureRef b = textures->requestTextureFromPlugin(&bad, {}, linear());
    textures->runQueuedLoads();
    EXPECT_EQ(
        log.count(
            "Loading 'badBitmap' failed ! Error : Unsupported value for RawBitmapBuffer::pixels_type !"),
        1);
    EXPECT_EQ(log.count("Warning: texture 'missing.png' is not found: it renders black."), 1);
    EXPECT_EQ(textures->queueDone, 2);
    EXPECT_EQ(textures->pendingPluginLoads.load(), 0);
    EXPECT_TRUE(textures->hasTexture(a.index));  // in use, without pixels
    EXPECT_FALSE(textures->entry(a.index).data.hasPixels());
    textures->waitForTextures(true, nullptr, nullptr);
    EXPECT_EQ(log.count("Textures load time : "), 1);
    EXPECT_EQ(log.count("Loaded 0 8-bit textures, 0 16-bit textures and 0 32-bit textures !"), 1);
    // Nothing queued since: the next wait returns at once and logs nothing.
    textures->waitForTextures(true, nullptr, nullptr);
    EXPECT_EQ(log.count("Textures load time : "), 1);
    releaseTextureRef(a);
    releaseTextureRef(b);
}

TEST_F(TextureRegistry, CopiedRequestsHoldTheirOwnReference) {
    TextureRef a = textures->requestTexture("a.png", nullptr, linear());
    TextureRef b = textures->requestTexture("b.png", nullptr, linear());
    TextureEntry& ea = textures->entry(a.index);
    TextureEntry& eb = textures->entry(b.index);
    {
        TextureLoadRequest copy = textures->queue[0];
        EXPECT_EQ(ea.refCount.load(), 3);
        EXPECT_EQ(ea.pinCount.load(), 1);  // the request's reference is unpinned
        EXPECT_EQ(copy.path.view(), "a.png");
        copy = copy;  // assigning a request to itself keeps its texture
        EXPECT_EQ(ea.refCount.load(), 3);
        copy = textures->queue[1];
        EXPECT_EQ(ea.refCount.load(), 2);
        EXPECT_EQ(eb.refCount.load(), 3);
    }
    EXPECT_EQ(eb.refCount.load(), 2);
    // The request alone keeps a slot alive once its caller let go.
    releaseTextureRef(a);
    EXPECT_TRUE(textures->hasTexture(0));
    textures->queue[0].releaseTexture();
    EXPECT_FALSE(textures->hasTexture(0));
    EXPECT_EQ(textures->queue[0].texture.index, -1);
    releaseTextureRef(b);
}

// ---- RawBitmapBuffer pixels

struct RawCase {
    const char* what;
    int type, width, height;
    std::vector<uint8_t> bytes;
    const char* error;  // null: loads
    // The layout a case that loads gives (all 0 for an error).
    uint32_t format = 0, flags = 0, channels = 0, bits = 0, pitch = 0;
};

class RawBitmapLoading : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawBitmapLoading, GivesTheLayoutOrTheError) {
    const RawCase& c = GetParam();
    RawBitmap plugin("raw", c.type, c.width, c.height, c.bytes);
    TextureLoadRequest request;
    request.plugin = &plugin;
    TextureData data(0);
    TsUtils::CharString error = TextureManagerLoadThread::loadRawBitmapBuffer(data, request);
    if (c.error) {
        EXPECT_EQ(error.view(), c.error);
        EXPECT_FALSE(data.hasPixels());
        return;
    }
    ASSERT_TRUE(error.empty()) << error.c_str();
    EXPECT_EQ(data.format, c.format);
    EXPECT_EQ(data.flags, c.flags);
    EXPECT_EQ(data.channels, c.channels);
    EXPECT_EQ(data.bitsPerChannel, c.bits);
    EXPECT_EQ(data.rowPitch[0], c.pitch);
    EXPECT_EQ(data.pixels8.count(), int32_t(c.pitch * uint32_t(c.height)));
}

std::vector<uint8_t> bgr3x2() {
    // Row 0: (1,2,3) (4,5,6) (7,8,9); row 1: (10,11,12) ...
    std::vector<uint8_t> b;
    for (int i = 1; i <= 18; ++i) b.push_back(uint8_t(i));
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RawBitmapLoading,
    ::testing::Values(
        RawCase{"bgr", 4, 3, 2, bgr3x2(), nullptr, 28, 2 | 8, 4, 8, 256},
        RawCase{"bgra", 0, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr, 28, 3 | 8, 4, 8, 256},
        RawCase{"unitFloats", 1, 1, 1, floatBytes({0.0f, 0.5f, 1.0f, 0.25f}), nullptr, 28, 3, 4, 8, 256},
        RawCase{"hdrFloats", 1, 1, 1, floatBytes({0.0f, 1.5f, 1.0f, 0.25f}), nullptr, 2, 3, 4, 32, 256},
        RawCase{"grey", 7, 300, 1, std::vector<uint8_t>(300, 9), nullptr, 61, 0, 1, 8, 512},
        RawCase{"greyFloat", 6, 2, 1, floatBytes({2.0f, 3.0f}), nullptr, 41, 0, 1, 32, 256},
        RawCase{"type", 2, 1, 1, {0, 0, 0, 0}, "Unsupported value for RawBitmapBuffer::pixels_type"},
        RawCase{"zero", 0, 0, 1, {0, 0, 0, 0}, "Invalid bitmap size in RawBitmapBuffer"},
        RawCase{"wide",
                0,
                16385,
                10,
                {0, 0, 0, 0},
                "One or both image dimensions (16385 x 10) exceed the maximum allowed (16384)"},
        RawCase{"noList", 0, 1, 1, {}, "Invalid pixel data in RawBitmapBuffer"},
        RawCase{"short", 4, 3, 2, std::vector<uint8_t>(16, 1), "Invalid pixel data in RawBitmapBuffer"},
        // 16384² float RGBA pixels are 2^32 bytes: a short list must not pass a wrapped count.
        RawCase{"huge", 1, 16384, 16384, std::vector<uint8_t>(64, 0),
                "Invalid pixel data in RawBitmapBuffer"}),
    [](const ::testing::TestParamInfo<RawCase>& i) { return i.param.what; });

TEST(RawBitmapPixels, RowsAreUpsideDownInUploadLayout) {
    RawBitmap plugin("raw", 4, 3, 2, bgr3x2());
    TextureLoadRequest request;
    request.plugin = &plugin;
    TextureData data(0);
    ASSERT_TRUE(TextureManagerLoadThread::loadRawBitmapBuffer(data, request).empty());
    const uint8_t* p = data.pixels8.data();
    // The first source row is the last stored row, BGR turned to RGB with alpha 255.
    const uint8_t lastRow[] = {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255};
    const uint8_t firstRow[] = {12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255};
    EXPECT_EQ(std::memcmp(p + 256, lastRow, 12), 0);
    EXPECT_EQ(std::memcmp(p, firstRow, 12), 0);

    RawBitmap bgra("raw", 0, 1, 1, {10, 20, 30, 40});
    request.plugin = &bgra;
    TextureData swapped(0);
    ASSERT_TRUE(TextureManagerLoadThread::loadRawBitmapBuffer(swapped, request).empty());
    EXPECT_EQ(swapped.pixels8.data()[0], 30);
    EXPECT_EQ(swapped.pixels8.data()[2], 10);

    // Floats within 0..1 become bytes in RGBA order, floor(v × 256) clamped.
    RawBitmap unit("raw", 1, 1, 1, floatBytes({1.0f, 0.5f, 0.0f, 0.999f}));
    request.plugin = &unit;
    TextureData bytes(0);
    ASSERT_TRUE(TextureManagerLoadThread::loadRawBitmapBuffer(bytes, request).empty());
    const uint8_t expected[] = {255, 128, 0, 255};
    EXPECT_EQ(std::memcmp(bytes.pixels8.data(), expected, 4), 0);
}

TEST(TextureSizes, ByteSizeTexts) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0.00"},         {1024, "1024.00"},         {1536, "1.50 K"},
        {1048576, "1.00 M"}, {1073741824, "1024.00 M"}, {3221225472ull, "3.00 G"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatByteSize(bytes).view(), text) << bytes;
    EXPECT_EQ(getTextureFormat(3, 8), 0u);
    EXPECT_EQ(getTextureFormat(2, 16), 34u);
    EXPECT_EQ(getTextureFormat(3, 32), 6u);
    EXPECT_EQ(getTextureFormat(4, 12), 0u);
}

TEST_F(TextureRegistry, ProgramFilledTexturesCheckTheirInput) {
    EXPECT_EQ(textures->createTexture(4, 4, 4, 16, false, nullptr, false, true).index, -1);
    EXPECT_EQ(textures->createTexture(0, 4, 4, 32, false, nullptr, false, true).index, -1);
    EXPECT_EQ(textures->highestSlot, -1);
    const uint64_t before = textures->changeCounter.load();
    TextureRef sky = textures->createTexture(768, 768, 3, 32, false, nullptr, false, true);
    ASSERT_EQ(sky.index, 0);
    EXPECT_EQ(textures->changeCounter.load(), before + 2);  // the new slot and the change flag
    const TextureData& d = textures->entry(0).data;
    EXPECT_EQ(d.format, 6u);
    EXPECT_EQ(d.flags, 2u);
    EXPECT_EQ(d.channels, 3u);
    EXPECT_EQ(textures->entry(0).pinCount.load(), 1);
    releaseTextureRef(sky);
}

// ---- On software GPUs

class TextureGpu : public nebx::testing::DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        textures = std::make_unique<TextureManager>(devices, threads.get());
    }
    void TearDown() override {
        textures.reset();
        threads.reset();
        DevicesTest::TearDown();
    }
    GenerateMipsPassInstance* mips() { return textures->controlThread->loadJob.mipPasses[0]; }
    // Level 0 of a w × h texture of 4-byte texels, every texel `value`.
    TextureData image(uint32_t w, uint32_t h, uint32_t value = 0x80402010u) {
        TextureData d(textures->deviceCount());
        d.format = 28;
        d.width[0] = w;
        d.height[0] = h;
        d.channels = 4;
        d.bitsPerChannel = 8;
        d.flags = 3;
        d.rowPitch[0] = (w * 4 + 255) / 256 * 256;
        d.pixels8.allocate(int32_t(d.rowPitch[0] * h));
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                std::memcpy(d.pixels8.data() + y * d.rowPitch[0] + x * 4, &value, 4);
        return d;
    }
    // A slot whose data is `data`, pinned by the returned reference.
    TextureRef slotWith(TextureData data, bool fullResolutionOnly = false) {
        TextureRef ref = textures->createTexture(int32_t(data.width[0]), int32_t(data.height[0]), 4, 8, false,
                                                 nullptr, false, true);
        textures->entry(ref.index).data = std::move(data);
        textures->entry(ref.index).colorSettings.fullResolutionOnly = fullResolutionOnly ? 1 : 0;
        textures->residencyChanged.store(1);
        return ref;
    }
    // A read-back of the device's look-ups as a scene copies it: `wanted` at `slot`, no other
    // slot of `count` wanted.
    ResourceRef lookUps(int32_t device, int32_t count, int32_t slot, int32_t wanted) {
        ResourceRef readback;
        devices[device]->readbackMemory.newBufferResource(readback, MemoryTier::Forever, uint64_t(count) * 4,
                                                          nullptr, softgpu::ResourceFlags::None,
                                                          softgpu::ResourceStates::CopyDest);
        EXPECT_TRUE(readback);
        std::vector<int32_t> v(size_t(count), kMipNotNeeded);
        v[size_t(slot)] = wanted;
        if (readback) fillBuffer(readback.getD3D12Resource(), v.data(), uint64_t(count) * 4);
        return readback;
    }
    uint32_t levelsOn(int32_t slot, int32_t device) {
        ResourceRef t = textures->getGpuTexture(slot, device);
        return t ? t.resource()->getDesc().mipLevels : 0;
    }
    std::unique_ptr<TsUtils::WinThreadManager> threads;
    std::unique_ptr<TextureManager> textures;
};

TEST_F(TextureGpu, MipChainsAndTheStreamedLevel) {
    struct Case {
        uint32_t w, h;
        int32_t mipCount, streamLastMip;
    };
    const Case cases[] = {
        {4096, 2048, 13, 6}, {300, 40, 9, 3}, {1, 1, 1, 0}, {2, 1, 2, 0}, {1024, 64, 11, 4}};
    for (const Case& c : cases) {
        TextureData d = image(c.w, c.h);
        EXPECT_TRUE(textures->buildMipMaps(d, 0, linear(), mips()));
        EXPECT_EQ(d.mipCount, c.mipCount) << c.w << "x" << c.h;
        EXPECT_EQ(d.streamLastMip, c.streamLastMip) << c.w << "x" << c.h;
        EXPECT_FALSE(d.gpuTextures[0]);  // the temporary GPU copy is gone
        if (c.mipCount > 1) {
            EXPECT_EQ(d.width[1], std::max(c.w / 2, 1u));
            EXPECT_EQ(d.rowPitch[1] % 256, 0u);
            ASSERT_TRUE(d.mipData.data());
            // A constant image stays constant down the chain.
            const int32_t last = d.mipCount - 1;
            uint32_t texel;
            std::memcpy(&texel, d.mipData.data() + d.mipOffset[last], 4);
            EXPECT_EQ(texel, 0x80402010u);
        } else {
            EXPECT_FALSE(d.mipData.data());
        }
    }
    TextureData wide = image(300, 40);
    textures->buildMipMaps(wide, 0, linear(), mips());
    EXPECT_EQ(wide.width[1], 150u);
    EXPECT_EQ(wide.width[2], 75u);
    EXPECT_EQ(wide.width[3], 37u);
    TextureData full = image(64, 64);
    TextureColorSettings fullOnly;
    fullOnly.fullResolutionOnly = 1;
    EXPECT_TRUE(textures->buildMipMaps(full, 0, fullOnly, mips()));
    EXPECT_EQ(full.mipCount, 1);
}

TEST_F(TextureGpu, EveryLoadedFormatGetsItsChain) {
    struct Case {
        uint32_t format, bytesPerTexel, channels, bits;
    };
    const Case cases[] = {{61, 1, 1, 8},  {49, 2, 2, 8},  {28, 4, 4, 8},  {54, 2, 1, 16}, {34, 4, 2, 16},
                          {10, 8, 4, 16}, {41, 4, 1, 32}, {16, 8, 2, 32}, {2, 16, 4, 32}};
    for (const Case& c : cases) {
        TextureData d(1);
        d.format = c.format;
        d.width[0] = 100;
        d.height[0] = 8;
        d.channels = c.channels;
        d.bitsPerChannel = c.bits;
        d.rowPitch[0] = (100 * c.bytesPerTexel + 255) / 256 * 256;
        d.pixels8.allocate(int32_t(d.rowPitch[0] * 8));
        ASSERT_TRUE(textures->buildMipMaps(d, 0, linear(), mips())) << c.format;
        EXPECT_EQ(d.mipCount, 7) << c.format;
        EXPECT_EQ(d.width[6], 1u) << c.format;
        EXPECT_EQ(d.streamLastMip, 1) << c.format;
        ASSERT_TRUE(d.mipData.data()) << c.format;
        EXPECT_EQ(d.rowPitch[1], (50 * c.bytesPerTexel + 255) / 256 * 256) << c.format;
    }
}

TEST_F(TextureGpu, AutoColourSpaceFollowsTheSrgbFlag) {
    // Black and white side by side average to mid grey in the pixels' own space, and to a
    // lighter grey when they are averaged as light.
    struct Case {
        int32_t colorSpace;
        uint32_t flags;
        int expected;
    };
    for (const Case& c :
         {Case{0, 3, 128}, Case{3, 3, 128}, Case{3, 3 | kTextureSrgb, 188}, Case{2, 3, 188}}) {
        TextureData d = image(2, 1, 0);
        std::memset(d.pixels8.data() + 4, 255, 4);
        d.flags = c.flags;
        TextureColorSettings settings;
        settings.colorSpace = c.colorSpace;
        ASSERT_TRUE(textures->buildMipMaps(d, 0, settings, mips()));
        EXPECT_NEAR(int(d.mipData.data()[0]), c.expected, 2) << c.colorSpace << " " << c.flags;
    }
}

TEST_F(TextureGpu, ThreeChannelFloatLevelsAreRepackedToTwelveBytes) {
    TextureData d(1);
    d.format = 6;
    d.width[0] = 32;
    d.height[0] = 8;
    d.channels = 3;
    d.bitsPerChannel = 32;
    d.flags = 2;
    d.rowPitch[0] = 512;  // 32 × 12 = 384 rounded up
    d.pixels32.allocate(512 / 4 * 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            for (int c = 0; c < 3; ++c) d.pixels32.data()[y * 128 + x * 3 + c] = 0.25f * float(c + 1);
    ASSERT_TRUE(textures->buildMipMaps(d, 0, linear(), mips()));
    ASSERT_EQ(d.mipCount, 6);
    uint64_t offset = 0;
    for (int32_t i = 1; i < d.mipCount; ++i) {
        EXPECT_EQ(d.rowPitch[i], (d.width[i] * 12 + 255) / 256 * 256) << i;
        EXPECT_EQ(d.mipOffset[i], offset) << i;
        offset += uint64_t(d.rowPitch[i]) * d.height[i];
    }
    EXPECT_EQ(uint64_t(d.mipData.count()), offset);
    const float* level1 = reinterpret_cast<const float*>(d.mipData.data());
    EXPECT_NEAR(level1[3], 0.25f, 1e-5f);  // texel 1 starts 12 bytes in
    EXPECT_NEAR(level1[5], 0.75f, 1e-5f);
}

TEST_F(TextureGpu, AFailedMipBuildKeepsLevelZeroOnly) {
    Device& d0 = *devices[0];
    d0.defaultMemory.checkBudget = true;
    softgpu::VideoMemoryInfo info;
    ASSERT_EQ(d0.adapter->queryVideoMemoryInfo(0, softgpu::MemorySegmentGroup::Local, info), softgpu::kOk);
    // Level 0 (64 KiB) fits, its 16 KiB output texture no longer does.
    d0.adapter->setBudget(softgpu::MemorySegmentGroup::Local, info.currentUsage + 65536 + 1024);
    TextureData d = image(128, 128);
    EXPECT_FALSE(textures->buildMipMaps(d, 0, linear(), mips()));
    EXPECT_EQ(d.mipCount, 1);
    EXPECT_EQ(d.streamLastMip, 0);
    EXPECT_FALSE(d.mipData.data());
    EXPECT_EQ(d.width[1], 0u);
    EXPECT_FALSE(d.gpuTextures[0]);
    EXPECT_TRUE(d.hasPixels());
    d0.adapter->setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
    // Such a texture is still uploaded, as level 0.
    TextureRef ref = slotWith(std::move(d));
    bool changed = true;
    EXPECT_TRUE(textures->uploadTexturesToGPU(true, false, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(textures->entry(ref.index).data.residentFirstMip, 0);
    releaseTextureRef(ref);
}

TEST_F(TextureGpu, ResidentRangesFollowStreamingAndFeedback) {
    TextureData d = image(1024, 64);
    ASSERT_TRUE(textures->buildMipMaps(d, 0, linear(), mips()));
    ASSERT_EQ(d.streamLastMip, 4);
    TextureRef ref = slotWith(std::move(d));
    const TextureData& data = textures->entry(ref.index).data;
    bool changed = true;
    // Mode off: level 0 alone.
    EXPECT_TRUE(textures->uploadTexturesToGPU(false, false, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(data.residentFirstMip, 0);
    EXPECT_EQ(data.residentLastMip, 0);
    EXPECT_EQ(levelsOn(ref.index, 0), 1u);
    EXPECT_TRUE(data.flags & kTextureResident);
    // Mode on: the streamed level to streamLastMip.
    EXPECT_TRUE(textures->uploadTexturesToGPU(true, false, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(data.residentFirstMip, 4);
    EXPECT_EQ(data.residentLastMip, 4);
    EXPECT_EQ(levelsOn(ref.index, 0), 1u);
    // Nothing changed: no work (and changed is left alone).
    changed = false;
    EXPECT_FALSE(textures->uploadTexturesToGPU(true, false, changed));
    EXPECT_FALSE(changed);

    struct Case {
        int32_t minMip, first, last;
    };
    // Each case a view of its own: a feedback of the view before would only raise the texture.
    uint64_t view = 0;
    for (const Case& c : {Case{2, 2, 4}, Case{7, 4, 4}, Case{-1, -1, -1}, Case{0, 0, 4}}) {
        const ResourceRef feedback = lookUps(0, ref.index + 1, ref.index, c.minMip);
        textures->setMinMipFeedback(7, ++view, &feedback, 1, ref.index + 1);
        textures->uploadTexturesToGPU(true, true, changed);
        EXPECT_EQ(data.residentFirstMip, c.first) << c.minMip;
        EXPECT_EQ(data.residentLastMip, c.last) << c.minMip;
        EXPECT_EQ(levelsOn(ref.index, 0), c.first < 0 ? 0u : uint32_t(c.last - c.first + 1)) << c.minMip;
    }
    // The texels of level 0 arrive on the GPU as they were.
    ResourceRef gpu = textures->getGpuTexture(ref.index, 0);
    uint32_t texel;
    std::memcpy(&texel, gpu.resource()->hostData() + gpu.resource()->layout(0).offset, 4);
    EXPECT_EQ(texel, 0x80402010u);
    // Without the consumer's table the texture falls back to its streamed range.
    textures->removeMinMipFeedback(7);
    EXPECT_EQ(textures->minMipTables.count(), 0u);
    textures->uploadTexturesToGPU(true, true, changed);
    EXPECT_EQ(data.residentFirstMip, 4);
    releaseTextureRef(ref);
}

// Asked for whole (by the look-ups while streaming; always without streaming, as a render job
// or dynamic textures off asks), a texture the device cannot hold whole is rendered from its
// streamed level, not left out, and comes whole once the memory is there.
TEST_F(TextureGpu, ATextureThatDoesNotFitWholeKeepsItsStreamedLevels) {
    const char* const kSmallCopy =
        "does not fit whole in the device's memory: it is rendered from its 64 x 64 level";
    for (const bool streaming : {true, false}) {
        SCOPED_TRACE(streaming ? "streaming" : "not streaming");
        TextureData d = image(1024, 1024);
        ASSERT_TRUE(textures->buildMipMaps(d, 0, linear(), mips()));
        ASSERT_EQ(d.streamLastMip, 4);
        TextureRef ref = slotWith(std::move(d));
        const TextureData& data = textures->entry(ref.index).data;
        Device& d0 = *devices[0];
        if (streaming) {
            const ResourceRef feedback = lookUps(0, ref.index + 1, ref.index, 0);
            textures->setMinMipFeedback(3, 1, &feedback, 1, ref.index + 1);
        }
        const int warned = log.count(kSmallCopy), leftOut = log.count("left out of the render");
        // Room for the 64 x 64 level and its mips, not for the 4 MiB of level 0.
        d0.defaultMemory.checkBudget = true;
        d0.adapter->setBudget(softgpu::MemorySegmentGroup::Local,
                              d0.adapter->usage(softgpu::MemorySegmentGroup::Local) + 65536 + 1024);
        bool changed;
        EXPECT_TRUE(textures->uploadTexturesToGPU(streaming, false, changed));
        EXPECT_EQ(data.residentFirstMip, 4);
        EXPECT_EQ(data.residentLastMip, 4);
        EXPECT_TRUE(textures->getGpuTexture(ref.index, 0));
        EXPECT_EQ(log.count(kSmallCopy), warned + 1);
        EXPECT_EQ(log.count("left out of the render"), leftOut);
        EXPECT_EQ(textures->refusedTextureCount(), 0);
        d0.adapter->setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
        EXPECT_TRUE(textures->uploadTexturesToGPU(streaming, true, changed));
        EXPECT_EQ(data.residentFirstMip, 0);
        EXPECT_EQ(data.residentLastMip, streaming ? 4 : 0);
        textures->removeMinMipFeedback(3);
        releaseTextureRef(ref);
    }
}

// A texture refused whole keeps its streamed levels and is not asked for whole again by the
// passes that follow (each would try the allocation and log its failure, as every frame of a
// moving camera forces a pass), until something could let it fit: a larger budget, memory
// another texture gave back, or new pixels of its own.
TEST_F(TextureGpu, ATextureRefusedWholeIsAskedForAgainOnlyWhenItCouldFit) {
    enum class Change { kBudget, kMemoryFreed, kPixels };
    struct Case {
        const char* what;
        Change change;
        int32_t firstAfter;  // the resident first level after the next pass
        int refusalsAfter;   // allocations refused in that pass
    };
    const Case cases[] = {{"a larger budget", Change::kBudget, 0, 0},
                          {"another texture freed", Change::kMemoryFreed, 0, 0},
                          {"new pixels", Change::kPixels, 4, 1}};
    const char* const kRefused = "Failed to allocate";
    Device& d0 = *devices[0];
    const softgpu::MemorySegmentGroup local = softgpu::MemorySegmentGroup::Local;
    const auto wide = [&] {
        TextureData d = image(1024, 1024);
        EXPECT_TRUE(textures->buildMipMaps(d, 0, linear(), mips()));
        return d;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool changed;
        TextureRef other = slotWith(image(2048, 2048), true);
        ASSERT_TRUE(textures->uploadTexturesToGPU(true, false, changed));
        TextureRef ref = slotWith(wide());
        TextureData newPixels = wide();  // built while the device has room for the build
        const TextureData& data = textures->entry(ref.index).data;
        const ResourceRef feedback = lookUps(0, ref.index + 1, ref.index, 0);
        textures->setMinMipFeedback(3, 1, &feedback, 1, ref.index + 1);
        // Room for the 64 x 64 level and its mips, not for the 4 MiB of level 0.
        d0.defaultMemory.checkBudget = true;
        d0.adapter->setBudget(local, d0.adapter->usage(local) + 65536 + 1024);
        ASSERT_TRUE(textures->uploadTexturesToGPU(true, false, changed));
        ASSERT_EQ(data.residentFirstMip, 4);
        const int refused = log.count(kRefused);
        EXPECT_GE(refused, 1);
        for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(textures->uploadTexturesToGPU(true, true, changed));
        EXPECT_EQ(log.count(kRefused), refused);
        EXPECT_EQ(data.residentFirstMip, 4);
        switch (c.change) {
            case Change::kBudget:
                d0.adapter->setBudget(local, 8ull << 30);
                break;
            case Change::kMemoryFreed:
                releaseTextureRef(other);
                break;
            case Change::kPixels:
                textures->entry(ref.index).data = std::move(newPixels);
                textures->residencyChanged.store(1);
                break;
        }
        EXPECT_TRUE(textures->uploadTexturesToGPU(true, true, changed));
        EXPECT_EQ(data.residentFirstMip, c.firstAfter);
        EXPECT_EQ(log.count(kRefused), refused + c.refusalsAfter);
        d0.adapter->setBudget(local, 8ull << 30);
        textures->removeMinMipFeedback(3);
        releaseTextureRef(ref);
        if (c.change != Change::kMemoryFreed) releaseTextureRef(other);
    }
}

// Neither a mip build nor an upload leaves device memory behind: the build's level 0 and output
// texture are gone once it returns, and a resident texture's copies go with its last reference,
// whatever the command lists that filled them recorded.
TEST_F(TextureGpu, BuildsAndUploadsLeaveNoDeviceMemoryBehind) {
    Device& d0 = *devices[0];
    const auto usage = [&] { return d0.adapter->usage(softgpu::MemorySegmentGroup::Local); };
    const uint64_t before = usage();
    for (int i = 0; i < 3; ++i) {
        TextureData d = image(1024, 1024);
        ASSERT_TRUE(textures->buildMipMaps(d, 0, linear(), mips()));
        ASSERT_EQ(d.mipCount, 11);
        EXPECT_EQ(usage(), before) << "after build " << i;
        TextureRef ref = slotWith(std::move(d));
        bool changed;
        // Streaming off uploads level 0 whole, streaming on the streamed levels.
        ASSERT_TRUE(textures->uploadTexturesToGPU(i != 1, false, changed));
        ASSERT_TRUE(textures->getGpuTexture(ref.index, 0));
        EXPECT_GE(usage(), before + (i != 1 ? 65536 : 4194304)) << "while resident " << i;
        releaseTextureRef(ref);
        EXPECT_EQ(usage(), before) << "after the last reference " << i;
    }
}

TEST_F(TextureGpu, OnlyTheDevicesRefusalCountsAsATextureThatDoesNotFit) {
    // Damaged data (a level shorter than its rows) fails the upload, but no memory was refused.
    TextureData damaged = image(64, 64);
    damaged.rowPitch[0] *= 2;
    TextureRef broken = slotWith(std::move(damaged));
    bool changed;
    textures->uploadTexturesToGPU(true, false, changed);
    EXPECT_FALSE(textures->getGpuTexture(broken.index, 0));
    EXPECT_EQ(log.count("does not fit in the device's memory"), 0);
    EXPECT_EQ(textures->refusedTextureCount(), 0);
    releaseTextureRef(broken);

    // A texture the device refuses is counted until it is uploaded, by whichever path.
    Device& d0 = *devices[0];
    d0.defaultMemory.checkBudget = true;
    d0.adapter->setBudget(softgpu::MemorySegmentGroup::Local,
                          d0.adapter->usage(softgpu::MemorySegmentGroup::Local));
    TextureRef ref = slotWith(image(256, 256));
    textures->uploadTexturesToGPU(true, true, changed);
    EXPECT_EQ(log.count("does not fit in the device's memory"), 1);
    EXPECT_EQ(textures->refusedTextureCount(), 1);
    d0.adapter->setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
    ASSERT_TRUE(textures->uploadTexture(0, textures->entry(ref.index).data, 0, false, true));
    EXPECT_EQ(textures->refusedTextureCount(), 0);
    releaseTextureRef(ref);
}

class TwoDeviceTextures : public TextureGpu {
protected:
    int deviceCount() const override { return 2; }
};

// The feedback round as a scene hands it: the read-backs of both devices at once. A table
// that changes makes the next pass run unforced and raise the resident range, and that pass
// asks the image to start again, as does the one that lowers it once the view moved; the
// same feedback again changes no table and runs no pass, nor does a later first sample of the
// same view that missed the texture.
TEST_F(TwoDeviceTextures, FedBackLookUpsRaiseTheResidentRangeInTheNextPass) {
    TextureData d = image(1024, 64);
    ASSERT_TRUE(textures->buildMipMaps(d, 0, linear(), mips()));
    TextureRef ref = slotWith(std::move(d));
    const TextureData& data = textures->entry(ref.index).data;
    bool changed = false;
    ASSERT_TRUE(textures->uploadTexturesToGPU(true, false, changed));
    ASSERT_EQ(data.residentFirstMip, 4);
    const int32_t count = ref.index + 1;
    // Device 0's look-ups did not read the texture, device 1's did.
    const auto feed = [&](uint64_t view, int32_t first, int32_t second) {
        const ResourceRef readbacks[2] = {lookUps(0, count, ref.index, first),
                                          lookUps(1, count, ref.index, second)};
        textures->setMinMipFeedback(9, view, readbacks, 2, count);
    };
    feed(1, kMipNotNeeded, 0);
    EXPECT_EQ(textures->residencyChanged.load(), 1);
    changed = false;
    EXPECT_TRUE(textures->uploadTexturesToGPU(true, false, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(data.residentFirstMip, 0);
    EXPECT_EQ(data.residentLastMip, 4);
    EXPECT_EQ(levelsOn(ref.index, 1), 5u);
    for (const int32_t second : {0, int32_t(kMipNotNeeded)}) {
        feed(1, kMipNotNeeded, second);
        EXPECT_EQ(textures->residencyChanged.load(), 0) << second;
        changed = false;
        EXPECT_FALSE(textures->uploadTexturesToGPU(true, false, changed)) << second;
        EXPECT_FALSE(changed) << second;
        EXPECT_EQ(data.residentFirstMip, 0) << second;
    }
    // Another view, out of every device's sight: back to the streamed level.
    feed(2, kMipNotNeeded, kMipNotNeeded);
    EXPECT_TRUE(textures->uploadTexturesToGPU(true, false, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(data.residentFirstMip, 4);
    textures->removeMinMipFeedback(9);
    releaseTextureRef(ref);
}

TEST_F(TwoDeviceTextures, PinsDecideResidencyOnEveryDevice) {
    TextureRef small = slotWith(image(40, 40));
    TextureRef other = slotWith(image(64, 32), true);
    bool changed = false;
    ASSERT_TRUE(textures->uploadTexturesToGPU(true, false, changed));
    for (int32_t device = 0; device < 2; ++device) {
        EXPECT_EQ(levelsOn(small.index, device), 1u);
        EXPECT_EQ(levelsOn(other.index, device), 1u);
    }
    EXPECT_EQ(log.count("newly used texture(s) to GPU memory in "), 1);
    EXPECT_EQ(log.count("Freed 0.00 bytes of unused textures and uploaded "), 1);
    // The last pin goes while an unpinned reference stays: the next pass frees the copies.
    TextureRef keep = small;
    keep.pinned = 0;
    textures->addRef(keep);
    textures->releaseTexture(small.index, true);
    EXPECT_EQ(textures->residencyChanged.load(), 1);
    log.clear();
    EXPECT_TRUE(textures->uploadTexturesToGPU(true, false, changed));
    EXPECT_FALSE(textures->getGpuTexture(small.index, 0));
    EXPECT_FALSE(textures->getGpuTexture(small.index, 1));
    EXPECT_EQ(textures->entry(small.index).data.residentFirstMip, -1);
    EXPECT_EQ(log.count("newly used"), 0);  // an eviction alone runs no upload job and logs nothing
    releaseTextureRef(keep);
    // The last reference frees everything at once.
    releaseTextureRef(other);
    EXPECT_FALSE(textures->hasTexture(other.index));
    EXPECT_FALSE(textures->getGpuTexture(other.index, 0));
}

TEST_F(TwoDeviceTextures, FailedUploadsAreCountedAndTriedAgain) {
    TextureRef ref = slotWith(image(256, 256));
    devices[1]->defaultMemory.checkBudget = true;
    softgpu::Adapter& second = *slots[1].adapter;
    second.setBudget(softgpu::MemorySegmentGroup::Local, second.usage(softgpu::MemorySegmentGroup::Local));
    bool changed;
    EXPECT_TRUE(textures->uploadTexturesToGPU(true, false, changed));
    EXPECT_EQ(log.count("Failed to allocate GPU memory for 1 textures !"), 1);
    EXPECT_FALSE(textures->getGpuTexture(ref.index, 0));
    EXPECT_EQ(textures->entry(ref.index).data.residentFirstMip, -1);
    second.setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
    EXPECT_TRUE(textures->uploadTexturesToGPU(true, true, changed));
    EXPECT_TRUE(textures->getGpuTexture(ref.index, 1));
    releaseTextureRef(ref);
}

TEST_F(TwoDeviceTextures, GpuFilledTexturesOnEveryDevice) {
    TsUtils::Table<ResourceRef> table{-1};
    const uint64_t before = textures->changeCounter.load();
    TextureRef map = textures->createTexture(32, 32, 4, 32, true, &table, true, false);
    ASSERT_GE(map.index, 0);
    EXPECT_EQ(textures->changeCounter.load(), before + 1);  // the new slot only
    ASSERT_EQ(table.count(), 2);
    EXPECT_TRUE(textures->entry(map.index).data.flags & kTextureResident);
    EXPECT_EQ(table[1].resource()->getDesc().flags, softgpu::ResourceFlags::AllowUnorderedAccess);
    releaseTextureRef(map);
    table.freeMem();

    devices[1]->defaultMemory.checkBudget = true;
    softgpu::Adapter& second = *slots[1].adapter;
    second.setBudget(softgpu::MemorySegmentGroup::Local, second.usage(softgpu::MemorySegmentGroup::Local));
    TextureRef failed = textures->createTexture(32, 32, 4, 32, true, &table, false, false);
    EXPECT_EQ(failed.index, -1);
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(log.count("ERROR: Failed to allocate memory for texture #0 on device #1"), 1);
    EXPECT_EQ(textures->liveCount, 0);
    second.setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
}

TEST_F(TwoDeviceTextures, SetTexturePixelsChecksThePitch) {
    TextureRef sky = textures->createTexture(16, 2, 4, 32, false, nullptr, false, true);
    TsUtils::SharedArray<float> texels;
    texels.allocate(64 * 2);
    for (int i = 0; i < 128; ++i) texels.data()[i] = float(i);
    TextureRef given = sky;
    textures->addRef(given);
    textures->setTexturePixels(given, texels, 100);
    EXPECT_FALSE(textures->entry(sky.index).data.hasPixels());
    bool changed;
    textures->uploadTexturesToGPU(true, false, changed);
    given = sky;
    textures->addRef(given);
    textures->setTexturePixels(given, texels, 256);
    EXPECT_EQ(textures->entry(sky.index).data.pixels32.data(), texels.data());
    EXPECT_EQ(textures->entry(sky.index).refCount.load(), 1);  // the given reference was consumed
    EXPECT_TRUE(textures->uploadTexturesToGPU(true, false, changed));
    for (int32_t device = 0; device < 2; ++device) {
        ResourceRef gpu = textures->getGpuTexture(sky.index, device);
        ASSERT_TRUE(gpu);
        const softgpu::Resource& r = *gpu.resource();
        float value;
        std::memcpy(&value, r.hostData() + r.layout(0).offset + r.layout(0).rowPitch + 4, 4);
        EXPECT_EQ(value, 65.0f);
    }
    releaseTextureRef(sky);
}

TEST_F(TwoDeviceTextures, TheInformationBufferHasARecordPerSlot) {
    std::vector<TextureRef> refs;
    for (int i = 0; i < 10; ++i)
        refs.push_back(textures->createTexture(8 + i, 4, 1, 8, false, nullptr, false, true));
    ASSERT_TRUE(textures->updateTextureInfoBuffer());
    ASSERT_EQ(textures->highestSlot, 9);
    for (int32_t device = 0; device < 2; ++device) {
        EXPECT_EQ(textures->devices[device].infoGpu.size(), 200u);
        EXPECT_EQ(textures->devices[device].infoUpload.resource()->name(),
                  "TextureManager::HLSLTextureInfo::CPU");
    }
    const softgpu::Resource* first = textures->devices[0].infoGpu.resource();
    EXPECT_TRUE(textures->updateTextureInfoBuffer());
    EXPECT_EQ(textures->devices[0].infoGpu.resource(), first);  // nothing changed, nothing rebuilt
    EXPECT_TRUE(textures->entry(3).published);
    devices[0]->directWrapper->waitForFence(devices[0]->directWrapper->execute());
    std::vector<uint8_t> bytes = readGPU(0, textures->devices[0].infoGpu);
    HLSLTextureInfo record;
    std::memcpy(&record, bytes.data() + 20 * 3, 20);
    EXPECT_EQ(record.width, 11u);
    EXPECT_EQ(record.height, 4u);
    EXPECT_EQ(record.minSide, 4u);
    EXPECT_EQ(record.residentFirstMip, -1);
    for (TextureRef& r : refs) releaseTextureRef(r);
    ASSERT_TRUE(textures->updateTextureInfoBuffer());  // freed published slots moved the counter
    EXPECT_EQ(textures->devices[1].infoGpu.size(), 200u);
    MemoryUsage usage;
    textures->getGpuMemoryUsage(usage);
    EXPECT_GT(usage.dedicated, 0);
}

// ---- Real load threads

class TextureThreads : public TextureGpu {
protected:
    void SetUp() override {
        threads = std::make_unique<TsUtils::WinThreadManager>(nullptr);
        TextureGpu::SetUp();
    }
};

TEST_F(TextureThreads, PluginTexturesLoadOnTheLoadThreadsAndReachTheGpu) {
    ASSERT_NE(textures->loadContexts->wrappers[0], textures->commandContexts->wrappers[0]);
    std::vector<std::unique_ptr<RawBitmap>> plugins;
    std::vector<TextureRef> refs;
    for (int i = 0; i < 12; ++i) {
        const int w = 96 + i, h = 80;
        plugins.push_back(std::make_unique<RawBitmap>(("bitmap" + std::to_string(i)).c_str(), 0, w, h,
                                                      std::vector<uint8_t>(size_t(w) * h * 4, uint8_t(i))));
        refs.push_back(textures->requestTextureFromPlugin(plugins.back().get(), {}, linear()));
    }
    // Residency passes run while the load threads build mips: each side records into its
    // own command contexts.
    bool changed;
    for (int pass = 0; pass < 20; ++pass) {
        textures->uploadTexturesToGPU(true, true, changed);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    textures->waitForPluginTextures();
    textures->waitForTextures(true, nullptr, nullptr);
    EXPECT_EQ(log.count("Loaded 12 8-bit textures, 0 16-bit textures and 0 32-bit textures !"), 1);
    textures->uploadTexturesToGPU(true, true, changed);
    for (size_t i = 0; i < refs.size(); ++i) {
        const TextureData& d = textures->entry(refs[i].index).data;
        EXPECT_EQ(d.mipCount, 7) << i;
        EXPECT_EQ(d.streamLastMip, 1) << i;
        EXPECT_EQ(d.residentFirstMip, 1) << i;
        EXPECT_TRUE(textures->getGpuTexture(refs[i].index, 0)) << i;
        EXPECT_GT(d.loadTime, 0) << i;
    }
    for (TextureRef& r : refs) releaseTextureRef(r);
    EXPECT_EQ(textures->liveCount, 0);
}

TEST_F(TextureThreads, AClearWhileLoadsRunDiscardsTheirResults) {
    std::vector<std::unique_ptr<RawBitmap>> plugins;
    for (int i = 0; i < 6; ++i) {
        plugins.push_back(std::make_unique<RawBitmap>(("b" + std::to_string(i)).c_str(), 7, 512, 512,
                                                      std::vector<uint8_t>(512 * 512, 7)));
        TextureRef r = textures->requestTextureFromPlugin(plugins.back().get(), {}, linear());
        releaseTextureRef(r);
    }
    textures->clear();
    EXPECT_EQ(textures->liveCount, 0);
    textures->waitForTextures(false, nullptr, nullptr);
    TextureRef next = textures->requestTexture("after.png", nullptr, linear());
    EXPECT_EQ(next.index, 0);
    textures->waitForTextures(false, nullptr, nullptr);
    EXPECT_FALSE(textures->entry(0).data.hasPixels());
    releaseTextureRef(next);
}

TEST_F(TextureThreads, RequestsAndReleasesFromManyThreads) {
    RawBitmap plugin("shared", 7, 8, 8, std::vector<uint8_t>(64, 3));
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                TextureRef a = textures->requestTexture(("t" + std::to_string(i % 7) + ".png").c_str(),
                                                        nullptr, linear());
                TextureRef b =
                    textures->requestTextureFromPlugin(&plugin, {uint32_t(t), 1, nullptr}, linear());
                releaseTextureRef(a);
                releaseTextureRef(b);
            }
        });
    for (std::thread& w : workers) w.join();
    textures->waitForPluginTextures();
    textures->waitForTextures(false, nullptr, nullptr);
    EXPECT_EQ(textures->liveCount, 0);
    EXPECT_EQ(textures->nameIndex.count(), 0u);
    EXPECT_EQ(textures->keyIndex.count(), 0u);
}

}  // namespace
