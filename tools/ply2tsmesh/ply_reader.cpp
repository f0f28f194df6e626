#include "tools/ply2tsmesh/ply_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "sdkutils/proxy/mesh_voxel.h"
#include "sdkutils/proxy/vertex_normals.h"
#include "sdkutils/proxy/voxel_list_mesh.h"

namespace kxply {

namespace {

enum class Format { Ascii, Little, Big };

enum class Type { None, Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

Type typeOf(const std::string& name) {
    if (name == "char" || name == "int8") return Type::Int8;
    if (name == "uchar" || name == "uint8") return Type::UInt8;
    if (name == "short" || name == "int16") return Type::Int16;
    if (name == "ushort" || name == "uint16") return Type::UInt16;
    if (name == "int" || name == "int32") return Type::Int32;
    if (name == "uint" || name == "uint32") return Type::UInt32;
    if (name == "float" || name == "float32") return Type::Float32;
    if (name == "double" || name == "float64") return Type::Float64;
    return Type::None;
}

size_t sizeOf(Type t) {
    switch (t) {
        case Type::Int8:
        case Type::UInt8:
            return 1;
        case Type::Int16:
        case Type::UInt16:
            return 2;
        case Type::Int32:
        case Type::UInt32:
        case Type::Float32:
            return 4;
        case Type::Float64:
            return 8;
        default:
            return 0;
    }
}

struct Property {
    std::string name;
    Type type = Type::None;
    Type countType = Type::None;  // not None for a list
};

struct Element {
    std::string name;
    uint64_t count = 0;
    std::vector<Property> properties;
};

// A value of type T from its bytes in host order.
template <typename T>
double loadAs(const unsigned char* b) {
    T v;
    std::memcpy(&v, b, sizeof v);
    return double(v);
}

// Reads values one at a time from the body, in the file's format; every read checks the bytes
// that are left.
class Body {
public:
    Body(const unsigned char* data, size_t size, Format format)
        : m_p(data), m_end(data + size), m_format(format) {}

    size_t remaining() const { return size_t(m_end - m_p); }

    bool read(Type type, double& value) {
        if (m_format == Format::Ascii) return readText(value);
        const size_t n = sizeOf(type);
        if (remaining() < n) return false;
        unsigned char b[8];
        std::memcpy(b, m_p, n);
        m_p += n;
        if (m_format == Format::Big) std::reverse(b, b + n);
        switch (type) {
            case Type::Int8:
                value = loadAs<int8_t>(b);
                break;
            case Type::UInt8:
                value = loadAs<uint8_t>(b);
                break;
            case Type::Int16:
                value = loadAs<int16_t>(b);
                break;
            case Type::UInt16:
                value = loadAs<uint16_t>(b);
                break;
            case Type::Int32:
                value = loadAs<int32_t>(b);
                break;
            case Type::UInt32:
                value = loadAs<uint32_t>(b);
                break;
            case Type::Float32:
                value = loadAs<float>(b);
                break;
            case Type::Float64:
                value = loadAs<double>(b);
                break;
            default:
                return false;
        }
        return true;
    }

    // The fewest bytes one value of the type takes (for bounding counts by the file's size).
    size_t minimumBytes(Type type) const { return m_format == Format::Ascii ? 1 : sizeOf(type); }

private:
    bool readText(double& value) {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n')) ++m_p;
        const unsigned char* start = m_p;
        while (m_p < m_end && !(*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n')) ++m_p;
        if (m_p == start || m_p - start > 63) return false;
        char text[64];
        std::memcpy(text, start, size_t(m_p - start));
        text[m_p - start] = 0;
        char* stop = nullptr;
        value = std::strtod(text, &stop);
        return stop && *stop == 0;
    }

    const unsigned char* m_p;
    const unsigned char* m_end;
    Format m_format;
};

// Splits a header line into words.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t j = i;
        while (j < line.size() && !(line[j] == ' ' || line[j] == '\t' || line[j] == '\r')) ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

bool parseCount(const std::string& text, uint64_t& count) {
    if (text.empty() || text.size() > 19) return false;
    count = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + uint64_t(c - '0');
    }
    return true;
}

int findProperty(const Element& e, std::initializer_list<const char*> names) {
    for (const char* name : names)
        for (size_t i = 0; i < e.properties.size(); ++i)
            if (e.properties[i].name == name) return int(i);
    return -1;
}

// The header: the elements and the offset of the body.
bool readHeader(const unsigned char* data, size_t size, Format& format, std::vector<Element>& elements,
                size_t& bodyOffset, std::string& error) {
    size_t pos = 0;
    bool sawFormat = false;
    int lineNumber = 0;
    for (;;) {
        const void* nl = pos < size ? std::memchr(data + pos, '\n', size - pos) : nullptr;
        if (!nl) {
            error = "the header has no end_header line";
            return false;
        }
        const size_t end = size_t(static_cast<const unsigned char*>(nl) - data);
        std::string line(reinterpret_cast<const char*>(data + pos), end - pos);
        pos = end + 1;
        ++lineNumber;
        const std::vector<std::string> w = words(line);
        if (lineNumber == 1) {
            if (w.size() != 1 || w[0] != "ply") {
                error = "not a PLY file (no \"ply\" line)";
                return false;
            }
            continue;
        }
        if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
        if (w[0] == "end_header") break;
        if (w[0] == "format") {
            if (w.size() != 3 || w[2] != "1.0") {
                error = "unknown format line: " + line;
                return false;
            }
            if (w[1] == "ascii")
                format = Format::Ascii;
            else if (w[1] == "binary_little_endian")
                format = Format::Little;
            else if (w[1] == "binary_big_endian")
                format = Format::Big;
            else {
                error = "unknown format: " + w[1];
                return false;
            }
            sawFormat = true;
        } else if (w[0] == "element") {
            Element e;
            if (w.size() != 3 || !parseCount(w[2], e.count)) {
                error = "bad element line: " + line;
                return false;
            }
            e.name = w[1];
            elements.push_back(e);
        } else if (w[0] == "property") {
            if (elements.empty()) {
                error = "a property before any element";
                return false;
            }
            Property p;
            if (w.size() == 5 && w[1] == "list") {
                p.countType = typeOf(w[2]);
                p.type = typeOf(w[3]);
                p.name = w[4];
                if (p.countType == Type::None || p.countType == Type::Float32 ||
                    p.countType == Type::Float64 || p.type == Type::None) {
                    error = "bad list property: " + line;
                    return false;
                }
            } else if (w.size() == 3) {
                p.type = typeOf(w[1]);
                p.name = w[2];
                if (p.type == Type::None) {
                    error = "unknown property type: " + line;
                    return false;
                }
            } else {
                error = "bad property line: " + line;
                return false;
            }
            elements.back().properties.push_back(p);
        } else {
            error = "unknown header line: " + line;
            return false;
        }
    }
    if (!sawFormat) {
        error = "the header has no format line";
        return false;
    }
    bodyOffset = pos;
    return true;
}

// Reads one element's rows; for each row, values receives the scalar properties and lists the
// list properties' values.
template <typename RowFn>
bool readRows(Body& body, const Element& e, RowFn&& row, std::string& error) {
    // Every row takes at least one value's bytes (a list at least its count): the element's
    // count must fit in what is left before anything is reserved.
    size_t rowMinimum = 0;
    for (const Property& p : e.properties)
        rowMinimum += body.minimumBytes(p.countType != Type::None ? p.countType : p.type);
    if (rowMinimum == 0 && e.count > 0) {
        error = "element " + e.name + " has rows but no properties";
        return false;
    }
    if (rowMinimum > 0 && e.count > body.remaining() / rowMinimum) {
        error = "element " + e.name + " has more rows than the file holds";
        return false;
    }
    std::vector<double> values(e.properties.size());
    std::vector<std::vector<double>> lists(e.properties.size());
    for (uint64_t r = 0; r < e.count; ++r) {
        for (size_t i = 0; i < e.properties.size(); ++i) {
            const Property& p = e.properties[i];
            if (p.countType == Type::None) {
                if (!body.read(p.type, values[i])) {
                    error = "the file ends inside element " + e.name;
                    return false;
                }
                continue;
            }
            double n = 0;
            if (!body.read(p.countType, n)) {
                // As for a scalar: a file announcing more rows than it holds ends here.
                error = "the file ends inside element " + e.name;
                return false;
            }
            if (n < 0 || n != std::floor(n)) {
                error = "bad list count in element " + e.name;
                return false;
            }
            if (n > double(body.remaining() / body.minimumBytes(p.type))) {
                error = "a list of element " + e.name + " runs past the end of the file";
                return false;
            }
            lists[i].resize(size_t(n));
            for (double& v : lists[i])
                if (!body.read(p.type, v)) {
                    error = "the file ends inside element " + e.name;
                    return false;
                }
        }
        if (!row(values, lists, error)) return false;
    }
    return true;
}

}  // namespace

bool readPly(const unsigned char* data, size_t size, PlyMesh& mesh, std::string& error) {
    mesh = PlyMesh();
    Format format = Format::Ascii;
    std::vector<Element> elements;
    size_t bodyOffset = 0;
    if (!readHeader(data, size, format, elements, bodyOffset, error)) return false;
    Body body(data + bodyOffset, size - bodyOffset, format);

    bool sawVertices = false;
    for (const Element& e : elements) {
        if (e.name == "vertex") {
            const int x = findProperty(e, {"x"}), y = findProperty(e, {"y"}), z = findProperty(e, {"z"});
            if (x < 0 || y < 0 || z < 0) {
                error = "the vertices have no x, y and z";
                return false;
            }
            if (e.count > uint64_t(INT32_MAX)) {
                error = "too many vertices";
                return false;
            }
            const int nx = findProperty(e, {"nx"}), ny = findProperty(e, {"ny"}),
                      nz = findProperty(e, {"nz"});
            const int u = findProperty(e, {"u", "s", "texture_u"}),
                      v = findProperty(e, {"v", "t", "texture_v"});
            const bool normals = nx >= 0 && ny >= 0 && nz >= 0, uvs = u >= 0 && v >= 0;
            bool ok = readRows(
                body, e,
                [&](const std::vector<double>& vals, const std::vector<std::vector<double>>&, std::string&) {
                    mesh.positions.insert(mesh.positions.end(),
                                          {float(vals[x]), float(vals[y]), float(vals[z])});
                    if (normals)
                        mesh.normals.insert(mesh.normals.end(),
                                            {float(vals[nx]), float(vals[ny]), float(vals[nz])});
                    if (uvs) mesh.uvs.insert(mesh.uvs.end(), {float(vals[u]), float(vals[v]), 0.0f});
                    return true;
                },
                error);
            if (!ok) return false;
            sawVertices = true;
        } else if (e.name == "face") {
            const int list = findProperty(e, {"vertex_indices", "vertex_index"});
            if (list < 0 || e.properties[list].countType == Type::None) {
                error = "the faces have no vertex index list";
                return false;
            }
            if (!sawVertices) {
                error = "the faces come before the vertices";
                return false;
            }
            const double vertexCount = double(mesh.vertexCount());
            bool ok = readRows(
                body, e,
                [&](const std::vector<double>&, const std::vector<std::vector<double>>& lists,
                    std::string& err) {
                    const std::vector<double>& idx = lists[list];
                    ++mesh.faces;
                    if (idx.size() < 3) return true;  // a point or a line: no surface
                    for (double i : idx)
                        if (i < 0 || i >= vertexCount || i != std::floor(i)) {
                            err = "a face names a vertex that does not exist";
                            return false;
                        }
                    if (mesh.triangles.size() / 3 + idx.size() - 2 > size_t(INT32_MAX)) {
                        err = "too many triangles";
                        return false;
                    }
                    const size_t n = idx.size();
                    for (size_t k = 0; k + 2 < n; ++k) {
                        mesh.triangles.insert(mesh.triangles.end(),
                                              {int32_t(idx[0]), int32_t(idx[k + 1]), int32_t(idx[k + 2])});
                        // Edge 1 is always a polygon edge; edge 0 only for the first triangle of
                        // the fan, edge 2 only for the last.
                        mesh.visibleEdges.push_back((k == 0 ? 1 : 0) | 2 | (k + 3 == n ? 4 : 0));
                    }
                    return true;
                },
                error);
            if (!ok) return false;
        } else {
            if (!readRows(
                    body, e,
                    [](const std::vector<double>&, const std::vector<std::vector<double>>&, std::string&) {
                        return true;
                    },
                    error))
                return false;
        }
    }
    if (!sawVertices) {
        error = "the file has no vertex element";
        return false;
    }
    return true;
}

bool readPlyFile(const char* path, PlyMesh& mesh, std::string& error) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        error = std::string("cannot open ") + path;
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = std::string("cannot read ") + path;
        return false;
    }
    return readPly(bytes.data(), bytes.size(), mesh, error);
}

void flipYZ(PlyMesh& mesh) {
    for (std::vector<float>* a : {&mesh.positions, &mesh.normals})
        for (size_t i = 0; i + 2 < a->size(); i += 3) {
            const float y = (*a)[i + 1], z = (*a)[i + 2];
            (*a)[i + 1] = -z;
            (*a)[i + 2] = y;
        }
}

int32_t orientNormals(PlyMesh& mesh) {
    if (mesh.normals.size() != mesh.positions.size()) return 0;
    return TsUtils::orientVertexNormals(mesh.normals.data(), mesh.positions.data(), mesh.positions.size() / 3,
                                        mesh.triangles.data(), mesh.triangles.size());
}

namespace {

// Cuts the triangles (indices into the mesh) into groups of at most maxTriangles.
void split(const PlyMesh& mesh, const std::vector<float>& centres, std::vector<int32_t>& tris, size_t begin,
           size_t end, int32_t maxTriangles, std::vector<std::pair<size_t, size_t>>& groups) {
    if (end - begin <= size_t(maxTriangles)) {
        if (end > begin) groups.emplace_back(begin, end);
        return;
    }
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (size_t i = begin; i < end; ++i)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], centres[size_t(tris[i]) * 3 + a]);
            hi[a] = std::max(hi[a], centres[size_t(tris[i]) * 3 + a]);
        }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
    const size_t mid = begin + (end - begin) / 2;
    std::nth_element(
        tris.begin() + long(begin), tris.begin() + long(mid), tris.begin() + long(end),
        [&](int32_t a, int32_t b) { return centres[size_t(a) * 3 + axis] < centres[size_t(b) * 3 + axis]; });
    split(mesh, centres, tris, begin, mid, maxTriangles, groups);
    split(mesh, centres, tris, mid, end, maxTriangles, groups);
}

}  // namespace

int32_t addVoxels(const PlyMesh& mesh, int32_t maxTriangles, TsUtils::VoxelListMesh& out) {
    using namespace TsUtils;
    const int32_t triCount = mesh.triangleCount();
    if (triCount == 0 || maxTriangles <= 0) return 0;
    std::vector<float> centres(size_t(triCount) * 3);
    for (int32_t t = 0; t < triCount; ++t)
        for (int a = 0; a < 3; ++a) {
            float s = 0;
            for (int k = 0; k < 3; ++k)
                s += mesh.positions[size_t(mesh.triangles[size_t(t) * 3 + k]) * 3 + a];
            centres[size_t(t) * 3 + a] = s / 3.0f;
        }
    std::vector<int32_t> order(static_cast<size_t>(triCount));
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::pair<size_t, size_t>> groups;
    split(mesh, centres, order, 0, order.size(), maxTriangles, groups);

    const bool normals = !mesh.normals.empty(), uvs = !mesh.uvs.empty();
    std::vector<int32_t> remap(size_t(mesh.vertexCount()), -1);
    int32_t added = 0;
    for (const auto& [begin, end] : groups) {
        std::vector<int32_t> used, triangles, faceInfo;
        for (size_t i = begin; i < end; ++i) {
            const int32_t t = order[i];
            for (int k = 0; k < 3; ++k) {
                const int32_t v = mesh.triangles[size_t(t) * 3 + k];
                if (remap[size_t(v)] < 0) {
                    remap[size_t(v)] = int32_t(used.size());
                    used.push_back(v);
                }
                triangles.push_back(remap[size_t(v)]);
            }
            faceInfo.insert(faceInfo.end(), {0, mesh.visibleEdges[size_t(t)], 0});
        }
        std::vector<float> positions, vNormals, vUvs;
        for (int32_t v : used) {
            positions.insert(positions.end(), mesh.positions.begin() + long(v) * 3,
                             mesh.positions.begin() + long(v) * 3 + 3);
            if (normals)
                vNormals.insert(vNormals.end(), mesh.normals.begin() + long(v) * 3,
                                mesh.normals.begin() + long(v) * 3 + 3);
            if (uvs)
                vUvs.insert(vUvs.end(), mesh.uvs.begin() + long(v) * 3, mesh.uvs.begin() + long(v) * 3 + 3);
            remap[size_t(v)] = -1;
        }
        const int32_t nv = int32_t(used.size()), nt = int32_t(triangles.size() / 3);
        std::vector<ChannelSpec> specs = {
            {kChanPositions, kChanTriangles, kChanFlagPerVertex, 12, nv, positions.data()},
            {kChanTriangles, 0, kChanFlagPerTriangle, 12, nt, triangles.data()},
            {kChanFaceInfo, 0, kChanFlagFaceInfo, 12, nt, faceInfo.data()},
        };
        if (normals)
            specs.push_back({kChanNormals, kChanTriangles, kChanFlagPerVertex, 12, nv, vNormals.data()});
        if (uvs) {
            specs.push_back({kChanMapVertices, kChanMapTriangles, kChanFlagPerVertex, 12, nv, vUvs.data()});
            specs.push_back({kChanMapTriangles, 0, kChanFlagPerTriangle, 12, nt, triangles.data()});
        }
        MeshVoxel* voxel = newVoxelFromChannels(specs.data(), int32_t(specs.size()));
        if (!voxel) return -1;
        out.addVoxel(voxel, kVoxelFlagMesh);
        ++added;
    }
    return added;
}

}  // namespace kxply
