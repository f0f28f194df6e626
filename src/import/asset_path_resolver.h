// The asset path resolvers of the scene import: a path named by a scene file is tried as it
// is, under the scene file's folder, by its file name in that folder and its asset
// subfolders ("assets", "maps", "proxy", "textures", "zelk_proxy") and in pushed folders
// (for a scene opened through a symbolic link, then under and in the linked file's folders);
// the advanced resolver then scans the scene's folder tree once and picks, among files of
// that name, the one whose folders best match the path's. Results (failures too) are cached
// per path until the base folder changes. The resolvers are the bitmap manager's transfer
// callback and carry the image-file-list cache of the texture side.
//
// Windows drive and UNC paths are looked for by file name only; names match exactly first,
// then, when exactly one file of a folder has the name in another letter case, that one.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os/critical_section.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "sdkutils/bitmaps/bitmap_paths.h"
#include "src/scene_types/path_resolver.h"

namespace TsUtils {
class DefaultBmpManager;
}

namespace nebx {

class SimplePathResolver : public PathResolver, public TsUtils::TransferAssetsCallback {
public:
    SimplePathResolver();
    ~SimplePathResolver() override;
    SimplePathResolver(const SimplePathResolver&) = delete;
    SimplePathResolver& operator=(const SimplePathResolver&) = delete;

    // ---- PathResolver
    TsUtils::CharString resolve(const char* path, bool* found) const override;
    void setSceneFile(const char* sceneFile) override { setBaseFolder(sceneFile); }
    void pushSearchFolder(const char* folder) override { addSearchFolder(folder); }
    void popSearchFolders(int32_t count) override;
    int32_t extraSearchFolderCount() const override;
    TsUtils::CharString searchedFolders() const override;
    const TsUtils::ImageFileList* getImageFileList(const char* path,
                                                   const ImageSequenceParams& params) const override;
    TsUtils::BmpManager* getBitmapManager() const override;

    // The folder of scenePath becomes the base; the caches and search folders start anew.
    virtual void setBaseFolder(const char* scenePath);
    void addSearchFolder(const char* folder);
    // Resolves the path in place; true when it was found.
    bool resolveInPlace(TsUtils::CharString& path) const;

    const TsUtils::CharString& baseFolder() const { return m_baseFolder; }
    const TsUtils::Table<TsUtils::CharString>& searchFolders() const { return m_searchFolders; }
    // The bitmap manager this resolver made for itself.
    TsUtils::DefaultBmpManager* bitmapManager() const { return m_bitmaps; }

    // ---- TransferAssetsCallback: a path that resolved stays; one that did not is resolved here.
    bool checkAsset(TsUtils::CharString& path, TsUtils::PreTransferAssetCallback* pre) override;
    bool transferAsset(TsUtils::CharString& path, int32_t kind, int32_t changeCheck,
                       TsUtils::PreTransferAssetCallback* pre) override;

protected:
    // Records a result unless the path has one.
    void remember(const char* path, const TsUtils::CharString& result) const;

    mutable kxos::CriticalSection m_lock;  // re-entrant; guards both caches
    TsUtils::DefaultBmpManager* m_bitmaps = nullptr;
    TsUtils::CharString m_baseFolder;
    TsUtils::Table<TsUtils::CharString> m_searchFolders{0};
    // The folder of the file a scene opened through a symbolic link names, then its asset
    // subfolders; tried after the base folder's.
    TsUtils::Table<TsUtils::CharString> m_linkedFolders{0};
    mutable TsUtils::StringHashMap<TsUtils::CharString> m_cache{10, 0.8f, 0.25f};
    mutable TsUtils::StringHashMap<TsUtils::ImageFileList*> m_lists{10, 0.8f, 0.25f};

private:
    void freeLists();
};

class AdvancedPathResolver final : public SimplePathResolver {
public:
    AdvancedPathResolver() = default;

    TsUtils::CharString resolve(const char* path, bool* found) const override;
    TsUtils::CharString searchedFolders() const override;
    void setBaseFolder(const char* scenePath) override;

    // The scan gives up after this many milliseconds (10 s), measured by clock (tests give
    // their own; null restores the steady clock).
    void setScanLimit(int64_t milliseconds, int64_t (*clock)() = nullptr);

private:
    struct Match {
        std::u16string path;
        bool unique = false;
    };
    Match findBestMatch(const std::u16string& key, const std::u16string& requested) const;
    void scanFolders() const;

    // Lower-case UTF-16 file name -> the full paths of the files of that name, in scan order.
    mutable std::unordered_map<std::u16string, std::vector<std::u16string>> m_names;
    int64_t m_scanLimit = 10000;
    int64_t (*m_clock)() = nullptr;
};

}  // namespace nebx
