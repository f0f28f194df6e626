/*
 * Turns file names, option values and elapsed times into the values that usage records store,
 * keeping no state between calls. The file-based mappings share one lower-cased extension, so
 * "A.JPG" and "a.jpg" give the same code. Numbers outside an option's range fall back to 0 instead
 * of reaching a record's enum.
 */
#include "src/telemetry/usage_mappings.h"

#include <QFileInfo>
#include <algorithm>

namespace kestrix {

namespace {

// Takes the text after the last dot, so "shot.v2.EXR" gives "exr" and a name without a dot gives
// an empty string.
QString lowerSuffix(const QString& file) { return QFileInfo(file).suffix().toLower(); }

}  // namespace

QString importedAssetFormat(const QString& fileName) { return lowerSuffix(fileName); }

int32_t outputUsageFormat(const QString& file) {
    if (file.isEmpty()) return kUsageOutputNone;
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

int32_t environmentUsageType(int32_t envMode, const QString& texturePath) {
    if (envMode == kEnvModeSky) return kUsageEnvSky;
    if (envMode != kEnvModeBitmap || texturePath.isEmpty()) return kUsageEnvColor;
    // The extension, not the end of the text: "x.ahdr" is no HDR file.
    const QString suffix = lowerSuffix(texturePath);
    if (suffix == "hdr") return kUsageEnvHdr;
    if (suffix == "exr") return kUsageEnvExr;
    if (suffix == "jpeg" || suffix == "jpg" || suffix == "png") return kUsageEnvJpegPng;
    return kUsageEnvNone;
}

int32_t snapshotCameraType(int32_t cameraType) { return cameraType >= 0 && cameraType < 5 ? cameraType : 0; }

int32_t threeWayUsage(int32_t optionValue) { return optionValue >= 0 && optionValue <= 2 ? optionValue : 0; }

int32_t navPresetUsage(int32_t preset) { return preset >= 0 && preset <= 2 ? preset + 1 : 0; }

// A negative time is raised to 0 before the division, so the result starts at 1: 0 ms gives 1,
// 2999 ms gives 3.
uint32_t usageWholeSeconds(int64_t elapsedMs) { return uint32_t(std::max<int64_t>(0, elapsedMs) / 1000 + 1); }

// Neither clamped nor rounded up: 2500 ms gives 2.5.
float usageSeconds(int64_t elapsedMs) { return float(double(elapsedMs) / 1000.0); }

}  // namespace kestrix
