// The scenes and asset-library packages appended to the open scene since it was opened, in
// order, as the scene-changes file records them.
#pragma once

#include <QString>
#include <cstdint>

namespace kestrix {

struct SceneImportRecord {
    // The file name, or for a package its key: the package id and the revision joined by ":".
    QString name;
    int32_t sceneIndex = -1;
    bool root = false;
    // 3x3 matrix by columns and translation; all zero: no placement given.
    float transform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    bool astrel = false;
    bool triplanar = false;
    bool loopAnimation = false;
};

}  // namespace kestrix
