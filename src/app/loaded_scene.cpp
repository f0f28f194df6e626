#include "src/app/loaded_scene.h"

#include <QDir>
#include <algorithm>
#include <fstream>
#include <string>
#include <utility>

#include "src/app/native_paths.h"

namespace kestrix {

namespace {

// "#include" lines of a tsscene file and the files they name, relative to the including file.
// A file is taken once, however it is named, so cycles end.
void collectSceneFiles(const QByteArray& named, int depth, std::vector<QByteArray>& files,
                       std::vector<std::pair<unsigned long long, unsigned long long>>& seen) {
    constexpr int kMaxDepth = 64;
    constexpr size_t kMaxFiles = 1024;
    if (depth > kMaxDepth || files.size() >= kMaxFiles) return;
    PathStatus status;
    if (!statPath(named, status) || !status.regular) return;
    const std::pair<unsigned long long, unsigned long long> id{status.device, status.inode};
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) return;
    seen.push_back(id);
    const QByteArray file = pathToBytes(QDir::cleanPath(pathFromBytes(named)));
    files.push_back(file);
    std::ifstream in(file.constData(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 8, "#include") != 0) continue;
        const size_t open = line.find('"', start + 8);
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos || close == open + 1) continue;
        QByteArray included(line.data() + open + 1, static_cast<int>(close - open - 1));
        included.replace('\\', '/');
        if (!included.startsWith('/')) included = folderOfPath(file) + '/' + included;
        collectSceneFiles(included, depth + 1, files, seen);
    }
}

}  // namespace

std::vector<QByteArray> sceneFilesOf(const QByteArray& root) {
    std::vector<QByteArray> files;
    std::vector<std::pair<unsigned long long, unsigned long long>> seen;
    if (!root.isEmpty()) collectSceneFiles(root, 0, files, seen);
    return files;
}

void LoadedScene::recordLoad(const QByteArray& file) {
    m_failed = false;
    m_scene = file;
    m_inputsStale = true;
}

void LoadedScene::recordConfigFile(const QByteArray& file) {
    m_configFiles.push_back(file);
    m_inputsStale = true;
}

const std::vector<QByteArray>& LoadedScene::jobInputs() const {
    if (m_inputsStale) {
        m_inputs = sceneFilesOf(m_scene);
        m_inputs.insert(m_inputs.end(), m_configFiles.begin(), m_configFiles.end());
        m_inputsStale = false;
    }
    return m_inputs;
}

}  // namespace kestrix
