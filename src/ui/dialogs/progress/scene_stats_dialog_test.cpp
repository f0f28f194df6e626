/*
 * Drives the dialog through its public labels and methods and reads back the texts, the stored
 * record and the layout. Each test builds its own dialog without a parent, so the stored record
 * starts at zero and no label carries over. The scroll area and its column are not members of the
 * dialog, so the tests find them through the widget tree.
 */
#include "src/ui/dialogs/progress/scene_stats_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrix {
namespace {

TEST(SceneStatsDialog, ThreeHeadingsWithEmptyLabelsBeforeAnyLoad) {
    TamiroSceneStatsDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QString("Scene stats"));
    EXPECT_EQ(dialog.size(), QSize(400, 500));
    auto* scroll = dialog.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll && scroll->widget());
    QStringList texts;
    // Children come in the order the layout adopted them, so each heading is followed by its
    // value.
    for (QLabel* label : scroll->widget()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts, (QStringList{"Loading stats:", "", "Geometry stats:", "",
                                  "Offline sequence render stats:", ""}));
    EXPECT_EQ(dialog.lastGeometryStats.uniqueTriangles, 0);
    // An all-zero record is what the dialog already shows.
    EXPECT_FALSE(dialog.updateGeometry(SceneGeometryStats{}));
    // The refused update writes nothing: the label stays empty and does not show four zeros.
    EXPECT_EQ(dialog.geometryStatsLabel->text(), QString());
}

TEST(SceneStatsDialog, GeometryFollowsTheCountersWithThousandsSeparators) {
    TamiroSceneStatsDialog dialog(nullptr);
    SceneGeometryStats s;
    s.uniqueMeshes = 12;
    s.instancedMeshes = 1234;
    s.uniqueTriangles = 2000000;
    s.instancedTriangles = 1234567890;
    EXPECT_TRUE(dialog.updateGeometry(s));
    EXPECT_EQ(
        dialog.geometryStatsLabel->text(),
        QString("Uniq. meshes : 12\nInst. meshes : 1,234\nUniq. triangles : 2,000,000\nInst. triangles : "
                "1,234,567,890"));
    s.uniqueMeshes = 13;  // the mesh counts alone refresh nothing
    EXPECT_FALSE(dialog.updateGeometry(s));
    // The refused record is not stored either, so 12 stays until a counter moves.
    EXPECT_EQ(dialog.lastGeometryStats.uniqueMeshes, 12);
    s.uniqueVertices = 1;  // a kept, unshown counter does
    // Only uniqueVertices differs, 0 against 1, yet the whole text is formatted again and picks up
    // the 13 meshes held back above.
    EXPECT_TRUE(dialog.updateGeometry(s));
    EXPECT_TRUE(dialog.geometryStatsLabel->text().startsWith("Uniq. meshes : 13\n"));
}

TEST(SceneStatsDialog, AnOfflineJobsLineStandsUnderTheHeadingOfItsKind) {
    TamiroSceneStatsDialog dialog(nullptr);
    auto* column = qobject_cast<QVBoxLayout*>(dialog.findChild<QScrollArea*>()->widget()->layout());
    ASSERT_TRUE(column);
    // The six labels take places 0 to 5, which puts this one at 5 and its heading at 4. A label
    // missing from the column would give -1, which the next check stops before line - 1 is used.
    const int line = column->indexOf(dialog.renderStatsLabel);
    ASSERT_GT(line, 0);
    EXPECT_EQ(column->itemAt(line - 1)->widget(), dialog.renderStatsHeading)
        << "the heading right above its line";
    const struct {
        bool sequence;
        const char* line;
        const char* heading;
    } cases[] = {
        {false, "Last snapshot rendered and saved in 1.500 seconds", "Offline snapshot render stats:"},
        {true, "Last sequence rendered in 0.50 minutes", "Offline sequence render stats:"},
        {false, "", "Offline snapshot render stats:"},
        {true, "", "Offline sequence render stats:"},
    };
    // One dialog serves all the cases and the kinds alternate, so the heading has to change on
    // each call, also when the line is empty.
    for (const auto& c : cases) {
        dialog.showOfflineRenderStats(c.sequence, c.line);
        EXPECT_EQ(dialog.renderStatsLabel->text(), QString(c.line));
        EXPECT_EQ(dialog.renderStatsHeading->text(), QString(c.heading)) << c.line;
    }
}

TEST(SceneStatsDialog, ALongLoadReportScrollsAndTheWindowKeepsItsSize) {
    TamiroSceneStatsDialog dialog(nullptr);
    // Shown first so that the layout gives the viewport a real height to compare with.
    dialog.show();
    QString report;
    for (int i = 0; i < 80; ++i) report += QString("%1.00 s. - step\n").arg(i);
    dialog.loadStatsLabel->setText(report);
    // Asks the window to fit its content: the 80 lines must end up in the scroll range and not in
    // the window's height.
    dialog.adjustSize();
    auto* scroll = dialog.findChild<QScrollArea*>();
    EXPECT_GT(scroll->widget()->minimumSizeHint().height(), scroll->viewport()->height());
    EXPECT_LE(dialog.height(), 600);
}

}  // namespace
}  // namespace kestrix
