/*
 * Sorts paths by extension into import routes and drop answers, corrects the placement of an
 * appended file and turns dropped URLs into paths. The extension comes from fileExtension and the
 * lists are searched by inList; importRoute tries its groups in order, so the first match wins for
 * an extension found in several. Only the path's text is looked at, not the disk, and no state is
 * kept between calls.
 */
#include "src/app/import_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <QString>
#include <QUrl>

#include "platform/os/text_escape.h"
#include "src/app/native_paths.h"

namespace kestrix {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return kxos::asciiLower(c); });
    return s;
}

// ";a;b;c;" lists: the lower-case extension between semicolons.
bool inList(const char* list, const std::string& ext) {
    // A semicolon inside ext could match across two entries: "fbx;glb" would be found as
    // ";fbx;glb;".
    if (ext.empty() || ext.find(';') != std::string::npos) return false;
    return std::strstr(list, (";" + lower(ext) + ";").c_str()) != nullptr;
}

// Entries are lower case, and each list begins and ends with a semicolon, or its first or last
// entry would not be found.
constexpr const char* kInterchange =
    ";3d;uc;3ds;prj;3mf;ac;acc;ac3d;amf;ase;ask;assbin;b3d;blend;bvh;cob;scn;csm;dae;zae;dxf;fbx;glb;gltf;"
    "hmp;ifc;ifczip;irr;irrmesh;lwo;lxo;lws;mot;md2;md3;md5mesh;mdc;mdl;ms3d;ndo;nff;enff;obj;off;mesh;ogex;"
    "ply;pmx;pk3;q3o;q3s;raw;sib;smd;vta;stl;stp;ter;x;x3d;x3db;";
constexpr const char* kConvertible = ";ply;obj;bin;geo;hclassic;bgeo;bhclassic;prt;abc;";
// Holds all of kConvertible too: a format added only there would get a route but be refused by the
// drag test.
constexpr const char* kHovered =
    ";kestrix;nebx;tsmesh;abc;tsscene;ply;obj;bin;geo;hclassic;bgeo;bhclassic;prt;";
constexpr const char* kDroppedImages = ";exr;hdr;png;jpg;jpeg;cube;3dl;look;";

size_t nameStart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string fileExtension(const std::string& path) {
    const size_t start = nameStart(path);
    const size_t dot = path.find_last_of('.');
    // A dot before the name belongs to a folder, so "/p/dir.fbx/model" has no extension. A leading
    // dot counts: ".abc" gives "abc".
    if (dot == std::string::npos || dot < start) return std::string();
    return path.substr(dot + 1);
}

std::string lowerFileExtension(const std::string& path) { return lower(fileExtension(path)); }

bool isInterchangeFile(const std::string& path) { return inList(kInterchange, fileExtension(path)); }

bool isProxyConvertibleFile(const std::string& path) { return inList(kConvertible, fileExtension(path)); }

ImportRoute importRoute(const std::string& path) {
    const std::string ext = lowerFileExtension(path);
    if (ext.empty()) return ImportRoute::kTestFolder;
    if (ext == "kestrix" || ext == "nebx") return ImportRoute::kSceneChanges;
    // "jpeg" is what the drag test accepts beside "jpg": the same image, so the same road.
    if (ext == "exr" || ext == "hdr" || ext == "png" || ext == "jpg" || ext == "jpeg")
        return ImportRoute::kEnvironment;
    if (ext == "cube" || ext == "3dl" || ext == "look") return ImportRoute::kLut;
    // abc is in kConvertible as well and has to be caught here. In the same way ply and obj go to
    // kInterchange, which is asked before kConvertible.
    if (ext == "tsmesh" || ext == "abc" || ext == "tsscene") return ImportRoute::kNative;
    if (inList(kInterchange, ext)) return ImportRoute::kInterchange;
    if (inList(kConvertible, ext)) return ImportRoute::kConvertible;
    return ImportRoute::kIgnored;
}

int dropAcceptance(const std::string& path, bool allowImages) {
    const std::string ext = fileExtension(path);
    if (ext.empty()) return 1;
    if (inList(kHovered, ext) || inList(kInterchange, ext)) return 1;
    if (!allowImages) return 0;
    return inList(kDroppedImages, ext) ? 2 : 0;
}

std::string tsmeshTwin(const std::string& path) {
    const std::string ext = fileExtension(path);
    // An empty ext means no dot or a trailing one, and only the trailing dot is cut.
    // "/m/model.geo" keeps 12 - 3 - 1 = 8 characters.
    const std::string stem = ext.empty() && (path.empty() || path.back() != '.')
                                 ? path
                                 : path.substr(0, path.size() - ext.size() - 1);
    return stem + ".tsmesh";
}

bool isZeroPlacement(const float placement[12]) {
    return std::all_of(placement, placement + 12, [](float v) { return v == 0.0f; });
}

void correctPlacement(float placement[12], const float bounds[6], bool zUp, const float rootLinear[9],
                      const float pivot[3]) {
    auto centre = [&](int axis) { return bounds[axis + 3] - (bounds[axis + 3] - bounds[axis]) * 0.5f; };
    // The up axis takes the minimum, the other two the middle: bounds (-1, -2, 0) to (3, 2, 4)
    // give (1, 0, 0) for Z-up and (1, -2, 2) for Y-up.
    const float bottom[3] = {centre(0), zUp ? centre(1) : bounds[1], zUp ? bounds[2] : centre(2)};
    for (int i = 0; i < 3; ++i) placement[9 + i] -= bottom[i];
    // w: the pivot in world axes; the scene adds w - L w back when it applies the delta about
    // the pivot, so taking it off here makes L act about the origin.
    float w[3];
    for (int r = 0; r < 3; ++r)
        w[r] = rootLinear[0 + r] * pivot[0] + rootLinear[3 + r] * pivot[1] + rootLinear[6 + r] * pivot[2];
    for (int r = 0; r < 3; ++r) {
        // L is read from the first nine floats, which this loop leaves unchanged. With an identity
        // L, lw equals w and the pivot has no effect.
        const float lw = placement[0 + r] * w[0] + placement[3 + r] * w[1] + placement[6 + r] * w[2];
        placement[9 + r] -= w[r] - lw;
    }
}

namespace {
QByteArray droppedFileBytes(const QUrl& url) {
    if (!url.isLocalFile()) return QByteArray();
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing, and %FC becomes the single
    // byte 0xFC.
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // As toLocalFile: a named host makes a network path.
    const QString host = url.host(QUrl::FullyEncoded);
    if (!host.isEmpty()) bytes.prepend("//" + host.toLatin1());
    return bytes;
}
}  // namespace

std::string droppedFilePath(const QUrl& url) { return droppedFileBytes(url).toStdString(); }

QString droppedFileName(const QUrl& url) { return pathFromBytes(droppedFileBytes(url)); }

}  // namespace kestrix
