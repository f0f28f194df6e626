// Interchange import: the library's set-up (logger, progress, post-processing), the units and
// up axis of a file, and the objects every load makes from the file's records.
#include "src/import/interchange_import.h"

#include <assimp/scene.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/Logger.hpp>
#include <assimp/ProgressHandler.hpp>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/text_escape.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/env_settings.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/log/log.h"
#include "src/import/import_state.h"
#include "src/import/interchange_helper.h"
#include "src/import/scene_settings.h"
#include "src/import/tsscene_loader.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/material_services.h"
#include "src/scene/scene_load_shares.h"
#include "src/scene/scene_objects.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

using TsUtils::CharString;
using TsUtils::ErrorCode;
using TsUtils::makeError;

namespace {

// Validation runs as the file is read; then triangulate, fix in-facing normals, sort by
// primitive type and find invalid data.
constexpr unsigned kValidate = 0x400;
constexpr unsigned kPostProcess = 0x2A008;

std::string lowerExtension(const char* path) {
    std::string e = TsUtils::getFileExtension(path ? path : "").c_str();
    for (char& c : e) c = char(kxos::asciiLower(c));
    return e;
}

// What the progress handler throws to end a read the user stopped. A reader that reports its
// progress on the way (the OBJ reader, at every 16 MiB of its file; the glTF, FBX and PLY readers
// report none) turns what the report throws into a failed read, as it does its own errors;
// nothing else lets a reader stop before the end of its file.
constexpr const char* kReadStopped = "the scene load was stopped on request";
struct ReadStopped : std::exception {
    const char* what() const noexcept override { return kReadStopped; }
};

// The library's errors go to the renderer's log; the rest is noise.
class ImportLogger final : public Assimp::Logger {
public:
    bool attachStream(Assimp::LogStream*, unsigned) override { return false; }
    bool detachStream(Assimp::LogStream*, unsigned) override { return false; }
    void OnVerboseDebug(const char*) override {}
    void OnDebug(const char*) override {}
    void OnInfo(const char*) override {}
    void OnWarn(const char*) override {}
    void OnError(const char* message) override {
        // A read that ran out of memory is named with its file by the import itself.
        if (std::strcmp(message, std::bad_alloc().what()) == 0) return;
        // A read the user stopped is told as a stop by the import.
        if (std::strcmp(message, kReadStopped) == 0) return;
        // The step that finds invalid data drops what it found (zero normals of an STL, say)
        // and the import goes on: a warning, not an error of a file that loads.
        if (std::strncmp(message, "FindInvalidDataProcess fails on ", 32) == 0)
            logWarning("Asset Import: %s", message);
        else
            logError("Asset Import: %s", message);
    }
};

// The read and the post-processing each tell their own count (the bytes read, the steps run);
// the load's shares weigh them. A stop asked while a reader runs ends the read at its next
// report, if it makes one; the steps after the read check for one.
class ImportProgress final : public Assimp::ProgressHandler {
public:
    ImportProgress(Scene::LoadTempData& ctx, const SceneLoadShares& shares, const CharString& fileName)
        : m_ctx(ctx), m_shares(shares), m_fileName(fileName) {}
    bool Update(float fraction) override {
        if (fraction < 0) return !m_shares.stopAsked();
        return tell("Reading", int(fraction * 10000.0f), 10000);
    }
    void UpdateFileRead(int step, int steps) override {
        const bool goOn = tell("Reading", step, steps);
        // The library's own reports at the read's start and end lie outside the reader, which
        // alone turns a throw into a failed read.
        if (!goOn && step > 0 && step < steps) throw ReadStopped();
    }
    void UpdatePostProcess(int step, int steps) override { tell("Post processing", step, steps); }
    void UpdateFileWrite(int step, int steps) override { UpdatePostProcess(step, steps); }

private:
    bool tell(const char* phase, int step, int steps) {
        reportLoadProgress(m_ctx, std::max(step, 0), std::max(steps, 0), "%s scene '%s'.", phase,
                           m_fileName.c_str());
        return !m_shares.stopAsked();
    }

    Scene::LoadTempData& m_ctx;
    const SceneLoadShares& m_shares;
    CharString m_fileName;
};

// The box of the eight corners of bounds under the transform, added to into.
void widenBounds(float into[6], const BLASBounds& b, const float w[12]) {
    for (int k = 0; k < 3; ++k)
        if (b.min[k] > b.max[k]) return;
    for (int c = 0; c < 8; ++c) {
        const float p[3] = {(c & 1) ? b.max[0] : b.min[0], (c & 2) ? b.max[1] : b.min[1],
                            (c & 4) ? b.max[2] : b.min[2]};
        for (int k = 0; k < 3; ++k) {
            const float v = w[k] * p[0] + w[3 + k] * p[1] + w[6 + k] * p[2] + w[9 + k];
            into[k] = std::fmin(into[k], v);
            into[k + 3] = std::fmax(into[k + 3], v);
        }
    }
}

uint32_t interchangeMaterialWord(int32_t id) {
    if (id == 0x7FFFFFFF) return kMaterialNone;
    return id >= 0 ? sceneMaterialWord(id) : builtInMaterialWord(id);
}

// The least bytes one value of a PLY property type takes in a binary file, 0 for no type.
int plyTypeBytes(const std::string& type) {
    static const struct {
        const char* name;
        int bytes;
    } kTypes[] = {{"char", 1},  {"uchar", 1},   {"int8", 1},   {"uint8", 1},  {"short", 2}, {"ushort", 2},
                  {"int16", 2}, {"uint16", 2},  {"int", 4},    {"uint", 4},   {"int32", 4}, {"uint32", 4},
                  {"float", 4}, {"float32", 4}, {"double", 8}, {"float64", 8}};
    for (const auto& t : kTypes)
        if (type == t.name) return t.bytes;
    return 0;
}

// A PLY header as the checks below read it: its format, its elements with their counts and
// properties, and where the body starts.
struct PlyHeader {
    struct Element {
        std::string name;
        double count = 0;
        std::vector<bool> lists;  // for each property, whether it is a list
        double recordBytes = 0;   // the least bytes of a binary record
        bool knownTypes = true;   // every property's type is one plyTypeBytes knows
    };
    std::vector<Element> elements;
    bool ascii = false;
    size_t bodyStart = 0;
};

// False when the text holds no whole header (no line "end_header") or one with an element
// line without a count that is a number.
bool readPlyHeader(const std::string& text, PlyHeader& header) {
    header = PlyHeader{};
    size_t at = 0;
    for (;;) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        std::istringstream line(text.substr(at, end - at));
        at = end + 1;
        std::vector<std::string> words;
        for (std::string w; line >> w;) words.push_back(w);
        if (words.empty()) continue;
        if (words[0] == "format" && words.size() >= 2) {
            header.ascii = words[1] == "ascii";
        } else if (words[0] == "element") {
            if (words.size() < 3) return false;
            char* stop = nullptr;
            PlyHeader::Element e;
            e.name = words[1];
            e.count = std::strtod(words[2].c_str(), &stop);
            if (stop == words[2].c_str()) return false;
            header.elements.push_back(e);
        } else if (words[0] == "property" && !header.elements.empty()) {
            PlyHeader::Element& e = header.elements.back();
            const bool list = words.size() >= 2 && words[1] == "list";
            // A list's count type, else the scalar's type; a line cut before it has none.
            const size_t type = list ? 2 : 1;
            const int bytes = plyTypeBytes(words.size() > type ? words[type] : std::string());
            e.lists.push_back(list);
            e.knownTypes = e.knownTypes && bytes > 0;
            e.recordBytes += bytes;
        } else if (words[0] == "end_header") {
            header.bodyStart = at;
            return true;
        }
    }
}

// An OFF header as the checks below read it: the keyword line ("OFF", "COFF", "NOFF" ...),
// comments, then the vertex and face counts.
struct OffHeader {
    std::vector<long long> counts;  // vertices and faces; fewer when the file ends before them
    bool binary = false;            // "OFF BINARY": no counts are read
    size_t bodyStart = 0;           // the line after the one with the face count
};

// The header of an OFF or PLY file, read once before the library reads the file: the checks
// before the import and those after it take it rather than read it again. Of an STL file only
// whether its binary header gives the mesh's colour.
struct CountedHeader {
    bool ply = false, off = false, stl = false;
    bool stlColor = false;  // a binary STL whose 80-byte header holds "COLOR=" and its four bytes
    long long size = 0;     // the file's bytes
    bool plyWhole = false;  // readPlyHeader found a whole header
    PlyHeader plyHeader;
    OffHeader offHeader;
};

// Reads from f until the PLY header's end; false as readPlyHeader.
bool readPlyFileHeader(std::FILE* f, PlyHeader& header) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const size_t end = text.find("end_header");
        if (end != std::string::npos && text.find('\n', end) != std::string::npos) break;
        const size_t n = std::fread(buffer, 1, sizeof buffer, f);
        if (n == 0) break;
        text.append(buffer, n);
    }
    return readPlyHeader(text, header);
}

// Reads from f line by line until the OFF header's counts; a comment runs to its line's end.
OffHeader readOffFileHeader(std::FILE* f) {
    OffHeader header;
    std::string text;
    char buffer[65536];
    size_t at = 0;
    bool keyword = true, atEnd = false;
    while (header.counts.size() < 2) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            if (!atEnd) {
                const size_t n = std::fread(buffer, 1, sizeof buffer, f);
                atEnd = n == 0;
                text.append(buffer, n);
                continue;
            }
            if (at >= text.size()) break;
            end = text.size();  // the last line, without a line end
        }
        std::string line = text.substr(at, end - at);
        at = std::min(end + 1, text.size());
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (keyword && line.find("OFF") != std::string::npos) {
            if (line.find("BINARY") != std::string::npos) {
                header.binary = true;
                break;
            }
            line = line.substr(line.find("OFF") + 3);
        }
        keyword = false;
        const char* p = line.c_str();
        while (header.counts.size() < 2) {
            char* next = nullptr;
            const long long v = std::strtoll(p, &next, 10);
            if (next == p) break;
            header.counts.push_back(v);
            p = next;
        }
    }
    header.bodyStart = at;
    return header;
}

CountedHeader readCountedHeader(const char* path) {
    CountedHeader header;
    const std::string extension = lowerExtension(path);
    header.ply = extension == "ply";
    header.off = extension == "off";
    header.stl = extension == "stl";
    if (!header.ply && !header.off && !header.stl) return header;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(TsUtils::fopenUtf8(path, "rb"), std::fclose);
    if (!f) {
        header.ply = header.off = header.stl = false;
        return header;
    }
    std::fseek(f.get(), 0, SEEK_END);
    header.size = std::ftell(f.get());
    std::fseek(f.get(), 0, SEEK_SET);
    if (header.stl) {
        // Binary when the facet count after the header accounts for the file's size (ASCII text
        // may begin with anything, "solid" too).
        unsigned char start[84];
        if (std::fread(start, 1, sizeof start, f.get()) != sizeof start) return header;
        const long long facets = start[80] | start[81] << 8 | start[82] << 16 | (long long)start[83] << 24;
        if (header.size != 84 + 50 * facets) return header;
        const std::string text(reinterpret_cast<const char*>(start), 80);
        const size_t color = text.find("COLOR=");
        header.stlColor = color != std::string::npos && color + 10 <= text.size();
    } else if (header.ply)
        header.plyWhole = readPlyFileHeader(f.get(), header.plyHeader);
    else
        header.offHeader = readOffFileHeader(f.get());
    return header;
}

// The file's bytes from offset on, empty when it cannot be read.
std::string fileBodyFrom(const char* path, size_t offset) {
    std::string text;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(TsUtils::fopenUtf8(path, "rb"), std::fclose);
    if (!f || std::fseek(f.get(), long(offset), SEEK_SET) != 0) return text;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0;) text.append(buffer, n);
    return text;
}

// The element counts of a PLY header against the file's size: each record of an element takes
// at least its scalar properties and its lists' counts (binary), or a digit and a separator
// per property (ASCII, lists as their count). Empty when they fit or the header is not one this check reads.
std::string plyCountsProblem(const CountedHeader& file) {
    if (!file.plyWhole) return {};
    const PlyHeader& header = file.plyHeader;
    double least = 0;
    std::string counts;
    for (size_t i = 0; i < header.elements.size(); ++i) {
        const PlyHeader::Element& e = header.elements[i];
        if (!e.knownTypes) return {};
        if (e.count < 0) least = HUGE_VAL;
        least += e.count * (header.ascii ? 2.0 * double(e.lists.size()) : e.recordBytes);
        char number[64];
        std::snprintf(number, sizeof number, "%.0f", e.count);
        counts += (i ? ", " : "") + std::string(number) + " " + e.name;
    }
    // ASCII: no separator needs to follow the last value.
    if (header.ascii) least -= 1;
    if (least <= double(file.size - static_cast<long long>(header.bodyStart))) return {};
    return "PLY header counts " + counts + " exceed what " + std::to_string(file.size) + " bytes can hold";
}

// An ASCII PLY file whose records end before its header's counts: the library keeps what it read
// (a face cut in its indices among it) and says nothing.
struct PlyShortfall {
    std::string text;     // "<read> of <count> <element>" for the element cut short, empty for a whole file
    bool noFace = false;  // cut before its first whole face
};

// A PLY file whose header counts vertices and no faces: a scan's point cloud. The library fails
// on it as invalid data ("Mesh contains no faces"), which does not say why nothing can render.
bool plyPointsOnly(const CountedHeader& file) {
    if (!file.plyWhole) return false;
    double vertices = 0, faces = 0;
    for (const PlyHeader::Element& e : file.plyHeader.elements) {
        if (e.name == "vertex") vertices += e.count;
        if (e.name == "face" || e.name == "tristrips") faces += e.count;
    }
    return vertices > 0 && faces == 0;
}

// Whether a PLY header counts materials of the file's own, which the library reads.
bool plyHasMaterials(const CountedHeader& file) {
    for (const PlyHeader::Element& e : file.plyHeader.elements)
        if (e.name == "material" && e.count > 0) return true;
    return false;
}

// Empty for a whole file or one this check does not read (binary, no header). Only the body
// is read here: the header is the one read before the import.
PlyShortfall plyShortfall(const char* path, const CountedHeader& file) {
    const PlyHeader& header = file.plyHeader;
    if (!file.plyWhole || !header.ascii) return {};
    for (const PlyHeader::Element& e : header.elements)
        if (e.count < 0) return {};
    const std::string text = fileBodyFrom(path, header.bodyStart);
    const char* p = text.c_str();
    // The next value's text, false when the file has no more.
    const auto next = [&p](std::string* value) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (!*p) return false;
        const char* start = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (value) value->assign(start, p);
        return true;
    };
    bool faceRead = false;
    for (const PlyHeader::Element& e : header.elements) {
        const long long count = static_cast<long long>(e.count);
        for (long long r = 0; r < count; faceRead = faceRead || e.name == "face", ++r)
            for (bool list : e.lists) {
                std::string value;
                bool whole = next(list ? &value : nullptr);
                for (long long k = list && whole ? std::atoll(value.c_str()) : 0; whole && k > 0; --k)
                    whole = next(nullptr);
                if (!whole)
                    return {std::to_string(r) + " of " + std::to_string(count) + " " + e.name, !faceRead};
            }
    }
    return {};
}

// The library trusts the element counts of an OFF or PLY header and allocates for them before
// it reads a vertex: a count the file cannot hold would have it fill gigabytes. For OFF each
// vertex takes at least "0 0 0" and a separator, each face "3 0 1 2". Empty when the file may
// be read.
std::string headerCountsProblem(const CountedHeader& file) {
    if (file.ply) return plyCountsProblem(file);
    const std::vector<long long>& counts = file.offHeader.counts;
    if (!file.off || counts.size() < 2) return {};
    const long long size = file.size;
    if (counts[0] < 0 || counts[1] < 0 || counts[0] > size / 6 || counts[1] > size / 8)
        return "OFF header counts " + std::to_string(counts[0]) + " vertices and " +
               std::to_string(counts[1]) + " faces exceed what " + std::to_string(size) + " bytes can hold";
    return {};
}

// An ASCII OFF file with faces naming a vertex past its count: the library logs the index and
// keeps the face, and the load would pass for whole. Empty for a whole file or one this check
// does not read (binary, no counts). Only the body is read here, after the header's counts.
std::string offBadFaces(const char* path, const CountedHeader& file) {
    const OffHeader& header = file.offHeader;
    if (!file.off || header.binary || header.counts.size() < 2) return {};
    const long long counts[2] = {header.counts[0], header.counts[1]};
    if (counts[0] < 0 || counts[1] < 0) return {};
    std::istringstream in(fileBodyFrom(path, header.bodyStart));
    long long vertices = 0, faces = 0, bad = 0;
    for (std::string line; std::getline(in, line);) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::istringstream words(line);
        if (vertices < counts[0]) {
            ++vertices;
        } else if (faces < counts[1]) {
            ++faces;
            long long n = 0, index = 0;
            words >> n;
            bool past = false;
            for (long long k = 0; k < n && words >> index; ++k)
                past = past || index < 0 || index >= counts[0];
            bad += past;
        } else {
            break;
        }
    }
    if (bad == 0) return {};
    return std::to_string(bad) + " of its " + std::to_string(counts[1]) + " faces name a vertex past its " +
           std::to_string(counts[0]) + " vertices";
}

bool isFinitePoint(const aiVector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The library's check for invalid data deletes a whole mesh for one vertex that is not a finite
// point, so a scan with one bad point would import nothing. Before that check runs, each mesh
// drops the faces that use such a vertex (as a tsscene mesh does) and the vertices themselves
// take a kept corner's place, unused, so that the check passes and the bounds stay. A mesh left
// without faces is left without vertices too, and converts to nothing. Each mesh that lost
// faces is named in a warning; false, with an error alone, when no face of the file is left.
bool dropNonFiniteFaces(aiScene& scene, const CharString& fileName) {
    unsigned faces = 0, kept = 0;
    std::vector<std::string> lost;  // one line per mesh, said when anything is left
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
        aiMesh& mesh = *scene.mMeshes[i];
        if (!mesh.mVertices) continue;
        unsigned keep = 0;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            aiFace& face = mesh.mFaces[f];
            bool finite = true;
            // An index out of range is the validation's to find.
            for (unsigned k = 0; k < face.mNumIndices && finite; ++k)
                finite =
                    face.mIndices[k] >= mesh.mNumVertices || isFinitePoint(mesh.mVertices[face.mIndices[k]]);
            if (!finite) continue;
            // The faces past the count stay in the array, which frees them all.
            std::swap(mesh.mFaces[keep].mIndices, face.mIndices);
            std::swap(mesh.mFaces[keep].mNumIndices, face.mNumIndices);
            ++keep;
        }
        faces += mesh.mNumFaces;
        kept += keep;
        if (keep == mesh.mNumFaces) continue;
        const std::string name =
            mesh.mName.length ? "'" + std::string(mesh.mName.C_Str()) + "'" : std::to_string(i + 1);
        lost.push_back(std::to_string(mesh.mNumFaces - keep) + " of the " + std::to_string(mesh.mNumFaces) +
                       " faces of mesh " + name);
        mesh.mNumFaces = keep;
        if (keep == 0) {
            mesh.mNumVertices = 0;
            continue;
        }
        const aiVector3D corner = mesh.mVertices[mesh.mFaces[0].mIndices[0]];
        for (unsigned v = 0; v < mesh.mNumVertices; ++v)
            if (!isFinitePoint(mesh.mVertices[v])) mesh.mVertices[v] = corner;
    }
    if (faces == 0 || kept > 0) {
        for (const std::string& line : lost)
            logWarning(
                "Asset Import: '%s' is read in part: %s use a vertex that is not a finite point and are "
                "left out.",
                fileName.c_str(), line.c_str());
        return true;
    }
    logError(
        "Asset Import: '%s' has no triangles to render: each of its faces uses a vertex that is not a "
        "finite point.",
        fileName.c_str());
    return false;
}

}  // namespace

void multiplyWorld(const float a[12], const float b[12], float out[12]) {
    float r[12];
    for (int col = 0; col < 4; ++col)
        for (int k = 0; k < 3; ++k) {
            float v = a[k] * b[col * 3] + a[3 + k] * b[col * 3 + 1] + a[6 + k] * b[col * 3 + 2];
            if (col == 3) v += a[9 + k];
            r[col * 3 + k] = v;
        }
    for (int i = 0; i < 12; ++i) out[i] = r[i];
}

InterchangeUnits interchangeUnits(const char* path, const InterchangeMetadata& meta, bool newMainScene,
                                  float currentScale) {
    const std::string e = lowerExtension(path);
    InterchangeUnits u;
    if (e == "glb" || e == "gltf") {
        u = {kSourceGltf, true, 1.0f};
    } else if (e == "ply" || e == "dae" || e == "zae") {
        u = {kSourceOther, true, 1.0f};
    } else if (e == "fbx") {
        u.upAxisY = meta.hasUpAxis && meta.upAxis == 1;
        u.scale = (meta.hasUnitScale ? meta.unitScale : 1.0f) * 0.01f;
    } else if (e == "pk3") {
        u = {kSourcePk3, false, 1.0f};
    } else if (e == "obj" || e == "3ds" || e == "prj") {
        u = {kSourceOther, true, newMainScene ? 0.01f : currentScale};
    }
    return u;
}

Transform interchangeAppendTransform(bool fileUpAxisY, bool sceneUpAxisZ, float fileScale, float sceneScale) {
    const float r = sceneScale != 0.0f ? fileScale / sceneScale : 1.0f;
    Transform t;
    if (fileUpAxisY == sceneUpAxisZ) {
        // Z-up file into a Y-up scene: (x, y, z) -> (x, z, -y); Y-up into Z-up: (x, -z, y).
        const float angle = fileUpAxisY ? -1.5707964f : 1.5707964f;
        const float c = std::cos(angle), s = std::sin(angle);
        t.m.col[1] = {0, c, -s};
        t.m.col[2] = {0, s, c};
    }
    for (TsUtils::Vector& v : t.m.col) v = {v.x * r, v.y * r, v.z * r};
    return t;
}

namespace {

float lengthOf(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void cross(const float a[3], const float b[3], float out[3]) {
    const float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    for (int k = 0; k < 3; ++k) out[k] = r[k];
}

// Unit length unless the vector is too short to have a direction.
void normalise(float v[3]) {
    const float l = lengthOf(v);
    if (l > 1e-30f)
        for (int k = 0; k < 3; ++k) v[k] /= l;
}

}  // namespace

void interchangeCameraFrame(const float node[12], const float lookAt[3], const float up[3],
                            const float position[3], float frame[4][3]) {
    float forward[3] = {lookAt[0], lookAt[1], lookAt[2]}, upward[3] = {up[0], up[1], up[2]};
    if (lengthOf(forward) <= 1e-30f) forward[0] = 0, forward[1] = 0, forward[2] = -1;
    normalise(forward);
    float right[3];
    cross(forward, upward, right);
    // An up vector along the view (or none) gives no right: any perpendicular will do.
    if (lengthOf(right) <= 1e-6f * lengthOf(upward) || lengthOf(upward) <= 1e-30f) {
        const float other[3] = {std::fabs(forward[1]) < 0.9f ? 0.0f : 1.0f,
                                std::fabs(forward[1]) < 0.9f ? 1.0f : 0.0f, 0.0f};
        cross(forward, other, right);
    }
    normalise(right);
    float trueUp[3];
    cross(right, forward, trueUp);
    const float back[3] = {-forward[0], -forward[1], -forward[2]};
    const float* local[3] = {right, trueUp, back};
    for (int a = 0; a < 3; ++a) {
        for (int k = 0; k < 3; ++k)
            frame[a][k] = node[k] * local[a][0] + node[3 + k] * local[a][1] + node[6 + k] * local[a][2];
        normalise(frame[a]);
    }
    for (int k = 0; k < 3; ++k)
        frame[3][k] =
            node[k] * position[0] + node[3 + k] * position[1] + node[6 + k] * position[2] + node[9 + k];
}

float interchangeHorizontalFov(float libraryFov, float aspect, bool gltf) {
    if (!gltf) return libraryFov * 180.0f / 3.1415927f;
    const float vertical = aspect > 0 ? libraryFov / aspect : libraryFov;
    const float shape = aspect > 0 ? aspect : 16.0f / 9.0f;
    return 2.0f * std::atan(std::tan(0.5f * vertical) * shape) * 180.0f / 3.1415927f;
}

CharString uniqueChildName(const Scene& scene, int32_t parent, const char* name) {
    const SceneObjectTree& tree = scene.objectTree();
    auto taken = [&](const std::string& n) {
        TsUtils::Table<int32_t> children;
        tree.childIndices(parent, children);
        for (int32_t c : children)
            if (n == tree.objectName(c).c_str()) return true;
        return false;
    };
    std::string base(name ? name : ""), candidate = base;
    for (int32_t n = 2; taken(candidate); ++n) candidate = base + " (" + std::to_string(n) + ")";
    return CharString(candidate.c_str());
}

InterchangeImport::InterchangeImport(Scene& scene, Scene::LoadTempData& ctx, InterchangeAsset& asset,
                                     TssceneMaterialConverter* materials)
    : m_scene(scene), m_ctx(ctx), m_asset(asset), m_materialConverter(materials) {}

InterchangeImport::~InterchangeImport() {
    // The plugins (deleted with their manager, as a parsed scene's are) go before the
    // parameters they borrow.
    m_load.reset();
    m_materialPlugins.reset();
    m_params.clear();
}

void InterchangeImport::readSceneUnits(const char* path) {
    InterchangeMetadata meta;
    if (m_ai->mMetaData) {
        const aiMetadata& md = *m_ai->mMetaData;
        for (unsigned i = 0; i < md.mNumProperties; ++i) {
            const aiMetadataEntry& v = md.mValues[i];
            if (!v.mData) continue;
            if (md.mKeys[i] == aiString("UpAxis") && v.mType == AI_INT32) {
                meta.hasUpAxis = true;
                meta.upAxis = *static_cast<const int32_t*>(v.mData);
            } else if (md.mKeys[i] == aiString("UnitScaleFactor") && v.mType == AI_FLOAT) {
                meta.hasUnitScale = true;
                meta.unitScale = *static_cast<const float*>(v.mData);
            }
        }
    }
    CameraState* camera = m_scene.activeCameraState();
    const bool newScene = m_ctx.loadFlags == kLoadNewScene;
    const InterchangeUnits u = interchangeUnits(path, meta, newScene, camera ? camera->sceneScale : 1.0f);
    m_source = u.source;
    if (m_source == kSourcePk3) {
        CharString folder;
        if (!TsUtils::getEnvString("NEBX_MAIN_PK3_PATH", folder) || folder.empty())
            logError("ERROR: NEBX_MAIN_PK3_PATH is not set !");
    }
    m_ctx.upAxisY = u.upAxisY ? 1 : 0;
    m_asset.upAxisY = m_ctx.upAxisY;
    if (newScene) {
        m_scene.releaseExtraCameras();
        camera = m_scene.activeCameraState();
        SceneImportState& state = sceneImportState(m_scene);
        state.photometricScale = 0.002094395f;
        state.framesScale = 24.0;
        if (camera) {
            camera->sceneScale = u.scale;
            camera->changed = 1;
            camera->upAxisZ = u.upAxisY ? 0 : 1;
        }
    } else if (camera && (m_ctx.loadFlags & (kLoadGeometry | kLoadLights))) {
        m_ctx.loadTransform =
            interchangeAppendTransform(u.upAxisY, camera->upAxisZ == 1, u.scale, camera->sceneScale);
    }
}

ErrorCode InterchangeImport::importScene(const char* path) {
    m_fileName = TsUtils::getFileName(path);
    m_folder = TsUtils::getFileDirectory(path).c_str();
    const auto failed = [&] {
        m_ai = nullptr;
        reportLoadProgress(m_ctx, 1, 1, "Failed to load %s ! Check Debug Log for more info.", path);
        return makeError("nebx::AssImpHelper::importScene", -1, "Failed to load %s !", path);
    };
    // Stopped on request: nothing failed, and what was made goes with the import.
    const auto stopped = [&](const char* during) {
        m_ai = nullptr;
        logInfo("The scene load stopped on request while %s %s.", during, path);
        return makeError("nebx::AssImpHelper::importScene", 3, "Scene load stopped");
    };
    // A file of which nothing could be read fails with a line that names it and says why.
    const auto nothingRead = [&](const char* why) {
        logError("Asset Import: nothing could be read from '%s': %s.", m_fileName.c_str(), why);
        return failed();
    };
    const CountedHeader header = readCountedHeader(path);
    if (const std::string problem = headerCountsProblem(header); !problem.empty()) {
        logError("Asset Import: %s", problem.c_str());
        return failed();
    }
    if (plyPointsOnly(header)) {
        logError("Asset Import: '%s' has no triangles to render: its header counts vertices and no faces.",
                 m_fileName.c_str());
        return failed();
    }
    Assimp::Importer importer;
    importer.SetPropertyInteger("IMPORT_COLLADA_USE_COLLADA_NAMES", 1);
    importer.SetProgressHandler(new ImportProgress(m_ctx, m_scene.loadShares(), m_fileName));
    m_ai = importer.ReadFile(path, kValidate);
    if (m_scene.loadShares().stopAsked()) return stopped("reading");
    if (m_ai && m_ai->mRootNode && !(m_ai->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        // The library hands its scene out read-only; it is the importer's own until the steps run on it.
        if (!dropNonFiniteFaces(const_cast<aiScene&>(*m_ai), m_fileName)) return failed();
        m_ai = importer.ApplyPostProcessing(kPostProcess);
        if (m_scene.loadShares().stopAsked()) return stopped("post-processing");
    }
    if (!m_ai || !m_ai->mRootNode || (m_ai->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        // A file the library read no mesh of comes back as an incomplete scene, often without a
        // word of the library's.
        if (m_ai && m_ai->mNumMeshes == 0) return nothingRead("it holds no mesh");
        // The library catches what its readers and steps throw and keeps only the text.
        if (std::strcmp(importer.GetErrorString(), std::bad_alloc().what()) == 0)
            return nothingRead("there is not enough memory for it");
        return failed();
    }
    if (const PlyShortfall shortfall = plyShortfall(path, header); !shortfall.text.empty()) {
        logWarning("Asset Import: '%s' is cut short: its records end after %s.", m_fileName.c_str(),
                   shortfall.text.c_str());
        // Nothing of it would render: the load would open an empty scene as if it were the file.
        if (shortfall.noFace) return nothingRead("it ends before its first whole face");
    }
    // The library keeps such a face (and logs the index alone): the file is named as read in part.
    if (const std::string bad = offBadFaces(path, header); !bad.empty())
        logWarning("Asset Import: '%s' is read in part: %s.", m_fileName.c_str(), bad.c_str());
    m_noFileMaterials = (header.stl && !header.stlColor) || (header.plyWhole && !plyHasMaterials(header));
    m_meshes.resize(m_ai->mNumMeshes);
    m_materials.resize(m_ai->mNumMaterials);
    m_cameraTransforms.assign(m_ai->mNumCameras, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    m_cameraPlaced.assign(m_ai->mNumCameras, 0);
    for (unsigned i = 0; i < m_ai->mNumMaterials; ++i) {
        const aiString name = m_ai->mMaterials[i]->GetName();
        m_materials[i].name = name.length
                                  ? CharString(name.C_Str())
                                  : CharString(("material" + std::to_string(++m_unnamedMaterials)).c_str());
    }
    readSceneUnits(path);
    countNodes(m_ai->mRootNode);
    logInfo(
        "Scene '%s' has %d node(s), %d mesh(es), %d material(s), %d embedded texture(s), %d camera(s) and "
        "%d light(s).",
        m_fileName.c_str(), m_nodeCount, int(m_ai->mNumMeshes), int(m_ai->mNumMaterials),
        int(m_ai->mNumTextures), int(m_ai->mNumCameras), int(m_ai->mNumLights));
    // The file's lights do not become lights of the scene: say so rather than leave the user to
    // wonder why a lamp of the file lights nothing.
    if (m_ai->mNumLights > 0)
        logWarning("Warning: the %d light(s) of '%s' are not imported.", int(m_ai->mNumLights),
                   m_fileName.c_str());
    float load[12];
    toWorld(m_ctx.loadTransform, load);
    convertNode(m_ai->mRootNode, load, -1, 0);
    if (m_scene.loadShares().stopAsked()) return stopped("converting the meshes of");
    // Meshes of points or lines only (a scan's point cloud, a curve) leave nothing to render:
    // a load that went on would open an empty scene as if it were the file.
    if (m_ai->mNumMeshes > 0 && m_scene.tlas() && meshesWithBLAS() == 0) {
        logError("Asset Import: '%s' has no triangles to render: its %d mesh(es) hold only points or lines.",
                 m_fileName.c_str(), int(m_ai->mNumMeshes));
        return failed();
    }
    convertCameras();
    logInfo("Scene '%s' has %d mesh(es) after merge.", m_fileName.c_str(), meshesWithBLAS());
    m_ai = nullptr;
    return ErrorCode();
}

InterchangeAsset::~InterchangeAsset() {
    for (const std::string& file : embeddedFiles) ::unlink(file.c_str());
}

InterchangeAsset* interchangeAssetOf(LoadedAsset& asset) { return assetImportState(asset).interchange.get(); }

namespace {

// A first load that failed part way (its memory ran out among the meshes) leaves the scene as
// it found it: the structures it made (and their names in the asset) and the materials of the
// asset go. The structures were never uploaded or built: no recorded work reads them.
void dropFailedImport(Scene& scene, Scene::LoadTempData& ctx, int32_t blasesBefore) {
    LoadedAsset& asset = *ctx.asset;
    for (int32_t i = ctx.blases.count(); i-- > blasesBefore;) {
        BLASWrapper* blas = ctx.blases[i];
        for (auto e : asset.frameMap)
            if (e.value == blas) {
                asset.frameMap.eraseAt(e.index);
                break;
            }
        if (scene.tlas()) scene.tlas()->removeBLAS(blas);
    }
    ctx.blases.setCount(blasesBefore);
    if (scene.materials()) {
        TsUtils::IntHashSet ids{10, 0.8f, 0.25f};
        ids.insert(uint32_t(asset.assetId));
        scene.materials()->deleteAssetMaterials(scene.sceneId(), ids);
    }
}

}  // namespace

ErrorCode loadInterchangeFile(Scene& scene, Scene::LoadTempData& ctx, const char* path,
                              TssceneMaterialConverter* materials) {
    if (!path || !ctx.asset) return makeError("nebx::Scene::loadAssimpFile", 1, "No file to load");
    AssetImportState& state = assetImportState(*ctx.asset);
    if (!state.interchange) state.interchange = std::make_shared<InterchangeAsset>();
    // The meshes carry their texture coordinates as map channel 0.
    state.primaryChannel = 0;
    InterchangeAsset& asset = *state.interchange;
    if (++asset.useCount == 1) {
        // The library's logger is process-wide; loads run one at a time.
        Assimp::DefaultLogger::set(new ImportLogger);
        const int32_t blasesBefore = ctx.blases.count();
        ErrorCode err;
        {
            InterchangeImport import(scene, ctx, asset, materials);
            try {
                err = import.importScene(path);
            } catch (const std::bad_alloc&) {
                // What the library read fitted, but not its copy into the scene's meshes.
                logError("Asset Import: nothing could be read from '%s': there is not enough memory for it.",
                         TsUtils::getFileName(path).c_str());
                reportLoadProgress(ctx, 1, 1, "Failed to load %s ! Check Debug Log for more info.", path);
                err = makeError("nebx::AssImpHelper::importScene", -1, "Failed to load %s !", path);
            }
        }
        Assimp::DefaultLogger::set(nullptr);
        if (err.isError()) {
            dropFailedImport(scene, ctx, blasesBefore);
            // A later load of the path reads it again.
            asset.useCount = 0;
            asset.records.clear();
            return err;
        }
    } else {
        ctx.upAxisY = asset.upAxisY;
    }

    std::vector<int32_t> objects(size_t(asset.records.count()), -1);
    SceneObjectTree& tree = scene.objectTree();
    for (int32_t i = 0; i < asset.records.count(); ++i) {
        const InterchangeNodeRecord& r = asset.records[i];
        const int32_t parent = r.parent < 0 ? -1 : objects[size_t(r.parent)];
        CharString name = r.name;
        if (i == 0) name = !ctx.name.empty() ? ctx.name : uniqueChildName(scene, parent, r.name.c_str());
        int32_t instance = -1;
        if (r.blas && scene.tlas()) {
            const Transform t = fromWorld(r.world);
            instance = scene.tlas()->addInstance(r.blas, &t, interchangeMaterialWord(r.material), nullptr);
            widenBounds(ctx.bounds, r.blas->computeBounds(), r.world);
        }
        objects[size_t(i)] = tree.addObject(r.world, name.c_str(), parent, instance, 1);
    }
    if (ctx.loadFlags != kLoadNewScene && !objects.empty()) ctx.rootObject = objects[0];
    reportLoadProgress(ctx, 1, 1, "%s loaded successfully.", path);
    return ErrorCode();
}

}  // namespace nebx
