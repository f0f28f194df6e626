/*
 * Builds a scrolling column of three heading and value pairs and rewrites the last two values when
 * told to. updateGeometry compares an incoming record with the stored one and formats it through
 * sceneGeometryStatsText only when a 64-bit counter differs. showOfflineRenderStats keeps no state
 * besides the labels themselves. No method here writes the load label's text; it is filled through
 * the public pointer.
 */
#include "src/ui/dialogs/progress/scene_stats_dialog.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "sdkutils/base/string_format.h"

namespace kestrix {

QString sceneGeometryStatsText(const SceneGeometryStats& stats) {
    // 32 bytes hold the longest 64-bit count: 19 digits, 6 commas, a sign and the terminator make
    // 27.
    char meshes[32], instances[32], triangles[32], instancedTriangles[32];
    TsUtils::formatLargeNumber(meshes, 32, stats.uniqueMeshes, TsUtils::kLargeNumberSeparated);
    TsUtils::formatLargeNumber(instances, 32, stats.instancedMeshes, TsUtils::kLargeNumberSeparated);
    TsUtils::formatLargeNumber(triangles, 32, stats.uniqueTriangles, TsUtils::kLargeNumberSeparated);
    TsUtils::formatLargeNumber(instancedTriangles, 32, stats.instancedTriangles,
                               TsUtils::kLargeNumberSeparated);
    return QString::asprintf(
        "Uniq. meshes : %s\nInst. meshes : %s\nUniq. triangles : %s\nInst. triangles : %s", meshes, instances,
        triangles, instancedTriangles);
}

TamiroSceneStatsDialog::TamiroSceneStatsDialog(QWidget* parent) : TamiroDarkDialog(parent) {
    setWindowTitle(tr("Scene stats"));
    resize(400, 500);
    loadStatsLabel = new QLabel;
    geometryStatsLabel = new QLabel;
    renderStatsLabel = new QLabel;

    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea;
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // Long reports scroll down; long lines wrap at the window's width instead of running on
    // under a horizontal scroll bar, so no line is ever cut at the right edge.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(new QLabel(tr("Loading stats:")));
    column->addWidget(loadStatsLabel);
    column->addWidget(new QLabel(tr("Geometry stats:")));
    column->addWidget(geometryStatsLabel);
    // Kept as a member, unlike the other two headings, because its text changes with the kind of
    // job.
    renderStatsHeading = new QLabel(tr("Offline sequence render stats:"));
    column->addWidget(renderStatsHeading);
    column->addWidget(renderStatsLabel);
    column->addStretch(1);
    // The layout has by now made all six labels children of content, so this reaches them; a label
    // added later would not wrap.
    for (QLabel* label : content->findChildren<QLabel*>()) label->setWordWrap(true);
    scroll->setWidget(content);
}

bool TamiroSceneStatsDialog::updateGeometry(const SceneGeometryStats& stats) {
    const SceneGeometryStats& last = lastGeometryStats;
    if (stats.uniqueVertices == last.uniqueVertices && stats.uniqueTriangles == last.uniqueTriangles &&
        stats.instancedVertices == last.instancedVertices &&
        stats.instancedTriangles == last.instancedTriangles)
        return false;
    // The whole record is stored, so mesh counts that changed earlier without a refresh appear
    // with the next counter change.
    lastGeometryStats = stats;
    geometryStatsLabel->setText(sceneGeometryStatsText(stats));
    return true;
}

void TamiroSceneStatsDialog::showOfflineRenderStats(bool sequence, const QString& line) {
    renderStatsHeading->setText(sequence ? tr("Offline sequence render stats:")
                                         : tr("Offline snapshot render stats:"));
    renderStatsLabel->setText(line);
}

}  // namespace kestrix
