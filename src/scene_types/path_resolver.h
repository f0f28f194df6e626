// Where the files a scene names (textures, proxy meshes, image file lists) are looked for.
// The scene reaches the import's resolvers through this interface: SceneServices makes
// them, and every loaded file holds one.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "src/scene_types/image_sequence_params.h"

namespace TsUtils {
class BmpManager;
struct ImageFileList;
}  // namespace TsUtils

namespace nebx {

// Resolves the file paths of a source; handed through to texture requests. Resolution may
// be asked from several threads at once.
class PathResolver {
public:
    virtual ~PathResolver() = default;
    // The file a path names; a path it cannot place comes back as it was, with found
    // (may be null) false.
    virtual TsUtils::CharString resolve(const char* path, bool* found) const = 0;
    TsUtils::CharString resolvePath(const char* path) const { return resolve(path, nullptr); }
    // The folder of sceneFile becomes the base that relative paths start from; none for a
    // null or empty file (the live-link scene).
    virtual void setSceneFile(const char* sceneFile) = 0;
    // Further folders searched by file name after the others, pushed while an asset imports
    // and popped after it, last first.
    virtual void pushSearchFolder(const char* folder) = 0;
    virtual void popSearchFolders(int32_t count) = 0;
    virtual int32_t extraSearchFolderCount() const = 0;
    // The folders a relative path is looked for in, in order, as a message names them
    // ("/scenes, /scenes/textures"); empty when the resolver searches none.
    virtual TsUtils::CharString searchedFolders() const { return TsUtils::CharString(); }
    // The parsed image file list a (resolved) list path names with the list settings of
    // params, kept while the base folder stays; null when it cannot be read. The default
    // resolver reads none.
    virtual const TsUtils::ImageFileList* getImageFileList(const char* /*path*/,
                                                           const ImageSequenceParams& /*params*/) const {
        return nullptr;
    }
    // The bitmap manager of the resolver, which finds the written form of a frame number
    // whose file exists; the default resolver has none.
    virtual TsUtils::BmpManager* getBitmapManager() const { return nullptr; }
};

// The path with its frame tags and counters ("<frame04>", "%04d") as frame. A path whose
// expanded form names no file while the path as written does keeps its spelling: '%' is an
// ordinary character of folder and file names ("100%done", "wood%2Doak.png").
TsUtils::CharString expandFrameInPath(const PathResolver* resolver, const TsUtils::CharString& path,
                                      int32_t frame);

// The folders, the empty ones left out, as searchedFolders() names them.
TsUtils::CharString joinFolderNames(const TsUtils::Table<const char*>& folders);

// The least resolution, for scenes built without the import: a relative path names a file
// beside the scene file when one is there, else a file of that name in a pushed folder.
// Other paths, and paths with nothing there, come back unchanged.
class SceneFileResolver final : public PathResolver {
public:
    SceneFileResolver() = default;
    explicit SceneFileResolver(const char* sceneFile) { setSceneFile(sceneFile); }
    void setSceneFile(const char* sceneFile) override;
    const TsUtils::CharString& folder() const { return m_folder; }
    TsUtils::CharString resolve(const char* path, bool* found) const override;
    void pushSearchFolder(const char* folder) override { m_extraFolders.add(TsUtils::CharString(folder)); }
    void popSearchFolders(int32_t count) override;
    int32_t extraSearchFolderCount() const override { return m_extraFolders.count(); }
    TsUtils::CharString searchedFolders() const override;

private:
    TsUtils::CharString m_folder;
    TsUtils::Table<TsUtils::CharString> m_extraFolders{-1};
};

}  // namespace nebx
