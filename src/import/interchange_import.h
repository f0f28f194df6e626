// Interchange formats (OBJ, glTF, FBX, PLY, Collada and whatever else the Assimp library reads):
// the first load of a file reads it once, turns its meshes into BLASes, its materials into
// renderer materials and its node tree into records kept with the file's asset; every load
// (the first and each later append of the same file) then makes objects and instances from
// those records. The library's headers stay in the .cpp files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/table.h"
#include "src/scene/scene.h"
#include "src/scene_types/transform.h"

namespace nebx {

class BLASWrapper;
class TssceneMaterialConverter;

// One object to create per load: a mesh instance (blas set) or a group.
struct InterchangeNodeRecord {
    float world[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // columns X, Y, Z, translation
    TsUtils::CharString name;
    int32_t parent = -1;  // index of an earlier record, -1 for a top record
    BLASWrapper* blas = nullptr;
    int32_t material = 0x7FFFFFFF;
};

// What the first load of an interchange file leaves with its asset.
struct InterchangeAsset {
    InterchangeAsset() = default;
    InterchangeAsset(const InterchangeAsset&) = delete;
    InterchangeAsset& operator=(const InterchangeAsset&) = delete;
    // Removes the embedded textures written for the asset: nothing reads them after it.
    ~InterchangeAsset();

    TsUtils::Table<InterchangeNodeRecord> records{-1};
    int32_t useCount = 0;
    uint8_t upAxisY = 0;
    // The file's embedded textures, written to the user's private scratch folder.
    std::vector<std::string> embeddedFiles;
};

// Source kinds of the extension table.
enum InterchangeSource : int32_t { kSourceGltf = 0, kSourcePk3 = 1, kSourceOther = 2 };

// Units and up axis of a file by its extension (case-insensitive). For "fbx" the caller fills
// the metadata fields first; for "obj", "3ds" and "prj" appended files take currentScale.
struct InterchangeUnits {
    int32_t source = kSourceOther;
    bool upAxisY = false;
    float scale = 1.0f;
};
struct InterchangeMetadata {
    bool hasUpAxis = false;
    int32_t upAxis = 0;
    bool hasUnitScale = false;
    float unitScale = 1.0f;
};
InterchangeUnits interchangeUnits(const char* path, const InterchangeMetadata& meta, bool newMainScene,
                                  float currentScale);

// The transform an append applies: a rotation of +-90 degrees about X when the up axes differ
// (Z-up file into a Y-up scene: +90), times fileScale / sceneScale.
Transform interchangeAppendTransform(bool fileUpAxisY, bool sceneUpAxisZ, float fileScale, float sceneScale);

// A camera of the file in the scene: its node's world transform (columns X, Y, Z, translation)
// applied to the camera's own view direction, up vector and position. The frame's columns are
// right, up, backward (the view runs along -Z) and the position; the axes come out orthonormal.
void interchangeCameraFrame(const float node[12], const float lookAt[3], const float up[3],
                            const float position[3], float frame[4][3]);

// The horizontal field of view, in degrees, of a perspective camera the library read: its angle
// (radians) and aspect ratio (0 when the file gives none). A glTF file gives a vertical angle,
// which the library passes on times the aspect ratio (as it is without one): that angle is taken
// back and widened to the aspect ratio, 16:9 without one, the shape of a new view and job.
float interchangeHorizontalFov(float libraryFov, float aspect, bool gltf);

// The file's name with " (n)" for the first n from 2 that no child of parent carries yet;
// the name itself when it is free.
TsUtils::CharString uniqueChildName(const Scene& scene, int32_t parent, const char* name);

// The scene's entry for interchange files: reads the file on the asset's first load, then
// instantiates its records. materials converts the material plugins made from the file's
// materials (null: meshes take no material). Fails with "Failed to load %s !" leaving the
// scene unchanged.
TsUtils::ErrorCode loadInterchangeFile(Scene& scene, Scene::LoadTempData& ctx, const char* path,
                                       TssceneMaterialConverter* materials);

// The records of an asset's interchange import, null before its first load.
InterchangeAsset* interchangeAssetOf(LoadedAsset& asset);

}  // namespace nebx
