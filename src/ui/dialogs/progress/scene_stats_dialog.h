// The small read-only window of scene statistics: how long the last load took and where the time
// went, how much geometry the scene holds, and how long the last offline render took. It computes
// nothing: the application and the main window write its labels when the facts change, whether it
// is shown or not.
#pragma once

#include "src/ui/widgets/dark_dialog.h"
#include <QString>

#include "src/ui/dialogs/progress/scene_geometry_stats.h"

class QLabel;

namespace kestrix {

// "Uniq. meshes : %s\nInst. meshes : %s\nUniq. triangles : %s\nInst. triangles : %s", each count
// with commas between groups of three digits.
QString sceneGeometryStatsText(const SceneGeometryStats& stats);

class TamiroSceneStatsDialog : public TamiroDarkDialog {
    Q_OBJECT

public:
    explicit TamiroSceneStatsDialog(QWidget* parent);

    // The geometry label follows a record whose four 64-bit counters differ from the last one
    // shown; the mesh counts alone refresh nothing. Answers whether the label changed.
    bool updateGeometry(const SceneGeometryStats& stats);
    // The last offline job's line under the heading of its kind, a still's or a sequence's; an
    // empty line clears it.
    void showOfflineRenderStats(bool sequence, const QString& line);

    SceneGeometryStats lastGeometryStats;
    QLabel* loadStatsLabel = nullptr;
    QLabel* geometryStatsLabel = nullptr;
    QLabel* renderStatsHeading = nullptr;
    QLabel* renderStatsLabel = nullptr;
};

}  // namespace kestrix
