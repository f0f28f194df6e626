/*
 * Loads each IES file once per resolved path, keeps its dimensions and powers, bakes its
 * intensities into a float texture and hands out counted ids. loadIESFile looks the path up by
 * name; on a miss it loads the profile, takes an index and lets fillEntry store the values and
 * start the bake. releaseIESFile undoes this at the last reference and puts the index up for
 * reuse. A file that fails to load gets an entry too, so asking again while it is held returns
 * that entry without reading the file again.
 */
#include "src/lights/photometric_file_manager.h"

#include <algorithm>
#include <cmath>

#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/shared_array.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "sdkutils/texbuf/ies_profile.h"
#include "src/scene_types/path_resolver.h"
#include "src/textures/texture_manager.h"

namespace nebx {

namespace {

constexpr float kPhotometricPi = 3.14159265358979323846f;
constexpr float kFeetToMetres = 0.3048f;
const char* const kLoadLabel = "Loading IES file";

// One texel of the bake: the smooth intensity toward column i of row a.
float bakedTexel(const TsUtils::IESProfile& profile, float phi, int32_t column, int32_t width) {
    // Samples at texel centres, so neither pole is hit exactly. Column 0 looks almost along -z,
    // the middle of the row is horizontal and the last column looks almost along +z.
    const float theta = (float(column) + 0.5f) / float(width) * kPhotometricPi;
    const float s = std::sin(theta);
    const float direction[3] = {s * std::cos(phi), s * std::sin(phi), -std::cos(theta)};
    return profile.getIntensity(direction, TsUtils::kIESSmooth);
}

// The rows of the two-dimensional bake, one per index; rows are disjoint.
class MultiThreadedForIESBake final : public TsUtils::MultiThreadedFor {
public:
    MultiThreadedForIESBake(const TsUtils::IESProfile& profile, float* texels)
        : m_profile(profile), m_texels(texels) {}
    void processIndex(int row, int*, int, int) override {
        // The rows divide a full turn around the z axis, again sampled at their centres.
        const float phi = (float(row) + 0.5f) / float(kIESTextureSize) * 2 * kPhotometricPi;
        float* out = m_texels + int64_t(row) * kIESTextureSize;
        for (int32_t i = 0; i < kIESTextureSize; ++i) out[i] = bakedTexel(m_profile, phi, i, kIESTextureSize);
    }

private:
    // The job owns neither the profile nor the texels; both must outlive the run.
    const TsUtils::IESProfile& m_profile;
    float* m_texels;
};

}  // namespace

// Gives back the texture reference and makes the entry ready for another file. The name is lost
// here, so whoever needs it for a lookup must use it first.
void PhotometricFileEntry::reset() {
    name = TsUtils::CharString();
    info = PhotometricFileInfo();
    oneDimensional = false;
    releaseTextureRef(texture);
    refCount = 0;
    failed = false;
}

PhotometricFileManager::PhotometricFileManager(TsUtils::ThreadManager* threadManager_,
                                               TextureManager* textures_)
    : threadManager(threadManager_), textures(textures_) {}

PhotometricFileManager::~PhotometricFileManager() {
    // Entries are deleted only here, whatever their count; a release just empties them.
    for (PhotometricFileEntry* e : m_entries) {
        e->reset();
        delete e;
    }
    m_entries.freeMem();
    m_freeIndices.freeMem();
}

PhotometricFileID PhotometricFileManager::loadIESFile(const char* path, const PathResolver* resolver) {
    const TsUtils::CharString resolved =
        resolver ? resolver->resolvePath(path ? path : "") : TsUtils::CharString(path);
    // The resolved path is the key, so different spellings that resolve to the same path share an
    // entry. A result equal to the capacity means not found.
    const uint32_t slot = m_names.find(resolved.c_str());
    if (slot != m_names.capacity()) {
        const int32_t index = m_names.valueAt(slot);
        ++m_entries[index]->refCount;
        return PhotometricFileID(this, index, 1);
    }

    TsUtils::HighResTimer timer;
    TsUtils::IESProfile profile;
    profile.threadManager = threadManager;
    // A null path is passed on as null, not as the text the resolver made of it.
    const TsUtils::ErrorCode error = profile.load(path ? resolved.c_str() : nullptr);
    if (error) logError("Error loading IES file '%s' : %s", resolved.c_str(), error.toString().c_str());

    const int32_t index = takeIndex();
    ensureEntries(index + 1);
    m_names.insert(resolved.c_str(), index);
    // The array holds pointers, so the entry itself stays in place when the array grows later.
    PhotometricFileEntry& entry = *m_entries[index];
    entry.name = resolved;
    entry.failed = bool(error);
    if (!error) fillEntry(entry, profile);
    entry.refCount = 1;
    profile.clear();
    logDev("%s took %d milliseconds to execute.", kLoadLabel, int(timer.elapsed(1)));
    return PhotometricFileID(this, index, 1);
}

// Prefers the index freed last: after index 1 is released, the next new file gets 1 again. Only
// with no free index is a new one counted up, and that is higher than those given out before, so
// it becomes the highest without a comparison.
int32_t PhotometricFileManager::takeIndex() {
    ++m_liveCount;
    int32_t index;
    if (m_freeIndices.count() > 0) {
        index = m_freeIndices[m_freeIndices.count() - 1];
        m_freeIndices.setCount(m_freeIndices.count() - 1);
        m_highestIndex = std::max(m_highestIndex, index);
    } else {
        index = m_nextIndex++;
        m_highestIndex = index;
    }
    return index;
}

void PhotometricFileManager::fillEntry(PhotometricFileEntry& entry, TsUtils::IESProfile& profile) {
    PhotometricFileInfo& info = entry.info;
    info = PhotometricFileInfo();
    info.shape = profile.shapeCode();
    float w = profile.width, l = profile.length, h = profile.height;
    // Sizes are kept in metres: an opening 2 feet wide is stored as 0.6096.
    if (profile.flags & TsUtils::kIESFeet) {
        w *= kFeetToMetres;
        l *= kFeetToMetres;
        h *= kFeetToMetres;
    }
    // Round openings keep their size as a diameter.
    switch (info.shape) {
        // Signs are dropped, so a width of -0.5 gives a diameter of 0.5. Fields that a shape does
        // not set keep the defaults from the fresh info above.
        case 2:
        case 3:
            info.diameter = std::fabs(w);
            break;
        case 4:
            info.height = std::fabs(h);
            info.diameter = std::fabs(w);
            break;
        // Shapes 5 and 6 take their diameter from the height, where shapes 2 to 4 take it from the
        // width.
        case 5:
            info.length = std::fabs(l);
            info.diameter = std::fabs(h);
            break;
        case 6:
            info.width = std::fabs(w);
            info.diameter = std::fabs(h);
            break;
        default:
            info.width = std::fabs(w);
            info.length = std::fabs(l);
            info.height = std::fabs(h);
            break;
    }
    info.prescribedPower = profile.luminousFlux;
    info.integratedPower = profile.getIntegratedLightPower();
    info.maxIntensity = profile.maxIntensity;
    // Such a profile does not vary around its axis, so a single row describes it fully. This is
    // decided before the bake, which chooses the texture's size by it.
    entry.oneDimensional = profile.photometricType() == 1 && profile.horizontalShiftAngle == 0 &&
                           profile.horizontalShift == 0 && (profile.flags & TsUtils::kIESAxial);
    bake(entry, profile);
}

void PhotometricFileManager::bake(PhotometricFileEntry& entry, const TsUtils::IESProfile& profile) {
    // Without a texture manager the entry still has its dimensions and powers.
    if (!textures) return;
    const int32_t width = entry.oneDimensional ? kIESTextureRowSize : kIESTextureSize;
    const int32_t height = entry.oneDimensional ? 1 : kIESTextureSize;
    entry.texture = textures->createTexture(width, height, 1, 32, false, nullptr, false, true, 1);
    if (entry.texture.index == -1) return;  // the entry keeps its values without a texture
    TsUtils::SharedArray<float> texels;
    if (!texels.allocateUninitialized(width * height)) {
        logError("Error: cannot allocate the %dx%d texels of IES file '%s' !", int(width), int(height),
                 entry.name.c_str());
        return;
    }
    if (entry.oneDimensional) {
        // Any angle around the axis would give the same row, so 0 is used.
        for (int32_t i = 0; i < width; ++i) texels[i] = bakedTexel(profile, 0, i, width);
    } else {
        MultiThreadedForIESBake job(profile, texels.data());
        TsUtils::MultiThreadedFor::run(&job, threadManager, height, std::max(TsUtils::getNumThreads(), 1),
                                       nullptr, 0);
    }
    TextureRef given = entry.texture;  // setTexturePixels takes a reference of its own
    // The added reference is for the call below, so that the entry keeps its own until reset.
    textures->addRef(given);
    // The last argument is the size of a row in bytes, at 4 bytes per float.
    textures->setTexturePixels(given, texels, uint32_t(width) * 4);
}

void PhotometricFileManager::releaseIESFile(int32_t index) {
    if (index < 0 || index >= m_entries.count()) return;
    PhotometricFileEntry& entry = *m_entries[index];
    // A release without a reference would free the index twice and let two files share it.
    if (entry.refCount <= 0) return;
    if (--entry.refCount > 0) return;
    // The name must be erased before reset clears it, or later loads would still find this index
    // under the old path.
    m_names.erase(entry.name.c_str());
    entry.reset();
    m_freeIndices.add(index);
    --m_liveCount;
}

// An index without references is left alone, so a stale one cannot revive a released entry.
void PhotometricFileManager::addIDReference(int32_t index) {
    if (index >= 0 && index < m_entries.count() && m_entries[index]->refCount > 0)
        ++m_entries[index]->refCount;
}

// An entry whose file failed counts as not loaded even while ids refer to it.
bool PhotometricFileManager::isLoaded(const PhotometricFileID& id) const {
    const int32_t i = id.index();
    return i >= 0 && i < m_entries.count() && !m_entries[i]->failed && m_entries[i]->refCount > 0;
}

const PhotometricFileInfo* PhotometricFileManager::getFileInfo(const PhotometricFileID& id) const {
    return &getEntry(id.index()).info;
}

// An index out of range gives the default entry, so getFileInfo does not return null; a released
// index gives the cleared values.
const PhotometricFileEntry& PhotometricFileManager::getEntry(int32_t index) const {
    return index >= 0 && index < m_entries.count() ? *m_entries[index] : m_default;
}

void PhotometricFileManager::ensureEntries(int32_t n) {
    if (n <= 0 || m_entries.count() >= n) return;
    const int32_t first = m_entries.count();
    m_entries.setCount(n);
    // New slots are filled at once because the other methods dereference entries without a null
    // check.
    for (int32_t i = first; i < n; ++i) m_entries[i] = new PhotometricFileEntry;
}

}  // namespace nebx
