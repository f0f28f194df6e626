// What the buffer tests share: a tiled file of our own making and a residency manager that
// loads on first acquire and counts every registration.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/residency_manager.h"

namespace TsUtils {

// Square tiles; every texel of level k reads (k + 1) / 10 in all channels.
class FakeTiledFile : public TiledTextureFile {
public:
    FakeTiledFile(std::vector<std::pair<int32_t, int32_t>> sizes, int32_t tile, int* deleted = nullptr)
        : levelSizes(std::move(sizes)), tileSize(tile), deletedCount(deleted) {}
    ~FakeTiledFile() override {
        if (deletedCount) ++*deletedCount;
    }

    void getTileSize(int32_t* w, int32_t* h) override { *w = *h = tileSize; }
    bool getLevelSize(int32_t level, int32_t* w, int32_t* h) override {
        if (level < 0 || level >= int32_t(levelSizes.size())) return false;
        *w = levelSizes[size_t(level)].first;
        *h = levelSizes[size_t(level)].second;
        return true;
    }
    void setLevelSize(int32_t, int32_t, int32_t) override {}
    ErrorCode loadTile(int32_t tx, int32_t ty, int32_t level, ImgBuffer* sink) override {
        const float v = float(level + 1) / 10.0f;
        for (int32_t y = 0; y < tileSize; ++y)
            for (int32_t x = 0; x < tileSize; ++x)
                sink->setPixel(tx * tileSize + x, ty * tileSize + y, {v, v, v, v});
        return ErrorCode();
    }
    const char* getFileName() override { return name.empty() ? nullptr : name.c_str(); }
    ProgressCallback* getLogger() override { return nullptr; }
    void setFileName(const char* n) override { name = n ? n : ""; }
    ErrorCode readHeader() override {
        ++headerReads;
        return ErrorCode();
    }
    void closeFile() override { ++closes; }
    int32_t getLevelCount() override { return int32_t(levelSizes.size()); }
    void getValueRange(AColor* lo, AColor* hi) override {
        *lo = {0.25f, 0.25f, 0.25f, 0.25f};
        *hi = {0.75f, 0.75f, 0.75f, 0.75f};
    }

    std::vector<std::pair<int32_t, int32_t>> levelSizes;
    int32_t tileSize;
    std::string name;
    int headerReads = 0;
    int closes = 0;
    int* deletedCount;
};

// A tiled file whose texel (x, y) of level k is texel(x, y, k): levels of the given sizes
// in square tiles; positions past a level's edge inside its last tiles read as zero.
class PatternTiledFile : public FakeTiledFile {
public:
    using Texel = std::function<AColor(int32_t x, int32_t y, int32_t level)>;
    PatternTiledFile(std::vector<std::pair<int32_t, int32_t>> sizes, int32_t tile, Texel f)
        : FakeTiledFile(std::move(sizes), tile), texel(std::move(f)) {}
    ErrorCode loadTile(int32_t tx, int32_t ty, int32_t level, ImgBuffer* sink) override {
        ++tileReads;
        const auto [w, h] = levelSizes[size_t(level)];
        for (int32_t y = ty * tileSize; y < (ty + 1) * tileSize && y < h; ++y)
            for (int32_t x = tx * tileSize; x < (tx + 1) * tileSize && x < w; ++x)
                sink->setPixel(x, y, texel(x, y, level));
        return ErrorCode();
    }
    Texel texel;
    int tileReads = 0;
};

// Loads a resource on its first acquire and keeps it; records what it was told.
class CountingResidencyManager : public ResidencyManager {
public:
    void registerResource(int32_t, Resource* r, void* owner) override {
        ++registered[r];
        owners[r] = owner;
        r->setResidency(&records[r]);
    }
    void unregisterResource(int32_t, Resource* r) override {
        ++unregistered[r];
        if (!registered.count(r)) ++unknownUnregisters;
        r->setResidency(nullptr);
        records.erase(r);
        loaded.erase(r);
    }
    void acquireResource(int32_t thread, Resource* r) override {
        ++acquires;
        threadsSeen.insert(thread);
        events.push_back({'a', r});
        ResidencyRecord& rec = records[r];
        if (!loaded.count(r)) {
            r->loadResource(this, thread, owners[r]);
            loaded.insert(r);
            rec.state = keepAcquiring ? 0 : 501;
        }
    }
    void releaseResource(int32_t thread, Resource* r, int32_t) override {
        ++releases;
        threadsSeen.insert(thread);
        events.push_back({'r', r});
    }
    void beginThreadAccess(int32_t) override {
        ++begins;
        events.push_back({'b', nullptr});
    }
    void endThreadAccess(int32_t) override {
        ++ends;
        events.push_back({'e', nullptr});
    }
    // Acquires minus releases of the resource.
    int held(Resource* r) const {
        int n = 0;
        for (const auto& [op, what] : events) n += what == r ? (op == 'a' ? 1 : op == 'r' ? -1 : 0) : 0;
        return n;
    }
    int acquiresOf(Resource* r) const {
        int n = 0;
        for (const auto& [op, what] : events) n += what == r && op == 'a';
        return n;
    }
    void clearLog() {
        events.clear();
        threadsSeen.clear();
        acquires = releases = begins = ends = 0;
    }

    std::map<Resource*, int> registered, unregistered;
    std::map<Resource*, void*> owners;
    std::map<Resource*, ResidencyRecord> records;
    std::set<int32_t> threadsSeen;
    std::set<Resource*> loaded;
    std::vector<std::pair<char, Resource*>> events;  // a(cquire), r(elease), b(egin), e(nd)
    int unknownUnregisters = 0, acquires = 0, releases = 0, begins = 0, ends = 0;
    bool keepAcquiring = false;
};

}  // namespace TsUtils
