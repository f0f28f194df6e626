// The render progress, scene statistics and render elements dialogs as real windows on an X
// server with the application's look, grabbed from the screen: the progress dialog's background
// and bars, the statistics' headings, and the elements dialog with its matte panel beside the
// element groups.
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "src/ui/dialogs/progress/render_progress_dialog.h"
#include "src/ui/dialogs/progress/scene_stats_dialog.h"
#include "src/ui/dialogs/render_elements/render_elements_dialog.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

QRect rectIn(const QWidget* widget, const QWidget* top) { return QRect(widget->mapTo(top, QPoint()), widget->size()); }

TEST(DialogsOnX, TheProgressDialogShowsItsBarsOnTheButtonColour) {
    TamiroRenderProgressDialog dialog(nullptr, {}, nullptr);
    dialog.start(4);
    dialog.updateProgress(2, 50, 100);
    ASSERT_TRUE(uitest::showInWindow(&dialog, QSize(420, 150)));
    uitest::settle();
    const QImage shot = uitest::grabFromScreen(&dialog);
    if (qEnvironmentVariableIsSet("KESTRIX_DIALOG_GRABS"))
        shot.save(qEnvironmentVariable("KESTRIX_DIALOG_GRABS") + "/progress.png");
    EXPECT_TRUE(uitest::pixelNear(shot, QPoint(3, 3), QColor(59, 59, 59)));
    // The frame bar half full, the total bar at three eighths: filled on the left, empty on the right.
    for (const TamiroProgressBar* bar : {dialog.frameBar, dialog.totalBar}) {
        const QRect r = rectIn(bar, &dialog);
        const QRgb left = shot.pixel(r.left() + 8, r.center().y());
        const QRgb right = shot.pixel(r.right() - 8, r.center().y());
        EXPECT_NE(left, right) << bar->value();
    }
    EXPECT_EQ(dialog.frameLabel->text(), QString("HQ sequence frame 2 of 4"));
    EXPECT_TRUE(dialog.stopAndSaveButton->isHidden());
    const QRect pause = rectIn(dialog.pauseButton, &dialog), abort = rectIn(dialog.abortButton, &dialog);
    EXPECT_LT(pause.right(), abort.left()) << "Pause, then Abort, in one row";
    EXPECT_EQ(pause.top(), abort.top());
}

TEST(DialogsOnX, TheStatisticsShowTheirThreeHeadings) {
    TamiroSceneStatsDialog dialog(nullptr);
    dialog.loadStatsLabel->setText("Total load time : 1.25 s.");
    dialog.renderStatsLabel->setText("Last snapshot rendered and saved in 2.500 seconds");
    ASSERT_TRUE(uitest::showInWindow(&dialog, QSize(400, 500)));
    uitest::settle();
    const QImage shot = uitest::grabFromScreen(&dialog);
    if (qEnvironmentVariableIsSet("KESTRIX_DIALOG_GRABS"))
        shot.save(qEnvironmentVariable("KESTRIX_DIALOG_GRABS") + "/stats.png");
    int previous = -1;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        const QRect r = rectIn(label, &dialog);
        EXPECT_TRUE(dialog.rect().contains(r.topLeft())) << label->text().toStdString();
        EXPECT_GT(r.top(), previous) << "top to bottom";
        previous = r.top();
    }
}

TEST(DialogsOnX, TheElementsDialogShowsTheMattePanelBesideTheGroups) {
    qputenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    TamiroRenderElementsDialog dialog(nullptr);
    qunsetenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES");
    auto* wall = new QListWidgetItem("Wall");
    wall->setData(kMatteObjectIdRole, 1);
    auto* floor = new QListWidgetItem("Floor");
    floor->setData(kMatteObjectIdRole, 2);
    dialog.setMatteLists({wall, floor}, {});
    dialog.backToBeauty->click();
    dialog.addMatte(QString());
    wall->setSelected(true);
    dialog.onAddToSelection();
    // As the render setup shows it: at the size its layout asks for.
    ASSERT_TRUE(uitest::showInWindow(&dialog, dialog.sizeHint().expandedTo(dialog.minimumSize())));
    uitest::settle();
    const QImage shot = uitest::grabFromScreen(&dialog);
    if (qEnvironmentVariableIsSet("KESTRIX_DIALOG_GRABS"))
        shot.save(qEnvironmentVariable("KESTRIX_DIALOG_GRABS") + "/elements.png");
    QGroupBox* beauty = nullptr;
    for (QGroupBox* g : dialog.findChildren<QGroupBox*>())
        if (g->title() == "Beauty") beauty = g;
    ASSERT_TRUE(beauty);
    const QRect groups = rectIn(beauty, &dialog), panel = rectIn(dialog.mattePanel, &dialog);
    EXPECT_TRUE(dialog.mattePanel->isVisible());
    EXPECT_GT(panel.left(), groups.right()) << "the panel to the right of the groups";
    EXPECT_GE(dialog.width(), 760);
    const QRect selected = rectIn(dialog.selectedLists[0], &dialog), available = rectIn(dialog.availableObjects, &dialog);
    EXPECT_LT(selected.right(), available.left()) << "Selected, the arrows, then Available";
    EXPECT_EQ(dialog.selectedLists[0]->count(), 1);
    EXPECT_TRUE(shot.rect().contains(available));
    // Every element box is shown whole, none over another.
    for (size_t i = 0; i < dialog.elementBoxes.size(); ++i) {
        const QRect a = rectIn(dialog.elementBoxes[i], &dialog);
        EXPECT_GE(a.height(), dialog.elementBoxes[i]->sizeHint().height()) << i;
        for (size_t j = i + 1; j < dialog.elementBoxes.size(); ++j)
            EXPECT_FALSE(a.intersects(rectIn(dialog.elementBoxes[j], &dialog))) << i << " " << j;
    }
}

}  // namespace
}  // namespace kestrix
