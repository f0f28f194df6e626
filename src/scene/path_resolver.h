// Where the files a scene names (textures, proxy meshes) are looked for.
#pragma once

#include "sdkutils/base/char_string.h"

namespace nebx {

// Resolves the file paths of a source; handed through to texture requests.
class PathResolver {
public:
    virtual ~PathResolver() = default;
    // The file a path names; a path it cannot place comes back as it was.
    virtual TsUtils::CharString resolvePath(const char* path) const = 0;
};

// The least resolution a loaded file has: a relative path names a file beside the scene
// file when one is there. Absolute paths, empty paths and relative paths with nothing
// beside the scene file come back unchanged.
class SceneFileResolver final : public PathResolver {
public:
    SceneFileResolver() = default;
    explicit SceneFileResolver(const char* sceneFile) { setSceneFile(sceneFile); }
    // The folder of sceneFile becomes the one looked in; none for a null or bare name.
    void setSceneFile(const char* sceneFile);
    const TsUtils::CharString& folder() const { return m_folder; }
    TsUtils::CharString resolvePath(const char* path) const override;

private:
    TsUtils::CharString m_folder;
};

}  // namespace nebx
