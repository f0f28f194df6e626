// The state of one interchange import (the first load of a file): the library's scene while it
// lives, the tables of its meshes, materials and cameras, and the conversion steps. Only the
// two interchange .cpp files include it; the library's types are forward-declared.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "src/import/def_params.h"
#include "src/import/interchange_import.h"

struct aiScene;
struct aiNode;
struct aiMaterial;

namespace TsUtils {
class ZelkPlugin;
}  // namespace TsUtils

namespace nebx {

struct ParsedScene;
struct TssceneLoad;

// Meshes of one node merge when they share material and vertex attributes.
struct MeshMergeKey {
    const aiNode* node = nullptr;
    uint32_t material = 0;
    uint8_t hasNormals = 0;
    uint8_t hasUVs = 0;
    friend bool operator<(const MeshMergeKey& a, const MeshMergeKey& b) {
        return std::tie(a.node, a.material, a.hasNormals, a.hasUVs) <
               std::tie(b.node, b.material, b.hasNormals, b.hasUVs);
    }
};

struct MeshMergeBuffer {
    std::vector<TsUtils::Vector> positions, normals, uvs;
    std::vector<int32_t> indices;
};

// How the library places and reads one texture of a material: its UV transform (the
// rotation has no place in a texture slot and is left out) and its flags.
struct InterchangeTextureOptions {
    bool hasTransform = false;
    float scale[2] = {1, 1};
    float offset[2] = {0, 0};
    bool invert = false;
    bool useAlpha = false;
    bool decal = false;  // nothing outside the texture's square
};
// Texture 0 of the type (an aiTextureType) of the material.
InterchangeTextureOptions interchangeTextureOptions(const aiMaterial& material, int type);

class InterchangeImport {
public:
    struct MeshEntry {
        BLASWrapper* blas = nullptr;
        int32_t useCount = 0;
        std::unique_ptr<MeshMergeBuffer> merge;
    };
    struct MaterialEntry {
        int32_t id = 0x7FFFFFFF;
        TsUtils::CharString name;
    };

    InterchangeImport(Scene& scene, Scene::LoadTempData& ctx, InterchangeAsset& asset,
                      TssceneMaterialConverter* materials);
    ~InterchangeImport();
    InterchangeImport(const InterchangeImport&) = delete;
    InterchangeImport& operator=(const InterchangeImport&) = delete;

    TsUtils::ErrorCode importScene(const char* path);

    // Conversion steps (interchange_conversion.cpp), valid while the library's scene lives.
    void countNodes(const aiNode* node);
    void convertNode(const aiNode* node, const float parentWorld[12], int32_t parentRecord, int32_t depth);
    void convertCameras();
    int32_t meshesWithBLAS() const;
    // The box of the records' meshes in the load's space, empty (min above max) without any.
    std::array<float, 6> recordBounds() const;

    // What a test reads after an import.
    const std::vector<MeshEntry>& meshes() const { return m_meshes; }
    int32_t source() const { return m_source; }

private:
    void readSceneUnits(const char* path);
    void convertMesh(uint32_t index, bool merge, const aiNode* node);
    void buildMergedMesh(MeshEntry& entry);
    void convertMaterial(uint32_t index);
    int32_t addRecord(const float world[12], const char* name, int32_t parent, BLASWrapper* blas,
                      int32_t material);
    // alpha: the slot takes the texture's alpha. Gives the bitmap texture made for the slot,
    // null when the material has none of the type or its file is not found.
    TsUtils::ZelkPlugin* bindTexture(const aiMaterial& material, int type, const char* slot, bool data,
                                     bool alpha = false);
    // Names in a warning what the material holds that the import leaves out.
    void warnUnreadFeatures(const aiMaterial& material, const std::string& name);

    Scene& m_scene;
    Scene::LoadTempData& m_ctx;
    InterchangeAsset& m_asset;
    TssceneMaterialConverter* m_materialConverter;
    const aiScene* m_ai = nullptr;
    TsUtils::CharString m_fileName;
    std::string m_folder;
    int32_t m_source = kSourceOther;
    bool m_noFileMaterials = false;  // a PLY without a material element, or an STL without a header colour
    int32_t m_nodeCount = 0;
    int32_t m_unnamedNodes = 0, m_unnamedMeshes = 0, m_unnamedMaterials = 0;
    std::vector<MeshEntry> m_meshes;
    std::map<MeshMergeKey, uint32_t> m_mergeMap;
    std::vector<MaterialEntry> m_materials;
    std::map<std::string, int32_t> m_materialNames;
    std::vector<uint8_t> m_embeddedLoaded;
    int32_t m_textureCounter = 0;
    TsUtils::ZelkPlugin* m_currentMaterial = nullptr;
    std::vector<std::array<float, 12>> m_cameraTransforms;
    std::vector<uint8_t> m_cameraPlaced;
    // The material plugins made from the file's materials, with their parameters.
    std::unique_ptr<ParsedScene> m_materialPlugins;
    DefParamOwner m_params;
    std::unique_ptr<TssceneLoad> m_load;
};

// Turns each vertex normal that points against its faces' winding to it
// (TsUtils::orientVertexNormals on the arrays).
void orientInterchangeNormals(std::vector<TsUtils::Vector>& normals,
                              const std::vector<TsUtils::Vector>& positions,
                              const std::vector<int32_t>& indices);

// A name of the file as UTF-8: kept when it is UTF-8 already, else read as Latin-1, which older
// exporters write. The names the scene's lists show and its changes file saves must be UTF-8:
// that file's reader refuses the whole file for one string that is not.
std::string interchangeUtf8Name(const char* name);

// 3x4 transforms as columns X, Y, Z, translation: a x b.
void multiplyWorld(const float a[12], const float b[12], float out[12]);

}  // namespace nebx
