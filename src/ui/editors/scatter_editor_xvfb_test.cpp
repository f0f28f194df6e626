// The scatter editor of a real scatter object in a real window on an X server: the tabs of its
// mode lie in the window with their icons, and an object list shows the picked object as its
// current, highlighted row.
#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <memory>

#include "src/properties/property.h"
#include "src/scene/scatter_object.h"
#include "src/ui/editors/scatter_editor.h"
#include "src/ui/editors/testdata/scatter_editor_fixture.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

void flush(testing::ScatterEditorTestHost& host) {
    QCoreApplication::sendPostedEvents(&host.links, PropertyUILinksManager::kUpdateEvent);
}

void saveGrab(const QImage& shot, const char* suffix) {
    if (qEnvironmentVariableIsSet("KESTRIX_SCATTER_EDITOR_GRAB"))
        shot.save(qEnvironmentVariable("KESTRIX_SCATTER_EDITOR_GRAB") + suffix);
}

// Whether a tab shows something other than the bar's background: its icon.
bool tabHasIcon(const QImage& shot, const QRect& tab) {
    const QRgb background = shot.pixel(tab.left() + 1, tab.top() + 1);
    for (int y = tab.top() + 2; y < tab.bottom() - 1; ++y)
        for (int x = tab.left() + 2; x < tab.right() - 1; ++x)
            if (qAbs(qGray(shot.pixel(x, y)) - qGray(background)) > 40) return true;
    return false;
}

TEST(ScatterEditorOnX, TheTabsOfTheModeAndThePickedRow) {
    testing::SceneWithObjects scene(3);
    testing::ScatterEditorTestHost host;
    nebx::MorvekScatterEx* scatter = scene.scatter();
    ASSERT_TRUE(scatter);
    TamiroMorvekScatterWidget editor(nullptr, host, scatter, scene.scatterId, *scene);
    flush(host);
    ASSERT_TRUE(uitest::showInWindow(&editor, QSize(340, 620)));
    uitest::settle();

    struct Case {
        int32_t mode;
        int shownTab;
    };
    for (const Case& c : {Case{66, editor.surfaceTab()}, Case{67, editor.volumeTab()}}) {
        scatter->properties().findProperty("common.scatteringSelection")->setValue(nebx::Variant(c.mode));
        flush(host);
        uitest::settle();
        const QImage shot = uitest::grabFromScreen(&editor);
        saveGrab(shot, c.mode == 66 ? ".surface.png" : ".volume.png");
        QTabBar* bar = editor.tabWidget()->tabBar();
        int shown = 0;
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i)) continue;
            ++shown;
            const QRect tab(bar->mapTo(&editor, bar->tabRect(i).topLeft()), bar->tabRect(i).size());
            EXPECT_TRUE(editor.rect().contains(tab)) << c.mode << " tab " << i;
            EXPECT_TRUE(tabHasIcon(shot, tab)) << c.mode << " tab " << i;
        }
        EXPECT_EQ(shown, 6) << c.mode;
        EXPECT_TRUE(bar->isTabVisible(c.shownTab));
    }

    // The common page holds the target list: pick the second box into it.
    editor.tabWidget()->setCurrentIndex(0);
    TamiroObjectListWidget* targets = editor.objectList(0);
    targets->pickButton()->click();
    targets->addObject(1, false);
    targets->addObject(2, false);
    uitest::settle();
    ASSERT_EQ(targets->list()->count(), 2);
    EXPECT_EQ(targets->list()->item(1)->text(), QString("Box 2"));
    ASSERT_TRUE(targets->isVisible());
    const QImage shot = uitest::grabFromScreen(&editor);
    saveGrab(shot, ".picked.png");
    // The picked object is the current row, painted in the selection colour right of its text.
    ASSERT_EQ(targets->list()->currentItem(), targets->list()->item(1));
    QListWidget* list = targets->list();
    const QRect row = list->visualItemRect(list->item(1));
    const QPoint beside = list->viewport()->mapTo(&editor, QPoint(row.right() - 6, row.center().y()));
    EXPECT_TRUE(uitest::pixelNear(shot, beside, appPalette().color(QPalette::Highlight), 24));
    const QRect other = list->visualItemRect(list->item(0));
    const QPoint unpicked = list->viewport()->mapTo(&editor, QPoint(other.right() - 6, other.center().y()));
    EXPECT_FALSE(uitest::pixelNear(shot, unpicked, appPalette().color(QPalette::Highlight), 24));
    // The checked pick button shows that picking is on; the other list's does not.
    const QPushButton* on = targets->pickButton();
    const QPushButton* off = editor.objectList(1)->pickButton();
    EXPECT_TRUE(uitest::pixelNear(shot, on->mapTo(&editor, QPoint(2, on->height() / 2)),
                                  QColor(0x36, 0x49, 0x51), 12));
    EXPECT_FALSE(uitest::pixelNear(shot, off->mapTo(&editor, QPoint(2, off->height() / 2)),
                                   QColor(0x36, 0x49, 0x51), 12));
    host.setPickTarget(nullptr);
}

}  // namespace
}  // namespace kestrix
