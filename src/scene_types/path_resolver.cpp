#include "src/scene_types/path_resolver.h"

#include <string>

#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"

namespace nebx {

namespace {

// Whether the path names a file here: an absolute one at its place (not one of its name
// that the resolver finds elsewhere), a relative one through the resolver.
bool namesFile(const PathResolver* resolver, const TsUtils::CharString& path) {
    if (TsUtils::isAbsolutePath(path.c_str())) return TsUtils::fileExists(path.c_str());
    bool found = false;
    if (resolver) resolver->resolve(path.c_str(), &found);
    return found;
}

}  // namespace

TsUtils::CharString expandFrameInPath(const PathResolver* resolver, const TsUtils::CharString& path,
                                      int32_t frame) {
    TsUtils::CharString expanded = TsUtils::expandFrameNumber(path.c_str(), frame);
    if (expanded == path || namesFile(resolver, expanded) || !namesFile(resolver, path)) return expanded;
    return path;
}

void SceneFileResolver::setSceneFile(const char* sceneFile) {
    m_folder = sceneFile && *sceneFile ? TsUtils::getFileDirectory(sceneFile) : TsUtils::CharString();
}

void SceneFileResolver::popSearchFolders(int32_t count) {
    const int32_t left = m_extraFolders.count() - count;
    m_extraFolders.setCount(left > 0 ? left : 0);
}

TsUtils::CharString joinFolderNames(const TsUtils::Table<const char*>& folders) {
    std::string text;
    for (const char* folder : folders) {
        if (!folder || !*folder) continue;
        if (!text.empty()) text += ", ";
        text += folder;
    }
    return TsUtils::CharString(text.c_str(), text.size());
}

TsUtils::CharString SceneFileResolver::searchedFolders() const {
    TsUtils::Table<const char*> folders{-1};
    folders.add(m_folder.c_str());
    for (const TsUtils::CharString& folder : m_extraFolders) folders.add(folder.c_str());
    return joinFolderNames(folders);
}

TsUtils::CharString SceneFileResolver::resolve(const char* path, bool* found) const {
    if (found) *found = false;
    const TsUtils::CharString name(path ? path : "");
    if (name.empty() || TsUtils::isAbsolutePath(name.c_str())) return name;
    TsUtils::Table<TsUtils::CharString> candidates{-1};
    if (!m_folder.empty()) candidates.add(TsUtils::joinPath(m_folder.c_str(), name.c_str()));
    const TsUtils::CharString fileName = TsUtils::getFileName(name.c_str());
    for (const TsUtils::CharString& folder : m_extraFolders)
        if (!folder.empty()) candidates.add(TsUtils::joinPath(folder.c_str(), fileName.c_str()));
    for (const TsUtils::CharString& candidate : candidates) {
        if (!TsUtils::fileExists(candidate.c_str())) continue;
        if (found) *found = true;
        return candidate;
    }
    return name;
}

}  // namespace nebx
