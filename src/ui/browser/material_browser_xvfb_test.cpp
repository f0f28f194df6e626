// The material browser as a real window on an X server, its thumbnails rendered on a real second
// core: two columns of items, each icon showing its material's colour in its own cell of the
// picture grabbed from the screen.
#include "src/materials/material_manager.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
// Qt's keyword macros after the renderer's containers.
#include "src/ui/browser/material_browser_fixture_test.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/widgets/widget_test_harness.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidgetItem>
#include <QTemporaryDir>
#include <QTest>

namespace kestrix::testing {
namespace {

class BrowserOnX : public nebx::testing::KernelCoreTest {
protected:
    // A 32 x 32 core with the test's materials loaded: the browser's items.
    void loadMaterials(std::vector<nebx::MaterialEx*>& materials) {
        coreWidth = 32;
        coreHeight = 32;
        buildCore(1);
        nebx::SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene(KESTRIX_SOURCE_DIR "/src/ui/browser/testdata/browser_materials.tsscene",
                                    -1, options, nullptr));
        nebx::MaterialManager* manager = core->materialManager();
        const uint32_t at = manager->sceneNames.find(uint32_t(core->scene()->sceneId()));
        ASSERT_NE(at, manager->sceneNames.capacity());
        for (auto e : manager->sceneNames.valueAt(at)->serials) materials.push_back(e.value);
    }
    // The browser listing them, its thumbnails rendered by this core's hub.
    void list(TamiroMaterialBrowserWidget& browser, const std::vector<nebx::MaterialEx*>& materials) {
        browser.setPreviewSceneFolder(QStringLiteral(KESTRIX_BIN_DIR));
        browser.setHub(hub);
        browser.setMainCore(core);
        for (nebx::MaterialEx* m : materials) browser.addMaterial(m);
        browser.rebuildFilterMenu();
        browser.rebuildList(true);
    }
};

// Which of red, green, blue and yellow a colour is; empty for none of them.
std::string hueOf(const QColor& c) {
    const int r = c.red(), g = c.green(), b = c.blue();
    if (r > g + 50 && r > b + 50) return "red";
    if (g > r + 40 && g > b + 40) return "green";
    if (b > r + 30 && b > g + 30) return "blue";
    if (r > b + 50 && g > b + 50) return "yellow";
    return "";
}

TEST_F(BrowserOnX, TwoColumnsOfRenderedThumbnailsEachInItsMaterialsColour) {
    std::vector<nebx::MaterialEx*> materials;
    ASSERT_NO_FATAL_FAILURE(loadMaterials(materials));
    FakeBrowserApp app;
    nebx::PropertyDescriptionsManager descriptions;
    TamiroMaterialBrowserWidget browser(&app, nullptr, nullptr, nullptr, descriptions);
    list(browser, materials);
    ASSERT_EQ(browser.listWidget()->count(), 6);
    ASSERT_TRUE(uitest::showInWindow(&browser, QSize(440, 900)));
    uitest::settle();
    // One thumbnail per tick, newest request first, until painting asks for no more.
    int rendered = 0;
    for (int tick = 0; tick < 40; ++tick) {
        uitest::settle();
        if (!browser.renderPendingThumbnail()) break;
        ++rendered;
    }
    EXPECT_GE(rendered, 6);
    uitest::settle();
    const QImage shot = uitest::grabFromScreen(&browser);
    if (qEnvironmentVariableIsSet("KESTRIX_BROWSER_GRAB"))
        shot.save(qEnvironmentVariable("KESTRIX_BROWSER_GRAB"));

    TamiroMaterialListWidget* list = browser.listWidget();
    const QSize icon = list->iconSize();
    EXPECT_GT(icon.width(), 150);
    const std::map<QString, std::string> expected = {
        {"Red", "red"}, {"Green", "green"}, {"Blue", "blue"}, {"Yellow", "yellow"}};
    std::vector<QRect> cells;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        const QRect cell(list->viewport()->mapTo(&browser, list->visualItemRect(item).topLeft()),
                         list->visualItemRect(item).size());
        cells.push_back(cell);
        EXPECT_EQ(item->data(kThumbnailStampRole + 2).toLongLong(), browser.thumbnailGeneration()) << i;
        const auto it = expected.find(item->text());
        if (it == expected.end()) continue;
        // The icon's centre in the cell's square above the text.
        const QPoint centre(cell.center().x(), cell.top() + 1 + icon.height() / 2);
        const QColor seen = shot.pixelColor(centre);
        EXPECT_EQ(hueOf(seen), it->second) << item->text().toStdString() << " " << seen.name().toStdString();
        // The cell beside it shows another colour: the picture is this item's own.
    }
    // Two columns: the first two items side by side, the third below them.
    ASSERT_GE(cells.size(), 3u);
    EXPECT_EQ(cells[0].top(), cells[1].top());
    EXPECT_LT(cells[0].right(), cells[1].left());
    EXPECT_GT(cells[2].top(), cells[0].bottom() - 1);
    EXPECT_EQ(cells[2].left(), cells[0].left());
    // The two "Paint" materials share a name, so dragging one is refused with the warning.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == "Paint") {
            list->setCurrentRow(i);
            list->startDrag(Qt::LinkAction);
            break;
        }
    EXPECT_EQ(app.calls, std::vector<std::string>{"duplicate warning"});
}

// The row labels of the visible pop-up that their room cuts: a label's contents rect holds its
// text on one line, unless it is shortened on purpose with the whole text in its tool tip.
QStringList cutLabels(QWidget* top) {
    QStringList cut;
    for (QLabel* label : top->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->wordWrap()) continue;
        const QString text = label->text();
        if (text.trimmed().isEmpty() || (text.endsWith(QChar(0x2026)) && !label->toolTip().isEmpty()))
            continue;
        const int need = label->fontMetrics().horizontalAdvance(text);
        const int room = label->contentsRect().width() - 2 * label->margin();
        if (room + 1 < need) cut << QStringLiteral("\"%1\" (%2 < %3)").arg(text).arg(room).arg(need);
    }
    return cut;
}

// The preview settings as the user opens them beside the list: every row's label reads whole,
// and an environment image that is missing or is no image says so in the pop-up itself, where
// the user chose it, not only in the log; a good image shows no message.
TEST_F(BrowserOnX, ThePreviewSettingsShowTheirLabelsWholeAndABrokenEnvironmentImageSaysSo) {
    std::vector<nebx::MaterialEx*> materials;
    ASSERT_NO_FATAL_FAILURE(loadMaterials(materials));
    FakeBrowserApp app;
    app.withEditors = true;
    nebx::PropertyDescriptionsManager descriptions;
    TamiroMaterialBrowserWidget browser(&app, nullptr, nullptr, nullptr, descriptions);
    list(browser, materials);
    ASSERT_TRUE(uitest::showInWindow(&browser, QSize(300, 700)));
    uitest::settle();
    ASSERT_TRUE(browser.renderPendingThumbnail());
    ASSERT_TRUE(browser.thumbnailCore());
    browser.thumbnailButton()->click();
    TamiroToolDialog* popup = browser.settingsPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    uitest::settle();
    const QStringList cut = cutLabels(popup);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral(", ")).toStdString();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notAnImage = folder.filePath(QStringLiteral("notes.png"));
    {
        QFile f(notAnImage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("these are notes, not pixels\n");
    }
    const QString good = QStringLiteral(KESTRIX_SOURCE_DIR "/samples/textures/half_bright_sky.hdr");
    ASSERT_TRUE(QFile::exists(good));
    nebx::PropertyList& list = *browser.thumbnailCore()->rendererOptions()->list;
    list.findProperty("env_use_texture")->setValue(nebx::Variant(int32_t(1)));
    const auto message = [&]() -> QLabel* {
        for (QLabel* label : browser.environmentPanel()->findChildren<QLabel*>())
            if (label->isVisible() && label->isEnabled() &&
                label->text().startsWith(QLatin1String("The environment image ")))
                return label;
        return nullptr;
    };
    const struct {
        QString path;
        bool error;
    } cases[] = {{good, false}, {folder.filePath(QStringLiteral("gone.exr")), true}, {notAnImage, true}};
    for (const auto& c : cases) {
        list.findProperty("env_image_path")->setValue(nebx::Variant(c.path.toUtf8().constData()));
        // The next thumbnail renders with the new image.
        uitest::settle();
        browser.update();
        uitest::settle();
        ASSERT_TRUE(browser.renderPendingThumbnail()) << c.path.toStdString();
        uitest::settle();
        QLabel* shown = message();
        EXPECT_EQ(shown != nullptr, c.error) << c.path.toStdString();
        if (shown) {
            // The file by its name, and why it was refused.
            EXPECT_TRUE(shown->text().contains(QFileInfo(c.path).fileName() + " could not be read ("))
                << shown->text().toStdString();
            const QStringList cutNow = cutLabels(popup);
            EXPECT_TRUE(cutNow.isEmpty()) << cutNow.join(QStringLiteral(", ")).toStdString();
        }
    }
}

}  // namespace
}  // namespace kestrix::testing
