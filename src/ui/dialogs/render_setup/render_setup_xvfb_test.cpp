// The render setup dialog as a real window on an X server, with the application's palette and
// style sheet, grabbed from the screen: its background, the coloured total of the memory
// figures, and the queue panel with a still entry's black thumbnail.
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include "src/ui/dialogs/render_setup/render_queue_item.h"
#include "src/ui/dialogs/render_setup/render_setup_fixture_test.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix::testing {
namespace {

using uitest::grabFromScreen;
using uitest::pixelNear;
using uitest::settle;

void keep(const QImage& picture, const char* name) {
    const QString dump = qEnvironmentVariable("KESTRIX_UI_DUMP_DIR");
    if (!dump.isEmpty()) picture.save(dump + '/' + name);
}

TEST_F(RenderSetupTest, TheDialogWithTwoEntriesOnTheScreen) {
    ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
    open(0, 100);
    // A still of the current view (its new camera has no thumbnail) and a sequence.
    dialog->stillRadio->click();
    dialog->setRenderSize(640, 360);
    typeName(path("still.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    dialog->sequenceRadio->click();
    dialog->reduceFlickering->setChecked(false);
    typeName(path("seq.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    ASSERT_EQ(dialog->queue.size(), 2);
    EXPECT_TRUE(dialog->queue[0]->thumbnail.isNull());

    dialog->vramBudget = 8000000000;
    dialog->vramUsage = 7000000000;  // 1000 MB free
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    settle();
    // The settings page scrolls: the memory figures at its end come into view.
    QWidget* up = dialog->totalMemory;
    while (up && !qobject_cast<QScrollArea*>(up)) up = up->parentWidget();
    ASSERT_TRUE(up);
    static_cast<QScrollArea*>(up)->ensureWidgetVisible(dialog->totalMemory);
    settle();

    struct Row {
        int64_t total;
        QColor colour;
        const char* name;
    } rows[] = {
        {100000000, QColor(0x58, 0x98, 0x00), "render_setup_green.png"},
        {950000000, QColor(0xff, 0xce, 0x4f), "render_setup_yellow.png"},
        {1200000000, QColor(0xe7, 0x45, 0x49), "render_setup_red.png"},
    };
    for (const Row& row : rows) {
        dialog->setMemoryRequirements(dialog->basePixelBuffers + row.total, dialog->baseDenoiser,
                                      dialog->baseLightCache);
        settle();
        const QImage shot = grabFromScreen(dialog.get());
        keep(shot, row.name);
        ASSERT_FALSE(shot.isNull());
        // The dialog's own background is the palette's window colour.
        EXPECT_TRUE(pixelNear(shot, QPoint(3, 3), appPalette().color(QPalette::Window), 2));
        EXPECT_TRUE(pixelNear(shot, QPoint(3, 3), QColor(39, 39, 39), 2));
        // The total's filled label, left of its right-aligned text.
        const QImage label = grabFromScreen(dialog->totalMemory);
        EXPECT_TRUE(pixelNear(label, QPoint(8, label.height() / 2), row.colour, 6)) << row.name;
    }

    // The still entry's thumbnail: a black 144 x 81 picture.
    RenderQueueItemWidget* still = nullptr;
    for (RenderQueueItemWidget* item : dialog->queueScroll->findChildren<RenderQueueItemWidget*>())
        if (item->task() == dialog->queue[0]) still = item;
    ASSERT_TRUE(still);
    const QImage thumb = grabFromScreen(still->thumbnailLabel());
    keep(grabFromScreen(still), "render_setup_still_entry.png");
    int left = thumb.width(), right = -1, top = thumb.height(), bottom = -1;
    for (int y = 0; y < thumb.height(); ++y)
        for (int x = 0; x < thumb.width(); ++x)
            if (qRed(thumb.pixel(x, y)) < 6 && qGreen(thumb.pixel(x, y)) < 6 &&
                qBlue(thumb.pixel(x, y)) < 6) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_EQ(right - left + 1, 144);
    EXPECT_EQ(bottom - top + 1, 81);
    dialog->hide();
}

// Entries whose summary lines are long (a custom frame list, a stereo camera, a long scene-state
// name) stay within the queue panel: the box, its buttons and its texts are shown whole, the
// lines that do not fit elided, the tool tip holding them in full.
TEST_F(RenderSetupTest, LongQueueEntriesStayWithinThePanel) {
    ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
    app.states = QStringList{QStringLiteral("Evening light with every lamp of the hall switched on")};
    open(0, 100);
    dialog->sequenceRadio->click();
    dialog->reduceFlickering->setChecked(false);
    dialog->customFrames->click();
    dialog->customList->setText("0, 2-7, 10-12");
    typeName(path("custom.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    dialog->sequenceStateChoice->setCurrentIndex(1);
    dialog->cameraType->setCurrentIndex(dialog->cameraType->findData(4));
    typeName(path("stereo.png"));
    ASSERT_TRUE(dialog->addToQueue(true));
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    settle();
    QWidget* viewport = dialog->queueScroll->viewport();
    const QList<RenderQueueItemWidget*> items = dialog->queueScroll->findChildren<RenderQueueItemWidget*>();
    ASSERT_EQ(items.size(), 2);
    for (RenderQueueItemWidget* item : items) {
        const QString name = item->title();
        const QRect box(item->mapTo(viewport, QPoint()), item->size());
        keep(grabFromScreen(item),
             item == items.first() ? "render_setup_long_1.png" : "render_setup_long_2.png");
        EXPECT_GE(box.left(), 0) << name.toStdString();
        EXPECT_LE(box.right(), viewport->width() - 1) << name.toStdString() << " wider than the panel";
        QLabel* summary = item->summaryLabel();
        const QRect text(summary->mapTo(item, QPoint()), summary->size());
        const QRect button(item->editButton()->mapTo(item, QPoint()), item->editButton()->size());
        EXPECT_LT(text.right(), button.left()) << name.toStdString();
        for (const QString& line : summary->text().split('\n'))
            EXPECT_LE(summary->fontMetrics().horizontalAdvance(line), summary->width()) << line.toStdString();
        // The state in force is named as the render setup names it, not by its internal "CURRENT".
        const QString state = item->task()->sceneState;
        EXPECT_TRUE(item->toolTip().contains(state == "CURRENT" ? QString("<current scene state>") : state))
            << name.toStdString();
        EXPECT_FALSE(summary->text().contains("CURRENT")) << name.toStdString();
    }
    dialog->hide();
}

}  // namespace
}  // namespace kestrix::testing
