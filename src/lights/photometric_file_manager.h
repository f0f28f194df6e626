// PhotometricFileManager: each IES file of the scenes read once, with what the lights need of
// it (opening shape and size, powers, maximum intensity) and a texture into which its
// intensity distribution is baked, shared between the lights that use the same file through
// counted ids. The hub makes one beside its texture manager; the scenes reach it through their
// SceneHub.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/materials/material_seams.h"
#include "src/scene/ref_counted_id.h"

namespace TsUtils {
class IESProfile;
class ThreadManager;
}  // namespace TsUtils

namespace nebx {

class PathResolver;
class TextureManager;

// The values a light takes from its IES file; all zero for a file that could not be read.
struct PhotometricFileInfo {
    int32_t shape = 0;                                      // the opening's shape code
    float width = 0, length = 0, height = 0, diameter = 0;  // metres
    float prescribedPower = 0;  // lumens: the file's flux, or the integrated power without one
    float integratedPower = 0;  // lumens
    float maxIntensity = 0;     // candela
};
static_assert(sizeof(PhotometricFileInfo) == 32, "eight 4-byte values");

struct PhotometricFileEntry {
    TsUtils::CharString name;  // the resolved path
    PhotometricFileInfo info;
    bool oneDimensional = false;  // a 1024 x 1 texture: axially symmetric type C data
    TextureRef texture;           // pinned; index -1 without one
    int32_t refCount = 0;
    bool failed = false;  // kept so that the failure is shared like a success

    // Back to the initial state; the texture and name are released.
    void reset();
};

// The baked textures: one 32-bit float channel, 256 x 256 (rows around the light's Z from +X
// toward +Y, columns from the nadir to the zenith) or one row of 1024.
constexpr int32_t kIESTextureSize = 256;
constexpr int32_t kIESTextureRowSize = 1024;

using PhotometricFileID = RefCountedID;

class PhotometricFileManager final : public RefCountedIDOwner {
public:
    PhotometricFileManager(TsUtils::ThreadManager* threadManager, TextureManager* textures);
    ~PhotometricFileManager();
    PhotometricFileManager(const PhotometricFileManager&) = delete;
    PhotometricFileManager& operator=(const PhotometricFileManager&) = delete;

    // The id of the file's entry (the resolver places a relative path; null keeps it). A file
    // that cannot be read gives an id of a failed entry and one error line in the log; asking
    // again answers that entry without reading the file again. Never an id without an index.
    PhotometricFileID loadIESFile(const char* path, const PathResolver* resolver);
    // Drops one reference; the last frees the entry (its texture with it) for the next file.
    void releaseIESFile(int32_t index);

    bool isLoaded(const PhotometricFileID& id) const;
    // The entry's values, or the all-zero block of the default entry for an index outside the
    // table. Entries never move, so the block stays valid for the manager's lifetime.
    const PhotometricFileInfo* getFileInfo(const PhotometricFileID& id) const;
    // The entry at index, or the default entry for an index outside the table.
    const PhotometricFileEntry& getEntry(int32_t index) const;
    // Grows the table to at least n entries in the initial state.
    void ensureEntries(int32_t n);

    int32_t liveCount() const { return m_liveCount; }
    int32_t highestIndex() const { return m_highestIndex; }

    // ---- RefCountedIDOwner
    void addIDReference(int32_t index) override;
    void releaseIDReference(int32_t index) override { releaseIESFile(index); }

    TsUtils::ThreadManager* const threadManager;
    TextureManager* const textures;

private:
    int32_t takeIndex();
    void fillEntry(PhotometricFileEntry& entry, TsUtils::IESProfile& profile);
    void bake(PhotometricFileEntry& entry, const TsUtils::IESProfile& profile);

    PhotometricFileEntry m_default;
    TsUtils::Table<int32_t> m_freeIndices{-1};
    int32_t m_liveCount = 0;
    int32_t m_nextIndex = 0;
    int32_t m_highestIndex = -1;
    TsUtils::StringHashMap<int32_t> m_names{10, 0.8f, 0.25f};
    TsUtils::Table<PhotometricFileEntry*> m_entries{-1};
};

}  // namespace nebx
