// Small interchange files the tests write themselves: glTF scenes (meshes with their
// materials, a node tree, cameras) with the geometry in an embedded buffer.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nebx::testing {

inline std::string base64(const std::vector<uint8_t>& bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = uint32_t(bytes[i]) << 16 |
                           (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0);
        out += k[n >> 18 & 63];
        out += k[n >> 12 & 63];
        out += i + 1 < bytes.size() ? k[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? k[n & 63] : '=';
    }
    return out;
}

// One mesh's positions, normals, texture coordinates (none, or two per vertex) and triangle
// indices, with its material's index.
struct GltfMesh {
    std::vector<float> positions, normals, uvs;
    std::vector<uint32_t> indices;
    int material = 0;
    void quad(const float corner[4][3], const float normal[3]) {
        const uint32_t first = uint32_t(positions.size() / 3);
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k) {
                positions.push_back(corner[c][k]);
                normals.push_back(normal[k]);
            }
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(first + i);
    }
};

// A unit box standing on y = 0 (counter-clockwise seen from outside).
inline GltfMesh gltfBox(int material) {
    GltfMesh m;
    m.material = material;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            float corners[4][3], normal[3] = {0, 0, 0};
            normal[axis] = float(side);
            const float us[4] = {-1, 1, 1, -1}, vs[4] = {-1, -1, 1, 1};
            for (int c = 0; c < 4; ++c) {
                corners[c][axis] = 0.5f * side;
                corners[c][u] = 0.5f * us[c] * side;
                corners[c][v] = 0.5f * vs[c];
            }
            for (auto& c : corners) c[1] += 0.5f;
            m.quad(corners, normal);
        }
    return m;
}

// A square of half size h at y = 0, facing +Y.
inline GltfMesh gltfPlane(int material, float h) {
    GltfMesh m;
    m.material = material;
    const float corners[4][3] = {{-h, 0, h}, {h, 0, h}, {h, 0, -h}, {-h, 0, -h}};
    const float up[3] = {0, 1, 0};
    m.quad(corners, up);
    return m;
}

// The square with texture coordinates that show the image upright to a viewer above it with -Z
// away: the image's top row along the far (-Z) edge, its left column along -X.
inline GltfMesh gltfTexturedPlane(int material, float h) {
    GltfMesh m = gltfPlane(material, h);
    m.uvs = {0, 1, 1, 1, 1, 0, 0, 0};
    return m;
}

struct GltfNode {
    std::string name;
    std::vector<int> meshes;  // glTF has one mesh per node; several become primitives of one
    int camera = -1;
    int light = -1;  // a point light of the scene's
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};  // x, y, z, w
    std::vector<int> children;
};

struct GltfMaterial {
    std::string name;
    float color[3] = {0.5f, 0.5f, 0.5f};
    int baseColorTexture = -1;  // a texture index (one texture per image)
    int metallicRoughnessTexture = -1;
    float metallic = 0, roughness = 1;
    float alpha = 1;             // the base colour's
    std::string alphaMode = "";  // "" leaves it out (opaque)
    std::string extra = "";      // more members of the material's object, each after a comma
};

struct GltfScene {
    std::vector<GltfMesh> meshes;
    std::vector<GltfMaterial> materials;
    std::vector<GltfNode> nodes;
    std::vector<int> roots;
    std::vector<float> cameraYFov;             // one perspective camera per entry
    std::vector<float> cameraAspect;           // its aspect ratio (1 past the end, 0 none given)
    std::vector<float> cameraXMag;             // then one orthographic camera (square) per entry
    std::vector<std::vector<uint8_t>> images;  // PNG files, embedded as data URIs
    std::vector<float> pointLights;            // one white point light per entry, its candela
};

// An n x n PNG (n up to 64) of four coloured quadrants: red top left, green top right, blue
// bottom left, white bottom right. Made byte by byte (stored blocks, no compression library).
inline std::vector<uint8_t> quadrantPng(uint32_t n) {
    auto crc = [](const uint8_t* p, size_t count) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < count; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
    };
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        be32(out, uint32_t(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(out, crc(body.data(), body.size()));
    };
    std::vector<uint8_t> header;
    be32(header, n);
    be32(header, n);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk("IHDR", header);
    static const uint8_t kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < n; ++y) {
        raw.push_back(0);  // no filter
        for (uint32_t x = 0; x < n; ++x) {
            const uint8_t* c = kColours[(y >= n / 2 ? 2 : 0) + (x >= n / 2 ? 1 : 0)];
            raw.insert(raw.end(), c, c + 3);
        }
    }
    const uint16_t len = uint16_t(raw.size());
    std::vector<uint8_t> z = {
        0x78, 0x01, 0x01, uint8_t(len), uint8_t(len >> 8), uint8_t(~len), uint8_t(~len >> 8)};
    z.insert(z.end(), raw.begin(), raw.end());
    uint32_t a = 1, b = 0;
    for (uint8_t x : raw) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    be32(z, b << 16 | a);
    chunk("IDAT", z);
    chunk("IEND", {});
    return out;
}

// A 2 x 2 PNG of four colours.
inline std::vector<uint8_t> tinyPng() { return quadrantPng(2); }

inline void appendBytes(std::vector<uint8_t>& buffer, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    buffer.insert(buffer.end(), p, p + bytes);
}

inline std::string joinInts(const std::vector<int>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s;
}

// The glTF text of the scene. A node's meshes become primitives of one glTF mesh per node.
inline std::string writeGltf(const GltfScene& scene) {
    std::vector<uint8_t> buffer;
    std::string views, accessors;
    std::vector<int> firstAccessor;
    int view = 0;
    char text[512];
    // One buffer view of the bytes and its accessor; bounds closes the accessor (the
    // positions' min and max).
    const auto addAccessor = [&](const void* data, size_t bytes, int componentType, size_t count,
                                 const char* type, const char* bounds) {
        std::snprintf(text, sizeof text, "%s{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu}",
                      view ? "," : "", buffer.size(), bytes);
        views += text;
        appendBytes(buffer, data, bytes);
        std::snprintf(text, sizeof text,
                      "%s{\"bufferView\":%d,\"componentType\":%d,\"count\":%zu,\"type\":\"%s\"%s}",
                      view ? "," : "", view, componentType, count, type, bounds);
        accessors += text;
        ++view;
    };
    for (const GltfMesh& m : scene.meshes) {
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (size_t i = 0; i < m.positions.size(); ++i) {
            lo[i % 3] = std::fmin(lo[i % 3], m.positions[i]);
            hi[i % 3] = std::fmax(hi[i % 3], m.positions[i]);
        }
        const size_t vertices = m.positions.size() / 3;
        firstAccessor.push_back(view);
        char bounds[256];
        std::snprintf(bounds, sizeof bounds, ",\"min\":[%g,%g,%g],\"max\":[%g,%g,%g]", lo[0], lo[1], lo[2],
                      hi[0], hi[1], hi[2]);
        addAccessor(m.positions.data(), m.positions.size() * 4, 5126, vertices, "VEC3", bounds);
        addAccessor(m.normals.data(), m.normals.size() * 4, 5126, vertices, "VEC3", "");
        if (!m.uvs.empty()) addAccessor(m.uvs.data(), m.uvs.size() * 4, 5126, vertices, "VEC2", "");
        addAccessor(m.indices.data(), m.indices.size() * 4, 5125, m.indices.size(), "SCALAR", "");
    }
    std::string nodes, meshes;
    std::vector<std::vector<int>> meshLists;  // nodes with the same meshes share one glTF mesh
    for (size_t n = 0; n < scene.nodes.size(); ++n) {
        const GltfNode& node = scene.nodes[n];
        std::snprintf(text, sizeof text,
                      "%s{\"name\":\"%s\",\"translation\":[%g,%g,%g],\"rotation\":[%.7f,%.7f,%.7f,%.7f]",
                      n ? "," : "", node.name.c_str(), node.translation[0], node.translation[1],
                      node.translation[2], node.rotation[0], node.rotation[1], node.rotation[2],
                      node.rotation[3]);
        nodes += text;
        int shared = -1;
        for (size_t i = 0; i < meshLists.size(); ++i)
            if (meshLists[i] == node.meshes) shared = int(i);
        if (!node.meshes.empty() && shared >= 0) nodes += ",\"mesh\":" + std::to_string(shared);
        if (!node.meshes.empty() && shared < 0) {
            nodes += ",\"mesh\":" + std::to_string(meshLists.size());
            meshLists.push_back(node.meshes);
            std::string prims;
            for (size_t i = 0; i < node.meshes.size(); ++i) {
                const int a = firstAccessor[size_t(node.meshes[i])];
                const GltfMesh& mesh = scene.meshes[size_t(node.meshes[i])];
                const std::string uv =
                    mesh.uvs.empty() ? std::string() : ",\"TEXCOORD_0\":" + std::to_string(a + 2);
                std::snprintf(
                    text, sizeof text,
                    "%s{\"attributes\":{\"POSITION\":%d,\"NORMAL\":%d%s},\"indices\":%d,\"material\":%d}",
                    i ? "," : "", a, a + 1, uv.c_str(), a + (mesh.uvs.empty() ? 2 : 3), mesh.material);
                prims += text;
            }
            meshes += std::string(meshes.empty() ? "" : ",") + "{\"primitives\":[" + prims + "]}";
        }
        if (node.camera >= 0) nodes += ",\"camera\":" + std::to_string(node.camera);
        if (node.light >= 0)
            nodes +=
                ",\"extensions\":{\"KHR_lights_punctual\":{\"light\":" + std::to_string(node.light) + "}}";
        if (!node.children.empty()) nodes += ",\"children\":[" + joinInts(node.children) + "]";
        nodes += "}";
    }
    std::string materials;
    for (size_t i = 0; i < scene.materials.size(); ++i) {
        const GltfMaterial& m = scene.materials[i];
        const std::string texture =
            m.baseColorTexture < 0
                ? std::string()
                : ",\"baseColorTexture\":{\"index\":" + std::to_string(m.baseColorTexture) + "}";
        const std::string metalRough =
            m.metallicRoughnessTexture < 0
                ? std::string()
                : ",\"metallicRoughnessTexture\":{\"index\":" + std::to_string(m.metallicRoughnessTexture) +
                      "}";
        const std::string mode =
            m.alphaMode.empty() ? std::string() : "\"alphaMode\":\"" + m.alphaMode + "\",";
        std::snprintf(
            text, sizeof text,
            "%s{%s%s\"pbrMetallicRoughness\":{\"baseColorFactor\":[%g,%g,%g,%g],\"metallicFactor\":%g,"
            "\"roughnessFactor\":%g%s%s}%s}",
            i ? "," : "", m.name.empty() ? "" : ("\"name\":\"" + m.name + "\",").c_str(), mode.c_str(),
            m.color[0], m.color[1], m.color[2], m.alpha, m.metallic, m.roughness, texture.c_str(),
            metalRough.c_str(), m.extra.c_str());
        materials += text;
    }
    std::string cameras;
    for (size_t i = 0; i < scene.cameraYFov.size(); ++i) {
        const float aspect = i < scene.cameraAspect.size() ? scene.cameraAspect[i] : 1.0f;
        char ratio[48] = "";
        if (aspect > 0) std::snprintf(ratio, sizeof ratio, "\"aspectRatio\":%g,", aspect);
        std::snprintf(text, sizeof text,
                      "%s{\"type\":\"perspective\",\"perspective\":{\"yfov\":%g,%s\"znear\":0.1,"
                      "\"zfar\":1000}}",
                      i ? "," : "", scene.cameraYFov[i], ratio);
        cameras += text;
    }
    for (size_t i = 0; i < scene.cameraXMag.size(); ++i) {
        std::snprintf(text, sizeof text,
                      "%s{\"type\":\"orthographic\",\"orthographic\":{\"xmag\":%g,\"ymag\":%g,\"znear\":0.1,"
                      "\"zfar\":1000}}",
                      cameras.empty() ? "" : ",", scene.cameraXMag[i], scene.cameraXMag[i]);
        cameras += text;
    }
    std::string out = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" +
                      joinInts(scene.roots) + "]}],\"nodes\":[" + nodes + "],\"meshes\":[" + meshes + "],";
    if (!cameras.empty()) out += "\"cameras\":[" + cameras + "],";
    if (!scene.pointLights.empty()) {
        std::string lights;
        for (size_t i = 0; i < scene.pointLights.size(); ++i) {
            std::snprintf(text, sizeof text, "%s{\"type\":\"point\",\"intensity\":%g}", i ? "," : "",
                          scene.pointLights[i]);
            lights += text;
        }
        out +=
            "\"extensionsUsed\":[\"KHR_lights_punctual\"],\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[" +
            lights + "]}},";
    }
    if (!materials.empty()) out += "\"materials\":[" + materials + "],";
    if (!scene.images.empty()) {
        std::string images, textures;
        for (size_t i = 0; i < scene.images.size(); ++i) {
            images += std::string(i ? "," : "") + "{\"uri\":\"data:image/png;base64," +
                      base64(scene.images[i]) + "\"}";
            textures += std::string(i ? "," : "") + "{\"source\":" + std::to_string(i) + "}";
        }
        out += "\"images\":[" + images + "],\"textures\":[" + textures + "],";
    }
    out += "\"accessors\":[" + accessors + "],\"bufferViews\":[" + views +
           "],\"buffers\":[{\"byteLength\":" + std::to_string(buffer.size()) +
           ",\"uri\":\"data:application/octet-stream;base64," + base64(buffer) + "\"}]}";
    return out;
}

// A red unit box on a grey 6 x 6 plane, and a camera at (0, 1.5, 4) looking down at the box's
// centre (0, 0.5, 0).
inline GltfScene boxOnPlaneScene() {
    GltfScene s;
    s.meshes = {gltfBox(0), gltfPlane(1, 3)};
    s.materials = {{"red", {0.8f, 0.05f, 0.05f}}, {"grey", {0.5f, 0.5f, 0.5f}}};
    GltfNode box, floor, view;
    box.name = "box";
    box.meshes = {0};
    floor.name = "floor";
    floor.meshes = {1};
    view.name = "view";
    view.camera = 0;
    view.translation[1] = 1.5f;
    view.translation[2] = 4;
    const float pitch = -std::atan2(1.0f, 4.0f);
    view.rotation[0] = std::sin(pitch / 2);
    view.rotation[3] = std::cos(pitch / 2);
    s.nodes = {box, floor, view};
    s.roots = {0, 1, 2};
    s.cameraYFov = {0.6f};
    return s;
}

inline std::string boxOnPlaneGltf() { return writeGltf(boxOnPlaneScene()); }

}  // namespace nebx::testing
