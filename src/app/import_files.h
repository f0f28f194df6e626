// What an imported or dropped file is, by its extension, and where an appended scene lands.
// Extensions are compared without regard to case and taken from the file name alone, so that a
// dot in a folder name is never read as one.
#pragma once

#include <string>

class QString;
class QUrl;

namespace kestrix {

// The text after the last "." of the file name (empty when it has none), as it stands.
std::string fileExtension(const std::string& path);
// The same in lower case (ASCII letters only), as the lists compare it.
std::string lowerFileExtension(const std::string& path);

// Interchange formats read through the generic importer (61 extensions).
bool isInterchangeFile(const std::string& path);
// Geometry formats that have a proxy-mesh twin (.tsmesh) they can be converted into.
bool isProxyConvertibleFile(const std::string& path);

enum class ImportRoute {
    kTestFolder,    // no extension: a folder of regression tests
    kSceneChanges,  // .kestrix or .nebx
    kEnvironment,   // an image: the environment texture
    kLut,           // a colour look-up table: the post-processing LUT
    kNative,        // .tsscene, .tsmesh, .abc
    kInterchange,
    kConvertible,  // a proxy-convertible format that is not interchange
    kIgnored,
};
ImportRoute importRoute(const std::string& path);

// The drag test's answer for a file: 0 refused, 1 accepted with the placement hover (scenes
// and models), 2 accepted without it (images and LUTs, only when images are allowed).
int dropAcceptance(const std::string& path, bool allowImages);

// The path a dropped file's URL names, as the bytes of the file's name: the URL's escapes
// decoded byte for byte, as the file manager encoded them. QUrl::toLocalFile decodes them as
// UTF-8 and puts U+FFFD for a name's other bytes (Latin-1), naming a file that is not there.
// Empty for a URL of no local file.
std::string droppedFilePath(const QUrl& url);
// The same as a QString of the loading road, bytes that are not UTF-8 escaped (native_paths.h).
QString droppedFileName(const QUrl& url);

// The path up to its last "." (of the file name) followed by ".tsmesh".
std::string tsmeshTwin(const std::string& path);

// The placement of an appended file: its 12 floats (x, y and z axes, translation) corrected in
// place so that the linear part acts about the object origin and the bottom centre of bounds
// (min x, y, z, max x, y, z) lands on the translation. rootLinear is the linear part of the
// root's world transform (9 floats, column after column) and pivot the root's pivot.
void correctPlacement(float placement[12], const float bounds[6], bool zUp, const float rootLinear[9],
                      const float pivot[3]);
bool isZeroPlacement(const float placement[12]);

}  // namespace kestrix
