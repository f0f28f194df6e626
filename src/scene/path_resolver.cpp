/*
 * Looks for a named file in the folder set by setSceneFile(): a relative name is joined to that
 * folder, and the joined path is returned only when a file exists there.
 */
#include "src/scene/path_resolver.h"

#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"

namespace nebx {

void SceneFileResolver::setSceneFile(const char* sceneFile) {
    m_folder = sceneFile && *sceneFile ? TsUtils::getFileDirectory(sceneFile) : TsUtils::CharString();
}

TsUtils::CharString SceneFileResolver::resolvePath(const char* path) const {
    const TsUtils::CharString name(path ? path : "");
    if (name.empty() || m_folder.empty() || TsUtils::isAbsolutePath(name.c_str())) return name;
    TsUtils::CharString beside = TsUtils::joinPath(m_folder.c_str(), name.c_str());
    return TsUtils::fileExists(beside.c_str()) ? beside : name;
}

}  // namespace nebx
