// The settings of an Alembic mesh file, the versioned setParams record that sets most of them,
// and the channel-name registries that number mapping-channel names for the whole file.
#pragma once

#include <cstdint>
#include <string>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "sdkutils/proxy/mesh_file.h"

namespace TsUtils {
class ThreadManager;
class MeshNameResolver;
}  // namespace TsUtils

// The largest finite float: startTime before the walk found a sample (endTime its negative).
inline constexpr double kAlembicNoTime = 3.4028234663852886e38;

struct AlembicSettings {
    void* meshContext = nullptr;
    double startTime = kAlembicNoTime;
    double endTime = -kAlembicNoTime;
    float frameRate = 24.0f;
    // The frame number of time 0 counted from the first frame: -(frameRate x startTime).
    float frameOffset = 0.0f;
    float currentFrame = 1.0f;
    int32_t sortByName = 0;
    // 2 negates file normals, 4 reverses the winding of faces.
    int32_t meshFlags = 0;
    int32_t motionBlur = 0;
    int32_t motionSteps = 1;
    float shutterLength = 1.0f;
    float shutterCenter = 0.5f;
    // 1 smooth normals, 2 file normals else smooth, other values file normals only.
    int32_t normalsMode = 0;
    float smoothAngle = 30.0f;
    // 1: boxes always from the geometry; 2: stored boxes without the automatic choice.
    int32_t boundsFlags = 0;
    int64_t previewFaces = 10000;
    int64_t previewStrands = 1000;
    int64_t previewParticles = 20000;
    // 0 ignores face sets; 1 and 2 use them (2 with "/" between object and face-set name).
    int32_t faceSetMode = 1;
    int32_t useTransforms = 1;
    int32_t useFullNames = 0;
    float hairWidth = 1.0f;
    float particleRadius = 1.0f;
    float velocityScale = 1.0f;
    int32_t hairPadBounds = 0;
    // 0 groups single-component parameters by three; 1 makes each a grey channel, face sets
    // mapping channels and plain reads take the nearest sample.
    int32_t alembicMode = 0;
    int32_t motionSource = 0;
    int32_t visibilityCheck = 1;
    int32_t particleNormals = 0;
    // 1 meshes, 2 curves, 4 points become voxels; copied whole into each voxel's sampling.
    int32_t objectFlags = 15;
    int32_t previewBuild = 0;
    int32_t userValue = -1;
    TsUtils::CharString velocityName;
    int32_t subdivEnable = 0;
    TsUtils::SubdivisionSettings subdivSettings{0, 1, 1, 0, 1};
    int32_t keepVoxels = 0;
    TsUtils::CharString previewText;
    // 0 off; non-zero: equal property hashes make instances; 2 also numbers and names them.
    int32_t instancing = 0;
    TsUtils::ThreadManager* subdivContext = nullptr;
    TsUtils::MeshNameResolver* nameResolver = nullptr;
    // The file opened (the first of the list), for messages.
    std::string sourceName;
};

// The setParams record; the version gates the fields after the first four.
struct AlembicParams {
    int32_t version = 0;
    int32_t sortByName = 0;
    int32_t meshFlags = 0;
    float* frameOffsetOut = nullptr;
    const char* velocityName = nullptr;  // from 258
    TsUtils::CharString previewText{};   // from 259
    int32_t subdivEnable = 0;            // from 259
    TsUtils::SubdivisionSettings subdivSettings{};
    int32_t instancing = 0;      // from 260
    float velocityScale = 1.0f;  // from 261
    int32_t motionBlur = 0;      // from 262, with the three below
    int32_t motionSteps = 1;
    float shutterLength = 1.0f;
    float shutterCenter = 0.5f;
    int32_t hairPadBounds = 0;    // from 263
    int32_t alembicMode = 0;      // from 264
    int32_t motionSource = 0;     // from 265
    int32_t objectFlags = 15;     // from 272
    int32_t visibilityCheck = 1;  // from 273
    int32_t particleNormals = 0;  // from 274
};

// Copies what the record's version allows; a velocity scale above 1 in magnitude makes boxes
// come from the geometry. frameOffsetOut (when set) receives the settings' frame offset.
void applyParams(AlembicSettings& settings, const AlembicParams& params);

// A name registry: a name's number is its position in names plus the registry's base.
struct ChannelNameRegistry {
    TsUtils::StringHashMap<int32_t> index{10, 0.8f, 0.25f};
    TsUtils::Table<TsUtils::CharString> names{100};

    // The name's number: its first one when registered already, else base + the count of names
    // (the name then appended).
    int32_t registerName(const TsUtils::CharString& name, int32_t base);
    // The number, -1 when absent (or for a null or empty name).
    int32_t find(const char* name) const;
};

// What an Alembic mesh file shares with its voxels: the settings and the two registries. The
// first numbers the UV set names from 0 (uvChannelCount of them once numbered); the second
// the names of extra map channels (and face-set channels), from uvChannelCount.
struct AlembicFileSettings : AlembicSettings {
    ChannelNameRegistry uvChannels;
    int32_t uvChannelCount = 0;
    ChannelNameRegistry channels;
};
