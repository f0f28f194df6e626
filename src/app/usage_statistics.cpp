/*
 * Keeps snapshot and walkthrough records in memory while statistics are enabled, and turns file
 * names, modes and masks into numeric usage codes.
 */
#include "src/app/usage_statistics.h"

#include <QFileInfo>

namespace kestrix {

namespace {

// Only the text after the last dot counts: "a.b.JPG" gives "jpg".
QString lowerSuffix(const QString& file) { return QFileInfo(file).suffix().toLower(); }

}  // namespace

void TamiroTelemetry::recordSnapshot(const Snapshot& snapshot) {
    if (enabled) m_snapshots.push_back(snapshot);
}

// Returns the new record's index for walkthrough(), 0 for the first; the -1 of disabled statistics
// becomes nullptr there.
int TamiroTelemetry::recordWalkthrough(float fps, float durationSec) {
    if (!enabled) return -1;
    Walkthrough w;
    w.fps = fps;
    w.duration_sec = durationSec;
    m_walkthroughs.push_back(w);
    return static_cast<int>(m_walkthroughs.size()) - 1;
}

Walkthrough* TamiroTelemetry::walkthrough(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_walkthroughs.size()) return nullptr;
    return &m_walkthroughs[static_cast<size_t>(index)];
}

int32_t outputUsageFormat(const QString& file) {
    const QString suffix = lowerSuffix(file);
    if (suffix == "exr") return kUsageOutputExr;
    if (suffix == "jpg" || suffix == "jpeg") return kUsageOutputJpeg;
    return kUsageOutputOther;
}

int32_t videoUsageFormat(const QString& file) {
    const QString suffix = lowerSuffix(file);
    if (suffix == "mp4") return kUsageVideoMp4;
    if (suffix == "mkv") return kUsageVideoMkv;
    return kUsageVideoNone;
}

// Modes 0 and 2 decide alone; otherwise the texture's ending does. "Sky.EXR" gives 3 in mode 1 but
// 5 in mode 2.
int32_t environmentUsageType(int32_t envMode, const QString& texturePath) {
    if (envMode == 0) return 1;
    if (envMode == 2) return 5;
    const QString path = texturePath.toLower();
    if (path.endsWith("hdr")) return 2;
    if (path.endsWith("exr")) return 3;
    if (path.endsWith("jpeg") || path.endsWith("jpg") || path.endsWith("png")) return 4;
    return 0;
}

// Values outside 0 to 4 become 0.
int32_t snapshotCameraType(int32_t cameraType) { return cameraType >= 0 && cameraType < 5 ? cameraType : 0; }

RenderElementsUsage renderElementsUsage(uint32_t elementMask, int32_t matteCount) {
    RenderElementsUsage usage;
    // Bit i sets element i: mask 5 marks elements 0 and 2. Bits past the last element are ignored.
    for (int i = 0; i < kUsageElementCount; ++i)
        usage.elements[static_cast<size_t>(i)] = (elementMask >> i) & 1u;
    usage.multi_mattes_count = matteCount;
    return usage;
}

}  // namespace kestrix
