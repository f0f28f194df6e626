// How the application's values map onto the usage-statistics records' fields. The codes are the
// numbers of the records' enums (the tests hold them to the generated ones), so that this header
// stays light for the application's records.
#pragma once

#include <QString>
#include <cstdint>

namespace kestrix {

enum UsageOutputFormat : int32_t {
    kUsageOutputNone = 0,   // the job writes no image file
    kUsageOutputOther = 1,  // PNG: any extension but the two below
    kUsageOutputExr = 2,
    kUsageOutputJpeg = 3,
};
enum UsageVideoFormat : int32_t { kUsageVideoNone = 0, kUsageVideoMp4 = 1, kUsageVideoMkv = 2 };
enum UsageEnvType : int32_t {
    kUsageEnvNone = 0,  // a bitmap of another format
    kUsageEnvColor = 1,
    kUsageEnvHdr = 2,
    kUsageEnvExr = 3,
    kUsageEnvJpegPng = 4,
    kUsageEnvSky = 5,
};
// The environment option's modes.
inline constexpr int32_t kEnvModeBitmap = 1;
inline constexpr int32_t kEnvModeSky = 2;

inline constexpr int kUsageElementCount = 15;

// The import list's entry for a file: its extension (the text after the name's last dot) in lower
// case; empty when the name has no dot.
QString importedAssetFormat(const QString& fileName);
// By the file's extension, letter case ignored: EXR "exr", JPEG "jpg" or "jpeg", else PNG; NONE
// without a file.
int32_t outputUsageFormat(const QString& file);
// By the file's extension, letter case ignored: 1 "mp4", 2 "mkv", else 0.
int32_t videoUsageFormat(const QString& file);
// From the environment option's mode and the bitmap's path: a bitmap by its lower-cased extension
// (COLOR without a file), the sky as SKY, any other mode as COLOR.
int32_t environmentUsageType(int32_t envMode, const QString& texturePath);
// Camera types 0 to 4 are kept, any other counts as 0.
int32_t snapshotCameraType(int32_t cameraType);
// The area-light sampling and MIS options: 0 to 2 are their enumerators, anything else the first.
int32_t threeWayUsage(int32_t optionValue);
// The navigation preset's record value (0 to 2 give 1 to 3); 0 for a preset it does not name,
// which leaves the record as it was.
int32_t navPresetUsage(int32_t preset);

// Elapsed milliseconds as an integer field of seconds (truncated, plus one) and as a float one.
uint32_t usageWholeSeconds(int64_t elapsedMs);
float usageSeconds(int64_t elapsedMs);

}  // namespace kestrix
