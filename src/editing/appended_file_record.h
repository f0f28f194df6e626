// One appended file of the scene: what the editing commands keep of an import and what the
// scene-changes file writes under "imports" and reads back for the application to append
// again. (The scene's own ImportRecord is another thing: the import's per-file state.)
#pragma once

#include <QString>
#include <cstdint>

namespace nebx {

struct AppendedFileRecord {
    // The file's path, or the asset identifier of an asset-library import.
    QString fileName;
    // Placement of the appended content: three axis columns, then the offset.
    float transform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    int32_t rootObject = -1;        // object index of the import's root object
    int32_t sceneIndex = -1;        // id of the loaded file the import brought in
    int32_t astrelMaterialId = -1;  // -1: not an asset-library material
    bool astrel = false;            // the import came from the asset library
    bool triplanar = false;         // imported with triplanar mapping
    bool loopAnimation = false;     // the appended content's animation loops
    // As read from a scene-changes file: the import's position there ("scene_idx") and the
    // own name its root object had ("root").
    int32_t savedIndex = -1;
    QString rootName;
};

}  // namespace nebx
