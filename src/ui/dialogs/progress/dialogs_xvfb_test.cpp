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
#include <QScrollArea>
#include <QScrollBar>

#include "src/ui/dialogs/progress/render_progress_dialog.h"
#include "src/ui/dialogs/progress/scene_stats_dialog.h"
#include "src/ui/dialogs/render_elements/render_elements_dialog.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

// Gives the widget's rectangle in the coordinates of top, which must be one of its ancestors
// because mapTo walks up the parent chain. With top the dialog, these are also the coordinates
// used to read the dialog's grab. QRect::right() is the last column inside, left + width - 1.
QRect rectIn(const QWidget* widget, const QWidget* top) {
    return QRect(widget->mapTo(top, QPoint()), widget->size());
}

TEST(DialogsOnX, TheProgressDialogShowsItsBarsOnTheButtonColour) {
    TamiroRenderProgressDialog dialog(nullptr, {}, nullptr);
    // Four frames make the job a sequence, so start shows the total bar and hides Stop and save.
    dialog.start(4);
    // Half of frame 2 gives the frame bar 10000 * 50 / 100 = 5000 steps and the total bar 10000 *
    // (1/4 + 1/4 * 0.5) = 3750. The frame label moves on to 2 because start left the current frame
    // at 1.
    dialog.updateProgress(2, 50, 100);
    ASSERT_TRUE(uitest::showInWindow(&dialog, QSize(420, 150)));
    uitest::settle();
    const QImage shot = uitest::grabFromScreen(&dialog);
    // The variable names an existing directory to keep the picture in. The result of save is
    // ignored, so a failed write does not fail the test.
    if (qEnvironmentVariableIsSet("KESTRIX_DIALOG_GRABS"))
        shot.save(qEnvironmentVariable("KESTRIX_DIALOG_GRABS") + "/progress.png");
    // The point lies within the layout's 12-pixel margin, where no widget covers the dialog's own
    // background.
    EXPECT_TRUE(uitest::pixelNear(shot, QPoint(3, 3), QColor(59, 59, 59)));
    // The frame bar half full, the total bar at three eighths: filled on the left, empty on the right.
    for (const TamiroProgressBar* bar : {dialog.frameBar, dialog.totalBar}) {
        const QRect r = rectIn(bar, &dialog);
        const QRgb left = shot.pixel(r.left() + 8, r.center().y());
        const QRgb right = shot.pixel(r.right() - 8, r.center().y());
        EXPECT_NE(left, right) << bar->value();
    }
    EXPECT_EQ(dialog.frameLabel->text(), QString("HQ sequence frame 2 of 4"));
    // isHidden tells that the button itself was hidden, which start does for more than one frame;
    // isVisible would also be false when only the dialog was not shown.
    EXPECT_TRUE(dialog.stopAndSaveButton->isHidden());
    const QRect pause = rectIn(dialog.pauseButton, &dialog), abort = rectIn(dialog.abortButton, &dialog);
    EXPECT_LT(pause.right(), abort.left()) << "Pause, then Abort, in one row";
    EXPECT_EQ(pause.top(), abort.top());
}

TEST(DialogsOnX, TheStatisticsShowTheirThreeHeadingsAndEveryLineWhole) {
    TamiroSceneStatsDialog dialog(nullptr);
    // A whole load report, as the application writes it: its longest line is wider than the
    // window's default width.
    dialog.loadStatsLabel->setText(
        "Total load time : 7.06 s.\nIncluded in the total load time, ordered as executed :\n0.50 s. - Scene parse\n0.25 s. - Nodes load\n0.00 s. - Instancers load\n1.20 s. - waiting for async geometry loading to finish\n0.00 s. - animated parameters loading\n2.00 s. - copy geometry to GPU\n0.00 s. - BLASes build\n0.01 s. - BLASes compact\n0.10 s. - TLAS build\n0.00 s. - waiting for async RawBitmapBuffer loading to finish\n3.00 s. - waiting for async texture loading to finish\n7.06 s. - sum of the above");
    dialog.geometryStatsLabel->setText(
        "Uniq. meshes : 12\nInst. meshes : 1,234\nUniq. triangles : 2,000,000\nInst. triangles : 1,234,567,890");
    dialog.showOfflineRenderStats(false, "Last snapshot rendered and saved in 2.500 seconds");
    ASSERT_TRUE(uitest::showInWindow(&dialog, QSize(400, 500)));
    uitest::settle();
    const QImage shot = uitest::grabFromScreen(&dialog);
    if (qEnvironmentVariableIsSet("KESTRIX_DIALOG_GRABS"))
        shot.save(qEnvironmentVariable("KESTRIX_DIALOG_GRABS") + "/stats.png");
    // Starting at -1 lets a first label at row 0 pass. The comparison is strict, so two labels
    // starting on the same row fail.
    int previous = -1;
    // findChildren follows the object tree, not the screen, so the loop also relies on the labels
    // having been added in the order they are shown.
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        const QRect r = rectIn(label, &dialog);
        EXPECT_TRUE(dialog.rect().contains(r.topLeft())) << label->text().toStdString();
        EXPECT_GT(r.top(), previous) << "top to bottom";
        previous = r.top();
    }
    auto* scroll = dialog.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // The viewport leaves out the scroll area's frame and vertical scroll bar, so text running
    // beneath that bar counts as cut off.
    const QRect viewport = rectIn(scroll->viewport(), &dialog);
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        const QRect r = rectIn(label, &dialog);
        EXPECT_LE(r.right(), viewport.right()) << label->text().toStdString();
        // Wrapped text grows taller as its label gets narrower; a label lower than heightForWidth
        // at its real width would lose lines.
        EXPECT_GE(r.height(), label->heightForWidth(r.width())) << label->text().toStdString();
    }
    EXPECT_EQ(dialog.renderStatsHeading->text(), QString("Offline snapshot render stats:"));
}

TEST(DialogsOnX, TheElementsDialogShowsTheMattePanelBesideTheGroups) {
    // The environment belongs to the whole process, so the variable is set just around the
    // constructor and removed before other tests can see it.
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
    // Selecting an item has an effect only once it sits in a list widget, so this needs
    // setMatteLists to have placed this very item, not a copy. Floor stays unselected.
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
    // Without a group of that title the pointer stays null, and the test must stop before rectIn
    // uses it.
    ASSERT_TRUE(beauty);
    const QRect groups = rectIn(beauty, &dialog), panel = rectIn(dialog.mattePanel, &dialog);
    EXPECT_TRUE(dialog.mattePanel->isVisible());
    EXPECT_GT(panel.left(), groups.right()) << "the panel to the right of the groups";
    EXPECT_GE(dialog.width(), 760);
    const QRect selected = rectIn(dialog.selectedLists[0], &dialog),
                available = rectIn(dialog.availableObjects, &dialog);
    EXPECT_LT(selected.right(), available.left()) << "Selected, the arrows, then Available";
    // Only Wall was selected when onAddToSelection ran, so one entry is expected, not two.
    EXPECT_EQ(dialog.selectedLists[0]->count(), 1);
    EXPECT_TRUE(shot.rect().contains(available));
    // Every element box is shown whole, none over another.
    for (size_t i = 0; i < dialog.elementBoxes.size(); ++i) {
        const QRect a = rectIn(dialog.elementBoxes[i], &dialog);
        EXPECT_GE(a.height(), dialog.elementBoxes[i]->sizeHint().height()) << i;
        // Starting at i + 1 compares each pair once and never a box with itself. Boxes that merely
        // touch do not intersect.
        for (size_t j = i + 1; j < dialog.elementBoxes.size(); ++j)
            EXPECT_FALSE(a.intersects(rectIn(dialog.elementBoxes[j], &dialog))) << i << " " << j;
    }
}

}  // namespace
}  // namespace kestrix
