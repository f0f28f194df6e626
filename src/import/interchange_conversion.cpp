// Interchange scene conversion: the library's node tree into node records, its meshes into
// BLAS geometry (merging the meshes of one node where nothing else shares them), its materials
// into renderer materials (as material plugins the import's material conversion reads) and
// its cameras into the scene's camera list.
#include <assimp/GltfMaterial.h>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "Data/records/camera.h"
#include "platform/os/user_folders.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/output_file.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/proxy/vertex_normals.h"
#include "sdkutils/bitmaps/multi_file_names.h"
#include "sdkutils/log/log.h"
#include "src/import/camera_conversion.h"
#include "src/import/import_state.h"
#include "src/import/interchange_helper.h"
#include "src/import/tsscene_loader.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/camera_state.h"
#include "src/scene/geom_desc.h"
#include "src/scene/object_names.h"
#include "src/scene/scene_assets.h"
#include "src/scene/tlas_wrapper.h"
#include "src/textures/texture_tile_sets.h"

namespace nebx {

using TsUtils::AColor;
using TsUtils::CharString;
using TsUtils::SharedArray;
using TsUtils::Vector;

namespace {

constexpr int32_t kNoMaterial = 0x7FFFFFFF;

void worldOf(const aiMatrix4x4& m, float out[12]) {
    const float w[12] = {m.a1, m.b1, m.c1, m.a2, m.b2, m.c2, m.a3, m.b3, m.c3, m.a4, m.b4, m.c4};
    for (int i = 0; i < 12; ++i) out[i] = w[i];
}

// Triangles only, with or without the n-gon encoding bit.
bool isTriangleMesh(const aiMesh& mesh) {
    return mesh.mNumVertices > 0 && mesh.mNumFaces > 0 &&
           (mesh.mPrimitiveTypes & ~unsigned(aiPrimitiveType_NGONEncodingFlag)) == aiPrimitiveType_TRIANGLE;
}

int32_t firstUVSet(const aiMesh& mesh) {
    for (int32_t i = 0; i < 8; ++i)
        if (mesh.mTextureCoords[i]) return i;
    return -1;
}

// Whether the material has a texture placed by texture coordinates.
bool hasMappedTexture(const aiMaterial& material) {
    for (int t = aiTextureType_DIFFUSE; t <= aiTextureType_TRANSMISSION; ++t)
        if (aiGetMaterialTextureCount(&material, aiTextureType(t)) > 0) return true;
    return false;
}

// The face's three corners; the library's validation leaves none out of range.
bool readTriangle(const aiFace& f, uint32_t vertexCount, int32_t out[3]) {
    if (f.mNumIndices < 3) return false;
    for (int k = 0; k < 3; ++k) {
        if (f.mIndices[k] >= vertexCount) return false;
        out[k] = int32_t(f.mIndices[k]);
    }
    return true;
}

}  // namespace

std::string interchangeUtf8Name(const char* name) { return utf8ObjectName(name).c_str(); }

void orientInterchangeNormals(std::vector<Vector>& normals, const std::vector<Vector>& positions,
                              const std::vector<int32_t>& indices) {
    static_assert(sizeof(Vector) == 3 * sizeof(float), "a vector is its three floats");
    const size_t count = std::min(normals.size(), positions.size());
    if (count == 0) return;
    TsUtils::orientVertexNormals(reinterpret_cast<float*>(normals.data()),
                                 reinterpret_cast<const float*>(positions.data()), count, indices.data(),
                                 indices.size());
}

namespace {

template <class T>
SharedArray<T> copyOf(const std::vector<T>& values) {
    SharedArray<T> a;
    if (a.allocateUninitialized(int32_t(values.size())))
        for (size_t i = 0; i < values.size(); ++i) a.data()[i] = values[i];
    return a;
}

// Whether a triangle of the mesh spans an area: one whose corners are equal or lie on a line
// (to within the rounding of their coordinates) shows nothing.
bool hasFaceWithArea(const MeshMergeBuffer& b) {
    for (size_t t = 0; t + 2 < b.indices.size(); t += 3) {
        const Vector& p0 = b.positions[size_t(b.indices[t])];
        const Vector& p1 = b.positions[size_t(b.indices[t + 1])];
        const Vector& p2 = b.positions[size_t(b.indices[t + 2])];
        const double a[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
        const double c[3] = {double(p2.x) - p0.x, double(p2.y) - p0.y, double(p2.z) - p0.z};
        const double n[3] = {a[1] * c[2] - a[2] * c[1], a[2] * c[0] - a[0] * c[2], a[0] * c[1] - a[1] * c[0]};
        const double area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double edges = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) *
                             std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        if (area > 1e-6 * edges) return true;
    }
    return false;
}

// Hands one mesh to the BLAS; the BLAS copies what it keeps.
void addGeometry(BLASWrapper& blas, const MeshMergeBuffer& b, const char* fileName) {
    // The mesh would import without a word and the render show nothing of it.
    if (!hasFaceWithArea(b))
        logWarning("Warning: mesh '%s' of '%s' has no face with an area; it renders nothing.",
                   blas.name.c_str(), fileName);
    GeomDesc desc;
    desc.faceCount = int32_t(b.indices.size() / 3);
    const SharedArray<int32_t> indices = copyOf(b.indices);
    bool copied = size_t(indices.count()) == b.indices.size();
    auto channel = [&](int32_t kind, const std::vector<Vector>& values) {
        if (values.empty()) return;
        GeometryChannel c;
        c.kind = kind;
        c.elements = copyOf(values);
        c.faceIndices = indices;
        copied &= size_t(c.elements.count()) == values.size();
        desc.channels.add(std::move(c));
    };
    channel(1, b.positions);
    channel(2, b.normals);
    channel(3, b.uvs);
    const int32_t added = copied ? blas.addGeomDesc(desc, 0) : BLASWrapper::kOutOfMemory;
    if (added == BLASWrapper::kOutOfMemory) {
        // Not the mesh's fault: a load that went on would render the scene without it.
        logError("Asset Import: mesh '%s' of '%s' does not fit in memory: there is not enough memory for it.",
                 blas.name.c_str(), fileName);
        throw std::bad_alloc();
    }
    if (added < 0) logWarning("Warning: mesh '%s' was rejected.", blas.name.c_str());
}

float meanOf(const AColor& c) { return (c.r + c.g + c.b) / 3.0f; }

}  // namespace

int32_t InterchangeImport::meshesWithBLAS() const {
    int32_t n = 0;
    for (const MeshEntry& m : m_meshes) n += m.blas != nullptr;
    return n;
}

void InterchangeImport::countNodes(const aiNode* node) {
    // The library validated the tree; the depth guard keeps a cyclic one from recursing forever.
    std::vector<std::pair<const aiNode*, int32_t>> stack{{node, 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        if (!n || depth > 4096) continue;
        ++m_nodeCount;
        for (unsigned i = 0; i < n->mNumMeshes; ++i)
            if (n->mMeshes[i] < m_meshes.size()) ++m_meshes[n->mMeshes[i]].useCount;
        for (unsigned i = n->mNumChildren; i-- > 0;) stack.push_back({n->mChildren[i], depth + 1});
    }
}

int32_t InterchangeImport::addRecord(const float world[12], const char* name, int32_t parent,
                                     BLASWrapper* blas, int32_t material) {
    InterchangeNodeRecord r;
    for (int i = 0; i < 12; ++i) r.world[i] = world[i];
    // Node, mesh and file names become the scene tree's: UTF-8, as its lists and the changes
    // file hold them.
    r.name = interchangeUtf8Name(name).c_str();
    r.parent = parent;
    r.blas = blas;
    r.material = blas ? material : kNoMaterial;
    return m_asset.records.add(std::move(r));
}

void InterchangeImport::convertNode(const aiNode* node, const float parentWorld[12], int32_t parentRecord,
                                    int32_t depth) {
    if (!node || depth > 4096) return;
    CharString name = node->mName.length ? CharString(node->mName.C_Str())
                                         : CharString(("node" + std::to_string(++m_unnamedNodes)).c_str());
    if (depth == 0) {
        if (m_source == kSourceGltf && std::string(node->mName.C_Str()) != "ROOT") {
            const int32_t top =
                addRecord(parentWorld, m_fileName.c_str(), parentRecord, nullptr, kNoMaterial);
            convertNode(node, parentWorld, top, 1);
            return;
        }
        name = m_fileName;
    }
    float local[12], world[12];
    worldOf(node->mTransformation, local);
    multiplyWorld(parentWorld, local, world);

    for (unsigned i = 0; i < m_ai->mNumCameras; ++i)
        if (!m_cameraPlaced[i] && m_ai->mCameras[i]->mName == node->mName) {
            for (int k = 0; k < 12; ++k) m_cameraTransforms[i][size_t(k)] = world[k];
            m_cameraPlaced[i] = 1;
            break;
        }

    // FBX pivot chains: the helper node passes its transform on to its one child.
    if (std::string(node->mName.C_Str()).find("_$AssimpFbx$") != std::string::npos && node->mNumMeshes == 0 &&
        node->mNumChildren == 1) {
        convertNode(node->mChildren[0], world, parentRecord, depth);
        return;
    }

    const unsigned n = node->mNumMeshes;
    bool merge = n >= 2;
    for (unsigned i = 0; i < n && merge; ++i)
        merge = node->mMeshes[i] < m_meshes.size() && m_meshes[node->mMeshes[i]].useCount < 2;
    for (unsigned i = 0; i < n; ++i)
        if (node->mMeshes[i] < m_meshes.size()) convertMesh(node->mMeshes[i], merge, node);
    if (merge)
        for (unsigned i = 0; i < n; ++i) buildMergedMesh(m_meshes[node->mMeshes[i]]);

    auto materialOf = [&](unsigned mesh) {
        const unsigned m = m_ai->mMeshes[mesh]->mMaterialIndex;
        return m < m_materials.size() ? m_materials[m].id : kNoMaterial;
    };
    int32_t childParent = -1;
    const MeshEntry* only =
        n == 1 && node->mMeshes[0] < m_meshes.size() ? &m_meshes[node->mMeshes[0]] : nullptr;
    if (only && only->blas) {
        childParent = addRecord(world, name.c_str(), parentRecord, only->blas, materialOf(node->mMeshes[0]));
    } else if (n >= 2 || node->mNumChildren > 0) {
        childParent = addRecord(world, name.c_str(), parentRecord, nullptr, kNoMaterial);
        if (n >= 2)
            for (unsigned i = 0; i < n; ++i) {
                if (node->mMeshes[i] >= m_meshes.size()) continue;
                BLASWrapper* blas = m_meshes[node->mMeshes[i]].blas;
                if (blas)
                    addRecord(world, blas->name.c_str(), childParent, blas, materialOf(node->mMeshes[i]));
            }
    } else {
        return;
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        convertNode(node->mChildren[i], world, childParent, depth + 1);
}

void InterchangeImport::convertMesh(uint32_t index, bool merge, const aiNode* node) {
    MeshEntry& entry = m_meshes[index];
    const aiMesh& mesh = *m_ai->mMeshes[index];
    if (entry.blas || !isTriangleMesh(mesh)) return;
    const uint32_t materialIndex = mesh.mMaterialIndex;
    CharString name;
    if (merge && materialIndex < m_materials.size())
        name = m_materials[materialIndex].name;
    else
        name = mesh.mName.length ? CharString(mesh.mName.C_Str())
                                 : CharString(("mesh" + std::to_string(++m_unnamedMeshes)).c_str());
    const int32_t uvSet = firstUVSet(mesh);
    const MeshMergeKey key{node, materialIndex, uint8_t(mesh.mNormals ? 1 : 0), uint8_t(uvSet >= 0 ? 1 : 0)};

    MeshEntry* target = nullptr;
    if (merge) {
        auto found = m_mergeMap.find(key);
        if (found != m_mergeMap.end() && m_meshes[found->second].blas) target = &m_meshes[found->second];
    }
    if (!target) {
        if (!m_scene.tlas()) return;
        LoadedAsset& asset = *m_ctx.asset;
        if (asset.frameMap.find(name.c_str()) != asset.frameMap.capacity())
            name = CharString(("mesh" + std::to_string(++m_unnamedMeshes)).c_str());
        BLASWrapper* blas = m_scene.tlas()->addBLAS(name, nullptr);
        if (!blas) return;
        asset.frameMap.insert(name.c_str(), blas);
        blas->sourceName = asset.path;
        entry.blas = blas;
        m_ctx.blases.add(blas);
        if (merge) m_mergeMap[key] = index;
        target = &entry;
    }

    // The mesh's own arrays, its normals oriented by its faces.
    MeshMergeBuffer own;
    own.positions.reserve(mesh.mNumVertices);
    for (unsigned v = 0; v < mesh.mNumVertices; ++v)
        own.positions.push_back({mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z});
    own.indices.reserve(size_t(mesh.mNumFaces) * 3);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        int32_t tri[3];
        if (!readTriangle(mesh.mFaces[f], mesh.mNumVertices, tri)) continue;
        own.indices.insert(own.indices.end(), tri, tri + 3);
    }
    if (mesh.mNormals) {
        own.normals.reserve(mesh.mNumVertices);
        for (unsigned v = 0; v < mesh.mNumVertices; ++v)
            own.normals.push_back({mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z});
        orientInterchangeNormals(own.normals, own.positions, own.indices);
    }
    // A scan exported without its coordinates: every point of it reads the texture at 0, 0.
    if (uvSet < 0 && materialIndex < m_ai->mNumMaterials &&
        hasMappedTexture(*m_ai->mMaterials[materialIndex]))
        logWarning(
            "Warning: mesh '%s' of '%s' has no texture coordinates: the textures of its material '%s' "
            "show one colour all over it.",
            mesh.mName.length ? mesh.mName.C_Str() : name.c_str(), m_fileName.c_str(),
            materialIndex < m_materials.size() ? m_materials[materialIndex].name.c_str() : "");
    if (uvSet >= 0) {
        own.uvs.reserve(mesh.mNumVertices);
        const aiVector3D* uv = mesh.mTextureCoords[uvSet];
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) own.uvs.push_back({uv[v].x, uv[v].y, uv[v].z});
    }

    if (merge) {
        if (!target->merge) target->merge = std::make_unique<MeshMergeBuffer>();
        MeshMergeBuffer& b = *target->merge;
        const int32_t offset = int32_t(b.positions.size());
        b.positions.insert(b.positions.end(), own.positions.begin(), own.positions.end());
        b.normals.insert(b.normals.end(), own.normals.begin(), own.normals.end());
        b.uvs.insert(b.uvs.end(), own.uvs.begin(), own.uvs.end());
        for (int32_t i : own.indices) b.indices.push_back(i + offset);
    } else if (!own.indices.empty()) {
        addGeometry(*entry.blas, own, m_fileName.c_str());
    }
    convertMaterial(materialIndex);
}

void InterchangeImport::buildMergedMesh(MeshEntry& entry) {
    if (!entry.blas || !entry.merge) return;
    if (!entry.merge->indices.empty()) addGeometry(*entry.blas, *entry.merge, m_fileName.c_str());
    entry.merge.reset();
}

// ---- Materials

namespace {

float floatKey(const aiMaterial& m, const char* key, float fallback) {
    float v = fallback;
    unsigned n = 1;
    if (aiGetMaterialFloatArray(&m, key, 0, 0, &v, &n) != AI_SUCCESS || n < 1) return fallback;
    return v;
}

int intKey(const aiMaterial& m, const char* key, int fallback) {
    int v = fallback;
    unsigned n = 1;
    if (aiGetMaterialIntegerArray(&m, key, 0, 0, &v, &n) != AI_SUCCESS || n < 1) return fallback;
    return v;
}

// A missing colour reads black.
AColor colorKey(const aiMaterial& m, const char* key) {
    aiColor4D c(0, 0, 0, 0);
    if (aiGetMaterialColor(&m, key, 0, 0, &c) != AI_SUCCESS) return AColor{0, 0, 0, 1};
    return AColor{c.r, c.g, c.b, 1};
}

}  // namespace

InterchangeTextureOptions interchangeTextureOptions(const aiMaterial& material, int type) {
    InterchangeTextureOptions o;
    const aiTextureType t = aiTextureType(type);
    aiUVTransform uv;
    if (aiGetMaterialUVTransform(&material, AI_MATKEY_UVTRANSFORM(t, 0), &uv) == AI_SUCCESS) {
        o.hasTransform = true;
        o.scale[0] = uv.mScaling.x;
        o.scale[1] = uv.mScaling.y;
        o.offset[0] = uv.mTranslation.x;
        o.offset[1] = uv.mTranslation.y;
    }
    int mode = aiTextureMapMode_Wrap;
    unsigned n = 1;
    if (aiGetMaterialIntegerArray(&material, AI_MATKEY_MAPPINGMODE_U(t, 0), &mode, &n) == AI_SUCCESS &&
        n == 1)
        o.decal = mode == aiTextureMapMode_Decal;
    int flags = 0;
    n = 1;
    if (aiGetMaterialIntegerArray(&material, AI_MATKEY_TEXFLAGS(t, 0), &flags, &n) == AI_SUCCESS && n == 1) {
        o.invert = (flags & aiTextureFlags_Invert) != 0;
        o.useAlpha = (flags & aiTextureFlags_UseAlpha) != 0;
    }
    return o;
}

// The texture of the type, as a bitmap texture plugin on the material's parameter. Embedded
// textures are written once per import to the scratch folder and read from there.
TsUtils::ZelkPlugin* InterchangeImport::bindTexture(const aiMaterial& material, int type, const char* slot,
                                                    bool data, bool alpha) {
    if (!m_materialPlugins || aiGetMaterialTextureCount(&material, aiTextureType(type)) == 0) return nullptr;
    aiString path;
    aiTextureMapMode modes[2] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
    if (aiGetMaterialTexture(&material, aiTextureType(type), 0, &path, nullptr, nullptr, nullptr, nullptr,
                             modes) != AI_SUCCESS)
        return nullptr;
    std::string file = path.C_Str();
    const bool embedded = !file.empty() && file[0] == '*';
    if (embedded) {
        char* end = nullptr;
        const long number = std::strtol(file.c_str() + 1, &end, 10);
        if (end == file.c_str() + 1 || *end || number < 0 || number >= long(m_ai->mNumTextures))
            return nullptr;
        if (m_embeddedLoaded.empty()) m_embeddedLoaded.assign(m_ai->mNumTextures, 0);
        const aiTexture& tex = *m_ai->mTextures[number];
        if (tex.mHeight != 0) {
            if (!m_embeddedLoaded[size_t(number)])
                logError("ERROR: In-memory uncompressed textures not supported !");
            m_embeddedLoaded[size_t(number)] = 1;
            return nullptr;
        }
        // The user's private folder: other users can neither plant a link at the name nor
        // read the texture, and the file appears whole or not at all.
        std::string folder;
        if (kxos::privateTempFolder(folder) != 0) {
            logError("ERROR: Cannot write embedded texture %ld to %s.", number, folder.c_str());
            m_embeddedLoaded[size_t(number)] = 1;
            return nullptr;
        }
        std::string hint;
        for (const char* c = tex.achFormatHint; *c && hint.size() < 8; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) hint += *c;
        char name[96];
        std::snprintf(name, sizeof name, "/kestrix_embedded_%d_%d_%ld.%s", int(getpid()),
                      m_ctx.asset->assetId, number, hint.empty() ? "bin" : hint.c_str());
        file = folder + name;
        if (!m_embeddedLoaded[size_t(number)]) {
            m_embeddedLoaded[size_t(number)] = 1;
            TsUtils::ErrorCode err;
            TsUtils::OutputFile out;
            bool written = out.create(err, "InterchangeImport::bindTexture", file.c_str()) &&
                           std::fwrite(tex.pcData, 1, tex.mWidth, out.file()) == tex.mWidth;
            if (written) written = out.commit("InterchangeImport::bindTexture").isOk();
            if (!written) {
                logError("ERROR: Cannot write embedded texture %ld to %s.", number, file.c_str());
                return nullptr;
            }
            std::vector<std::string>& files = m_asset.embeddedFiles;
            if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
        }
        m_embeddedLoaded[size_t(number)] = 1;
    }
    if (file.empty()) return nullptr;
    // A file the scene's paths do not find would read as black: the material keeps its colour.
    // So would a set of UV tiles (<UDIM>) none of whose tiles is found. A name of frames or
    // attributes (<frameNum>) names no one file before the render: the bitmap expands it.
    if (const PathResolver* paths = m_ctx.asset ? m_ctx.asset->paths.get() : nullptr; paths && !embedded) {
        const int32_t tags = TsUtils::getPathTagFlags(file.c_str());
        bool found = true;
        if (tags == 0)
            paths->resolve(file.c_str(), &found);
        else if ((tags & ~TsUtils::kTileKindMask) == 0)
            found = !findTextureTiles(file.c_str(), paths).empty();
        if (!found) {
            logWarning(
                "Warning: texture '%s' of material '%s' in '%s' is not found: the material shows its "
                "colour without it.",
                file.c_str(), m_currentMaterial->getPluginName(), m_fileName.c_str());
            return nullptr;
        }
    }
    const std::string base = std::to_string(m_textureCounter++);
    TsUtils::ZelkPlugin* buffer =
        m_materialPlugins->scene->createPlugin("BitmapBuffer", ("bitmap_" + base).c_str());
    TsUtils::ZelkPlugin* texture =
        m_materialPlugins->scene->createPlugin("TexBitmap", ("texture_" + base).c_str());
    if (!buffer || !texture) return nullptr;
    buffer->setParameter(m_params.own(new DefStringParam("file", file.c_str())));
    // Data textures (glossiness, metalness, normals) are read linearly.
    buffer->setParameter(m_params.own(new DefIntParam("transfer_function", data ? 0 : 2, 1)));
    texture->setParameter(m_params.own(new DefPluginParam("bitmap", buffer, nullptr, 1)));
    // The library's placement and flags, as the slot conversion reads them from a texture.
    const InterchangeTextureOptions o = interchangeTextureOptions(material, type);
    if (o.hasTransform || o.decal) {
        if (TsUtils::ZelkPlugin* uvw =
                m_materialPlugins->scene->createPlugin("UVWGenChannel", ("uvw_" + base).c_str())) {
            Transform t;
            t.m.col[0] = {o.scale[0], 0, 0};
            t.m.col[1] = {0, o.scale[1], 0};
            t.offs = {o.offset[0], o.offset[1], 0};
            uvw->setParameter(m_params.own(new DefTransformParam("uvw_transform", t, 1)));
            // The meshes carry their coordinates as channel 0.
            uvw->setParameter(m_params.own(new DefIntParam("uvw_channel", 0, 1)));
            if (o.decal) {
                uvw->setParameter(m_params.own(new DefIntParam("crop_u", 1, 1)));
                uvw->setParameter(m_params.own(new DefIntParam("crop_v", 1, 1)));
            }
            texture->setParameter(m_params.own(new DefPluginParam("uvwgen", uvw, nullptr, 1)));
        }
    }
    if (o.invert) texture->setParameter(m_params.own(new DefIntParam("invert", 1, 1)));
    m_currentMaterial->setParameter(
        m_params.own(new DefPluginParam(slot, texture, o.useAlpha || alpha ? "out_alpha" : nullptr, 1)));
    return texture;
}

void InterchangeImport::warnUnreadFeatures(const aiMaterial& m, const std::string& name) {
    const bool gltf = m_source == kSourceGltf;
    auto has = [&](aiTextureType t) { return aiGetMaterialTextureCount(&m, t) > 0; };
    std::vector<std::string> left;
    if (has(aiTextureType_LIGHTMAP) || has(aiTextureType_AMBIENT_OCCLUSION))
        left.push_back("an occlusion map");
    // The library gives glTF's one texture of both also as a metalness and a roughness one.
    if (gltf && has(aiTextureType_UNKNOWN)) {
        left.push_back("a metallic-roughness texture");
    } else {
        if (has(aiTextureType_METALNESS)) left.push_back("a metalness texture");
        if (has(aiTextureType_DIFFUSE_ROUGHNESS)) left.push_back("a roughness texture");
    }
    if (has(aiTextureType_HEIGHT)) left.push_back("a bump map of heights");
    if (has(aiTextureType_OPACITY)) left.push_back("an opacity map");
    if (has(aiTextureType_CLEARCOAT)) left.push_back("a clear-coat texture");
    aiColor4D sheen(0, 0, 0, 0);
    if (has(aiTextureType_SHEEN) ||
        (aiGetMaterialColor(&m, AI_MATKEY_SHEEN_COLOR_FACTOR, &sheen) == AI_SUCCESS &&
         (sheen.r > 0 || sheen.g > 0 || sheen.b > 0)))
        left.push_back("a sheen");
    // The meshes carry their first set of coordinates only, and every texture repeats (or,
    // as a decal, shows once).
    int32_t otherSet = -1;
    bool clamped = false, mirrored = false;
    for (int t = aiTextureType_DIFFUSE; t <= aiTextureType_TRANSMISSION; ++t) {
        if (!has(aiTextureType(t))) continue;
        int v = 0;
        unsigned n = 1;
        if (aiGetMaterialIntegerArray(&m, AI_MATKEY_UVWSRC(aiTextureType(t), 0), &v, &n) == AI_SUCCESS &&
            n == 1 && v > 0)
            otherSet = std::max(otherSet, int32_t(v));
        for (int axis = 0; axis < 2; ++axis) {
            n = 1;
            const aiReturn read =
                axis == 0
                    ? aiGetMaterialIntegerArray(&m, AI_MATKEY_MAPPINGMODE_U(aiTextureType(t), 0), &v, &n)
                    : aiGetMaterialIntegerArray(&m, AI_MATKEY_MAPPINGMODE_V(aiTextureType(t), 0), &v, &n);
            if (read != AI_SUCCESS || n != 1) continue;
            clamped = clamped || v == aiTextureMapMode_Clamp;
            mirrored = mirrored || v == aiTextureMapMode_Mirror;
        }
    }
    if (otherSet > 0) left.push_back("a texture of coordinate set " + std::to_string(otherSet));
    if (clamped) left.push_back("a texture clamped at its edges (it repeats)");
    if (mirrored) left.push_back("a mirrored repeat (it repeats unmirrored)");
    if (left.empty()) return;
    std::string list;
    for (size_t i = 0; i < left.size(); ++i)
        list += (i == 0 ? "" : i + 1 == left.size() ? " and " : ", ") + left[i];
    logWarning("Warning: material '%s' of '%s' has %s, which the import does not take.",
               interchangeUtf8Name(name.c_str()).c_str(), m_fileName.c_str(), list.c_str());
}

void InterchangeImport::convertMaterial(uint32_t index) {
    if (index >= m_materials.size() || m_materials[index].id != kNoMaterial) return;
    MaterialEntry& entry = m_materials[index];
    const std::string name = entry.name.c_str();
    if (auto found = m_materialNames.find(name); found != m_materialNames.end()) {
        entry.id = found->second;
        return;
    }
    if (!m_materialConverter) return;
    if (!m_materialPlugins) {
        TsUtils::PluginManager* types = m_scene.hub() ? m_scene.hub()->pluginManager : nullptr;
        if (!types) return;
        m_materialPlugins = std::make_unique<ParsedScene>();
        m_materialPlugins->plugins.reset(TsUtils::newLocalPluginManager(types));
        m_materialPlugins->scene =
            std::make_unique<TsUtils::ZelkScene>(*m_materialPlugins->plugins, nullptr, 0);
        m_load = std::make_unique<TssceneLoad>(m_ctx);
    }
    TsUtils::ZelkPlugin* brdf = m_materialPlugins->scene->createPlugin("BRDFZelkMtl", name.c_str());
    if (!brdf) return;
    m_currentMaterial = brdf;
    const aiMaterial& m = *m_ai->mMaterials[index];
    const bool gltf = m_source == kSourceGltf;
    // glTF's alpha mode: an opaque material ignores its base colour's alpha; a masked or
    // blended one also takes the alpha of its base colour texture. A mask cuts, it lets no
    // light through: its factor alpha is no refraction, and the texture's alpha stands for the cut.
    aiString alphaMode;
    const bool hasAlphaMode =
        gltf && aiGetMaterialString(&m, AI_MATKEY_GLTF_ALPHAMODE, &alphaMode) == AI_SUCCESS;
    const bool gltfOpaque = hasAlphaMode && alphaMode == aiString("OPAQUE");
    const bool gltfMask = hasAlphaMode && alphaMode == aiString("MASK");
    const bool textureAlpha = hasAlphaMode && !gltfOpaque;
    const float opacity = gltfOpaque || gltfMask ? 1.0f : floatKey(m, "$mat.opacity", 1.0f);
    const float transmission = floatKey(m, "$mat.transmission.factor", 0.0f);
    const float grey = std::fmax(1.0f - opacity, transmission);
    const bool pbr = intKey(m, "$mat.shadingm", 3) == aiShadingMode_PBR_BRDF;
    const float ior = floatKey(m, "$mat.refracti", pbr ? 1.0f : 1.52f);
    auto color = [&](const char* param, const AColor& c) {
        brdf->setParameter(m_params.own(new DefAColorParam(param, c, 1)));
    };
    auto scalar = [&](const char* param, float v) {
        brdf->setParameter(m_params.own(new DefFloatParam(param, v, 1)));
    };
    auto integer = [&](const char* param, int v) {
        brdf->setParameter(m_params.own(new DefIntParam(param, v, 1)));
    };
    // The white material the library makes up for a file without one of its own (for vertex
    // colours, which are not read), white in its specular colour too, renders as white as a pale
    // sky: such a mesh takes the grey the library gives an OBJ or OFF file without a material,
    // without a reflection. A binary STL's header colour stays, white too: it is no file without one.
    const AColor diffuse = colorKey(m, "$clr.diffuse");
    const bool madeUp = m_noFileMaterials && diffuse.r == 1 && diffuse.g == 1 && diffuse.b == 1;
    color("diffuse", madeUp ? AColor{0.6f, 0.6f, 0.6f, 1} : diffuse);
    color("self_illumination", colorKey(m, "$clr.emissive"));
    color("reflect", gltf ? AColor{1, 1, 1, 1} : madeUp ? AColor{0, 0, 0, 1} : colorKey(m, "$clr.specular"));
    // Reflections weighed by Fresnel at the file's fixed IOR, as the imported material is made.
    integer("fresnel", 1);
    integer("fresnel_ior_lock", 0);
    scalar("fresnel_ior", 1.5f);
    color("refract", AColor{grey, grey, grey, 1});
    scalar("refract_ior", ior);
    integer("brdf_type", 4);
    scalar("gtr_gamma", 2.0f);
    if (meanOf(AColor{grey, grey, grey, 1}) > 1e-6f) integer("refract_affect_shadows", 1);
    // A metal-roughness material (glTF's, and other files that give the factors): without them
    // every surface would be a mirror-smooth dielectric, a rough floor and a metal alike. A
    // factor scales its texture (exporters write 1 and keep the values there), and the slots
    // cannot read one channel of a texture: such a material keeps the plain reflection.
    const bool packedTexture = gltf && aiGetMaterialTextureCount(&m, aiTextureType_UNKNOWN) > 0;
    const bool roughnessTexture =
        packedTexture || aiGetMaterialTextureCount(&m, aiTextureType_DIFFUSE_ROUGHNESS) > 0;
    const bool metalnessTexture = packedTexture || aiGetMaterialTextureCount(&m, aiTextureType_METALNESS) > 0;
    float factor = 0;
    bool useRoughness = false;
    if (!roughnessTexture && aiGetMaterialFloat(&m, AI_MATKEY_ROUGHNESS_FACTOR, &factor) == AI_SUCCESS) {
        useRoughness = true;
        integer("option_use_roughness", 1);
        scalar("reflect_glossiness", std::fmin(std::fmax(factor, 0.0f), 1.0f));
    }
    if (!metalnessTexture && aiGetMaterialFloat(&m, AI_MATKEY_METALLIC_FACTOR, &factor) == AI_SUCCESS)
        scalar("metalness", std::fmin(std::fmax(factor, 0.0f), 1.0f));
    // glTF's clear coat is a clear varnish of index 1.5 over the base: the material's coat, at
    // the factor's amount and with its own roughness (read through the same switch).
    if (gltf && aiGetMaterialFloat(&m, AI_MATKEY_CLEARCOAT_FACTOR, &factor) == AI_SUCCESS && factor > 0) {
        scalar("coat_amount", std::fmin(factor, 1.0f));
        float roughness = 0;
        aiGetMaterialFloat(&m, AI_MATKEY_CLEARCOAT_ROUGHNESS_FACTOR, &roughness);
        roughness = std::fmin(std::fmax(roughness, 0.0f), 1.0f);
        scalar("coat_glossiness", useRoughness ? roughness : 1.0f - roughness);
        scalar("coat_ior", 1.5f);
    }
    // A Phong exponent without a roughness factor (an OBJ's Ns) shapes the highlight: without
    // it every specular colour would be a mirror. The lobe
    // of exponent n is close to a microfacet one of alpha sqrt(2 / (n + 2)), the roughness squared.
    if (!gltf && !pbr && !roughnessTexture &&
        aiGetMaterialFloat(&m, AI_MATKEY_ROUGHNESS_FACTOR, &factor) != AI_SUCCESS &&
        aiGetMaterialFloat(&m, AI_MATKEY_SHININESS, &factor) == AI_SUCCESS && std::isfinite(factor)) {
        integer("option_use_roughness", 1);
        scalar("reflect_glossiness", std::pow(2.0f / (std::fmax(factor, 0.0f) + 2.0f), 0.25f));
    }

    const int baseColor = aiGetMaterialTextureCount(&m, aiTextureType_DIFFUSE) > 0 ? aiTextureType_DIFFUSE
                                                                                   : aiTextureType_BASE_COLOR;
    // glTF's base colour and emissive factors scale their textures (the base colour's is white
    // unless the file says otherwise).
    if (TsUtils::ZelkPlugin* texture = bindTexture(m, baseColor, "diffuse", false); texture && gltf)
        texture->setParameter(m_params.own(new DefAColorParam("color_mult", diffuse, 1)));
    if (textureAlpha) bindTexture(m, baseColor, "opacity", false, true);
    // An FBX PBR material (Maya's Stingray, 3ds Max's Physical) gives its emission map as the
    // library's PBR emission type, not the plain emissive one.
    const int emission = aiGetMaterialTextureCount(&m, aiTextureType_EMISSIVE) > 0
                             ? aiTextureType_EMISSIVE
                             : aiTextureType_EMISSION_COLOR;
    if (TsUtils::ZelkPlugin* texture = bindTexture(m, emission, "self_illumination", false); texture && gltf)
        texture->setParameter(
            m_params.own(new DefAColorParam("color_mult", colorKey(m, "$clr.emissive"), 1)));
    if (!gltf) bindTexture(m, aiTextureType_SPECULAR, "reflect", false);
    // A tangent-space normal map, green towards the image's top (glTF's convention, and the
    // renderer's), scaled by the file's normal scale.
    if (bindTexture(m, aiTextureType_NORMALS, "bump_map", true)) {
        integer("bump_type", 1);
        float scale = 1;
        unsigned n = 1;
        if (aiGetMaterialFloatArray(&m, AI_MATKEY_GLTF_TEXTURE_SCALE(aiTextureType_NORMALS, 0), &scale, &n) !=
                AI_SUCCESS ||
            n != 1 || !std::isfinite(scale))
            scale = 1;
        scalar("bump_amount", scale);
    }
    warnUnreadFeatures(m, name);

    const int32_t id = m_materialConverter->convertMaterial(m_scene, brdf, *m_load);
    if (id != kNoMaterial)
        m_materialConverter->nameImportedMaterial(m_scene, id, interchangeUtf8Name(name.c_str()).c_str(),
                                                  *m_load);
    m_currentMaterial = nullptr;
    entry.id = id;
    m_materialNames[name] = id;
}

// ---- Cameras

std::array<float, 6> InterchangeImport::recordBounds() const {
    std::array<float, 6> b = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
    for (const InterchangeNodeRecord& r : m_asset.records) {
        if (!r.blas) continue;
        const BLASBounds box = r.blas->computeBounds();
        if (box.min[0] > box.max[0] || box.min[1] > box.max[1] || box.min[2] > box.max[2]) continue;
        for (int c = 0; c < 8; ++c) {
            const float p[3] = {(c & 1) ? box.max[0] : box.min[0], (c & 2) ? box.max[1] : box.min[1],
                                (c & 4) ? box.max[2] : box.min[2]};
            for (int k = 0; k < 3; ++k) {
                const float v =
                    r.world[k] * p[0] + r.world[3 + k] * p[1] + r.world[6 + k] * p[2] + r.world[9 + k];
                b[size_t(k)] = std::fmin(b[size_t(k)], v);
                b[size_t(k) + 3] = std::fmax(b[size_t(k) + 3], v);
            }
        }
    }
    return b;
}

void InterchangeImport::convertCameras() {
    CameraState* active = m_scene.activeCameraState();
    const float scale = active ? active->sceneScale : 0.01f;
    const int32_t upAxisZ = active ? active->upAxisZ : 1;
    const bool newScene = m_ctx.loadFlags == kLoadNewScene;
    const unsigned count = m_ai->mNumCameras > 0 ? m_ai->mNumCameras : (newScene ? 1u : 0u);
    int32_t unnamed = 0;
    for (unsigned i = 0; i < count; ++i) {
        const aiCamera* ai = i < m_ai->mNumCameras ? m_ai->mCameras[i] : nullptr;
        const CharString name = ai && ai->mName.length
                                    ? CharString(interchangeUtf8Name(ai->mName.C_Str()).c_str())
                                    : CharString(("camera" + std::to_string(++unnamed)).c_str());
        // The first camera of a new scene becomes the scene's camera 0, which the render uses.
        CameraState* c = nullptr;
        if (newScene && i == 0 && m_scene.cameras().count() > 0) {
            c = m_scene.cameras()[0].get();
            c->copiedFromPrevious = 0;
        } else {
            c = new CameraState;
            m_scene.cameras().add(CameraRef(c));
            const int32_t n = m_scene.cameras().count();
            if (n >= 2) {
                *c = *m_scene.cameras()[n - 2].get();
                c->copiedFromPrevious = 1;
            } else {
                c->copiedFromPrevious = 0;
            }
        }
        c->changed = 1;
        c->sceneScale = scale;
        c->upAxisZ = upAxisZ;
        c->name = name;
        c->lensFlags = 0;
        // The film gate in scene units, as the tsscene cameras have it: the lens then keeps the
        // image distance positive for every field of view.
        c->filmWidth = 36.0f * (scale > 0 ? 0.001f / scale : 0.001f);
        c->imageDistance = 10;
        c->focalLength = 5;
        c->zoom = 1;
        c->lensShift = c->horizontalShift = c->horizontalOffset = c->verticalOffset = 0;
        c->aperture = 1;
        c->focusDistance = 10;
        c->centerBias = 0;
        c->bladeCount = 5;
        c->bladeRotation = c->bladeRotationRadians = c->anisotropy = 0;
        c->orthographicWidth = 1000;

        float fov = 75.0f;
        if (ai) {
            const float lookAt[3] = {ai->mLookAt.x, ai->mLookAt.y, ai->mLookAt.z};
            const float up[3] = {ai->mUp.x, ai->mUp.y, ai->mUp.z};
            // The glTF reader also copies the camera node's translation into the camera, which
            // the node's transform already carries: there the camera sits at its node's origin.
            const aiVector3D p = m_source == kSourceGltf ? aiVector3D(0, 0, 0) : ai->mPosition;
            const float position[3] = {p.x, p.y, p.z};
            interchangeCameraFrame(m_cameraTransforms[i].data(), lookAt, up, position, c->frame);
            if (ai->mHorizontalFOV > 1e-6f)
                fov = interchangeHorizontalFov(ai->mHorizontalFOV, ai->mAspect, m_source == kSourceGltf);
            // An orthographic camera: the library gives half its width in the camera node's
            // space, which the node's scale (and an append's) carries into the scene.
            if (ai->mOrthographicWidth > 0) {
                const float* x = m_cameraTransforms[i].data();
                c->lensFlags = kCameraOrthographic;
                c->orthographicWidth =
                    2.0f * ai->mOrthographicWidth * std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            }
        } else {
            // The default camera frames what the file holds, from outside it.
            c->frameBounds(recordBounds().data(), fov);
        }
        c->changed = 1;
        c->fov = fov;
        c->explicitFov = 1;
        c->exposureMode = 0;
        c->focalLength = focalLengthForFov(fov * 3.1415927f / 180.0f, c->physicalSetup());
        c->imageDistance = thinLensImageDistance(c->focusDistance, c->focalLength, c->imageDistance);
    }
}

}  // namespace nebx
