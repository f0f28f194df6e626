// The material thumbnails on a real second core of a real hub, on the software GPU with the
// renderer's own kernels: a loaded scene's materials rendered on the installed preview scene.
#include "src/materials/material_manager.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
// Qt's keyword macros after the renderer's containers.
#include "src/ui/browser/material_browser_fixture_test.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>

namespace kestrix::testing {
namespace {

constexpr const char* kRedSample = KESTRIX_SOURCE_DIR "/samples/render_sample.tsscene";

// The materials the loaded scene registered under its id, in creation order.
std::vector<nebx::MaterialEx*> sceneMaterials(nebx::TamiroCore& core) {
    std::vector<nebx::MaterialEx*> out;
    nebx::MaterialManager* manager = core.materialManager();
    const uint32_t at = manager->sceneNames.find(uint32_t(core.scene()->sceneId()));
    if (at == manager->sceneNames.capacity()) return out;
    for (auto e : manager->sceneNames.valueAt(at)->serials) out.push_back(e.value);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    return out;
}

class ThumbnailTest : public nebx::testing::KernelCoreTest {
protected:
    void SetUp() override {
        KernelCoreTest::SetUp();
        coreWidth = 32;
        coreHeight = 32;
        buildCore(1);
        nebx::SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene(kRedSample, -1, options, nullptr));
        browser =
            std::make_unique<TamiroMaterialBrowserWidget>(&app, nullptr, nullptr, nullptr, descriptions);
        browser->setPreviewSceneFolder(QStringLiteral(KESTRIX_BIN_DIR));
        browser->setHub(hub);
        browser->setMainCore(core);
        materials = sceneMaterials(*core);
        ASSERT_FALSE(materials.empty());
        browser->clearMaterialList();
        for (nebx::MaterialEx* m : materials) browser->addMaterial(m);
        browser->rebuildFilterMenu();
        browser->rebuildList(true);
        browser->resize(420, 500);
        browser->show();
        // A 400-pixel viewport in two columns: 197 x 197 thumbnails.
        QResizeEvent event(QSize(400, 400), QSize(0, 0));
        QCoreApplication::sendEvent(browser->listWidget()->viewport(), &event);
        ASSERT_EQ(browser->listWidget()->iconSize(), QSize(197, 197));
    }
    void TearDown() override {
        browser.reset();
        KernelCoreTest::TearDown();
    }
    // Asks for item 0's thumbnail and renders it.
    bool renderFirst() {
        browser->clearPendingThumbnails();
        browser->requestThumbnail(browser->listWidget()->model()->index(0, 0), QSize(197, 197), 2);
        return browser->renderPendingThumbnail();
    }
    QListWidgetItem* first() { return browser->listWidget()->item(0); }
    QImage firstImage() { return first()->data(kThumbnailPixmapRole + 2).value<QPixmap>().toImage(); }

    FakeBrowserApp app;
    nebx::PropertyDescriptionsManager descriptions;
    std::unique_ptr<TamiroMaterialBrowserWidget> browser;
    std::vector<nebx::MaterialEx*> materials;
};

TEST_F(ThumbnailTest, ARedMaterialIsRedAtTheCentreAndANewSampleCountRendersItAgain) {
    ASSERT_TRUE(renderFirst());
    ASSERT_TRUE(browser->thumbnailCore());
    EXPECT_NE(browser->thumbnailCore(), core);
    EXPECT_EQ(browser->thumbnailCoreSize(), QSize(197, 197));
    const QImage image = firstImage();
    ASSERT_EQ(image.size(), QSize(197, 197));
    const QColor centre = image.pixelColor(98, 98);
    EXPECT_GT(centre.red(), 120) << centre.name().toStdString();
    EXPECT_GT(centre.red(), 2 * centre.green()) << centre.name().toStdString();
    EXPECT_GT(centre.red(), 2 * centre.blue()) << centre.name().toStdString();
    // The ground below the sphere is grey, not red: the preview object alone took the material.
    const QColor ground = image.pixelColor(98, 193);
    EXPECT_LT(std::abs(ground.red() - ground.green()), 30) << ground.name().toStdString();
    EXPECT_EQ(first()->data(kThumbnailStampRole + 2).toLongLong(), browser->thumbnailGeneration());
    EXPECT_EQ(first()->icon().pixmap(197, 197).toImage().pixelColor(98, 98), centre);
    EXPECT_GE(lineOf("Initializing thumbnail core took "), 0);
    EXPECT_GE(lineOf("Loading thumbnail tsscene took "), 0);
    EXPECT_GE(lineOf("with resolution 197x197 took "), 0);
    EXPECT_GE(lineOf("Rendering thumbnail for material '"), 0);
    // Rendered: no new request for the same size.
    browser->requestThumbnail(browser->listWidget()->model()->index(0, 0), QSize(197, 197), 2);
    EXPECT_TRUE(browser->pendingThumbnails().isEmpty());

    const int64_t before = browser->thumbnailGeneration();
    browser->optionNumSamples()->setValue(nebx::Variant(int32_t(4)));
    EXPECT_EQ(browser->thumbnailGeneration(), before + 1);
    browser->requestThumbnail(browser->listWidget()->model()->index(0, 0), QSize(197, 197), 2);
    ASSERT_EQ(browser->pendingThumbnails().size(), 1);
    ASSERT_TRUE(browser->renderPendingThumbnail());
    EXPECT_EQ(first()->data(kThumbnailStampRole + 2).toLongLong(), before + 1);
    EXPECT_EQ(browser->lastSkipFlags(), (std::vector<int>{1, 1, 1, 0}));
    const QColor again = firstImage().pixelColor(98, 98);
    EXPECT_GT(again.red(), 2 * again.green()) << again.name().toStdString();
    browser->optionDenoiseOnlyLastFrame()->setValue(nebx::Variant(false));
    ASSERT_TRUE(renderFirst());
    EXPECT_EQ(browser->lastSkipFlags(), (std::vector<int>{0, 0, 0, 0}));
    // Nothing pending: the tick renders its viewport frame.
    EXPECT_FALSE(browser->renderPendingThumbnail());
}

TEST_F(ThumbnailTest, TheDefaultSceneOffersItsMarkedNodeAndItsUnnamedCameraAsMain) {
    app.withEditors = true;
    ASSERT_TRUE(renderFirst());
    ASSERT_TRUE(browser->previewMeshCombo());
    ASSERT_EQ(browser->previewMeshCombo()->count(), 1);
    EXPECT_EQ(browser->previewMeshCombo()->itemText(0), "Sphere@node");
    ASSERT_GE(browser->previewCameraCombo()->count(), 1);
    EXPECT_EQ(browser->previewCameraCombo()->itemText(0), "Main");
    EXPECT_TRUE(app.messages.isEmpty()) << app.messages.join("\n").toStdString();
    // The preview scene's light has its editor; the environment its editors.
    EXPECT_EQ(browser->lightsPanel()->findChildren<TamiroLightWidget*>().size(), 1);
    EXPECT_FALSE(browser->environmentPanel()->findChildren<QWidget*>().isEmpty());
    // Editing the preview's options and lights invalidates, and records nothing for undo.
    int64_t g = browser->thumbnailGeneration();
    browser->thumbnailCore()
        ->rendererOptions()
        ->list->findProperty("env_intensity")
        ->setValue(nebx::Variant(2.0f));
    EXPECT_EQ(browser->thumbnailGeneration(), ++g);
    browser->previewCameraCombo()->setCurrentIndex(0);
    Q_EMIT browser->previewCameraCombo()->currentIndexChanged(0);
    EXPECT_EQ(browser->thumbnailGeneration(), ++g);
    EXPECT_EQ(app.undoActions, 0);
    // The main core: only material options invalidate.
    core->rendererOptions()->list->findProperty("enable_gi")->setValue(nebx::Variant(false));
    EXPECT_EQ(browser->thumbnailGeneration(), g);
    core->rendererOptions()->list->findProperty("enable_material_override")->setValue(nebx::Variant(true));
    EXPECT_EQ(browser->thumbnailGeneration(), g + 1);
    EXPECT_TRUE(nebx::TamiroCore::isMaterialOption(
        *core->rendererOptions()->list->findProperty("mtl_override_color")));
    EXPECT_FALSE(nebx::TamiroCore::isMaterialOption(*browser->optionNumSamples()));
}

TEST_F(ThumbnailTest, AMissingUserSceneFallsBackToTheDefaultAndKeepsThePath) {
    browser->optionTsscenePath()->setValue(nebx::Variant("/nowhere/missing.tsscene"));
    ASSERT_TRUE(renderFirst());
    ASSERT_EQ(app.messages.size(), 1);
    EXPECT_EQ(app.messages[0],
              "Error loading material thumbnail scene|Failed to load USER tsscene for rendering "
              "material thumbnails !");
    EXPECT_STREQ(browser->optionTsscenePath()->value().string().c_str(), "/nowhere/missing.tsscene");
    EXPECT_EQ(browser->previewMeshCombo()->count(), 1);
    EXPECT_GT(firstImage().pixelColor(98, 98).red(), 120);
}

TEST_F(ThumbnailTest, AUserSceneWithoutAMarkedNodeIsRefusedAndThePathCleared) {
    ASSERT_TRUE(renderFirst());
    app.messages.clear();
    const int64_t g = browser->thumbnailGeneration();
    // A change of the path reloads the preview scene at once.
    browser->optionTsscenePath()->setValue(nebx::Variant(kRedSample));
    ASSERT_EQ(app.messages.size(), 1);
    EXPECT_TRUE(
        app.messages[0].startsWith("Invalid material thumbnail scene|Scene must contain at least one Node "
                                   "with the following user attribute:\nuser_attributes="))
        << app.messages[0].toStdString();
    EXPECT_TRUE(app.messages[0].contains("Node Sphere@node_2396 {"));
    EXPECT_STREQ(browser->optionTsscenePath()->value().string().c_str(), "");
    EXPECT_GT(browser->thumbnailGeneration(), g);
    EXPECT_EQ(browser->previewMeshCombo()->count(), 1);
    ASSERT_TRUE(renderFirst());
    EXPECT_GT(firstImage().pixelColor(98, 98).red(), 120);
}

TEST_F(ThumbnailTest, NoHubNoCoreAndABrokenRequestIsDroppedWithoutRendering) {
    browser->setHub(nullptr);
    EXPECT_FALSE(renderFirst());
    EXPECT_TRUE(browser->pendingThumbnails().isEmpty());
    EXPECT_FALSE(browser->thumbnailCore());
    EXPECT_EQ(first()->data(kThumbnailStampRole + 2).toLongLong(), -1);
    // A hidden browser renders nothing and keeps its requests.
    browser->setHub(hub);
    browser->hide();
    browser->requestThumbnail(browser->listWidget()->model()->index(0, 0), QSize(197, 197), 2);
    EXPECT_FALSE(browser->renderPendingThumbnail());
    EXPECT_EQ(browser->pendingThumbnails().size(), 1);
    // A new hub deletes the thumbnail core of the old one; the next request makes a new one.
    browser->show();
    ASSERT_TRUE(browser->renderPendingThumbnail());
    EXPECT_TRUE(browser->thumbnailCore());
    browser->setHub(hub);
    EXPECT_FALSE(browser->thumbnailCore());
    ASSERT_TRUE(renderFirst());
    EXPECT_TRUE(browser->thumbnailCore());
}

// A request without a usable size (a viewport narrower than its columns) makes no core and
// renders nothing: zero-sized outputs are never asked of the renderer.
TEST_F(ThumbnailTest, ARequestOfNoPixelsIsDroppedWithoutACore) {
    for (QSize size : {QSize(0, 0), QSize(197, 0), QSize(-3, 197)}) {
        browser->clearPendingThumbnails();
        browser->requestThumbnail(browser->listWidget()->model()->index(0, 0), size, 2);
        ASSERT_EQ(browser->pendingThumbnails().size(), 1) << size.width() << "x" << size.height();
        EXPECT_FALSE(browser->renderPendingThumbnail());
        EXPECT_TRUE(browser->pendingThumbnails().isEmpty());
        EXPECT_FALSE(browser->thumbnailCore());
        EXPECT_EQ(first()->data(kThumbnailStampRole + 2).toLongLong(), -1);
    }
}

TEST_F(ThumbnailTest, AMainCoreDeletedWithoutAHandOverIsForgotten) {
    browser->clearMaterialList();  // its materials go with the scene
    delete core;
    core = nullptr;
    // The browser's options change and its end touch no main core.
    browser->optionNumSamples()->setValue(nebx::Variant(int32_t(5)));
    browser.reset();
    SUCCEED();
}

TEST(ThumbnailBmp, TheHeaderDescribesTopDown32BitRowsAfterFiftySixBytes) {
    uint8_t h[56];
    std::memset(h, 0xAB, sizeof h);
    TamiroMaterialBrowserWidget::writeBmpHeader(h, 197, 3);
    auto u32 = [&](int at) {
        return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 |
               uint32_t(h[at + 3]) << 24;
    };
    EXPECT_EQ(h[0], 'B');
    EXPECT_EQ(h[1], 'M');
    EXPECT_EQ(u32(2), 197u * 3 * 4 + 56);
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 56u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(int32_t(u32(18)), 197);
    EXPECT_EQ(int32_t(u32(22)), -3);
    EXPECT_EQ(h[26] | h[27] << 8, 1);
    EXPECT_EQ(h[28] | h[29] << 8, 32);
    for (int i = 30; i < 56; ++i) EXPECT_EQ(h[i], 0) << i;
    // Qt reads it: two pixels, blue then red, in the top row.
    std::vector<uint8_t> bmp(56 + 2 * 1 * 4);
    TamiroMaterialBrowserWidget::writeBmpHeader(bmp.data(), 2, 1);
    const uint8_t pixels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::memcpy(bmp.data() + 56, pixels, 8);
    QPixmap p;
    ASSERT_TRUE(p.loadFromData(bmp.data(), uint(bmp.size())));
    EXPECT_EQ(p.toImage().pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(p.toImage().pixelColor(1, 0), QColor(255, 0, 0));
}

// The preview settings' message about the environment image, of one to several lines in the
// pop-up's width, reads whole: the label is as tall as its text wrapped to its width, and the
// pop-up, grown for it, holds all of it. One longer than the screen's free height allows leaves
// the pop-up no taller than that, wholly on the screen (the test's 600 pixels hold a message of
// seven lines).
TEST_F(ThumbnailTest, AnEnvironmentImageMessageOfSeveralLinesShowsWholeInThePreviewSettings) {
    app.withEditors = true;
    ASSERT_TRUE(renderFirst());
    browser->thumbnailButton()->click();
    TamiroToolDialog* popup = browser->settingsPopup();
    ASSERT_TRUE(popup->isVisible());
    const QRect free = popup->screen()->availableGeometry();
    nebx::PropertyList& options = *browser->thumbnailCore()->rendererOptions()->list;
    options.findProperty("env_use_texture")->setValue(nebx::Variant(int32_t(1)));
    const struct {
        int folders;
        bool whole;
    } cases[] = {{0, true}, {1, true}, {0, true}, {40, false}};
    for (const auto& c : cases) {
        QString path = QStringLiteral("/home/someone/projects/client/scenes/environments/");
        for (int i = 0; i < c.folders; ++i) path += QStringLiteral("studio_lighting_%1/").arg(i);
        const QString message = QStringLiteral("The environment image ") + path +
                                QStringLiteral("sky.exr could not be read (No such file or directory)");
        options.findProperty("env_image_path_error")->setValue(nebx::Variant(message.toUtf8().constData()));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QLabel* label = nullptr;
        for (QLabel* l : popup->findChildren<QLabel*>())
            if (l->text() == message) label = l;
        ASSERT_TRUE(label) << c.folders;
        ASSERT_TRUE(label->isVisible()) << c.folders;
        const int need = label->heightForWidth(label->width());
        const std::string seen = std::to_string(c.folders) +
                                 " folders: " + std::to_string(need / label->fontMetrics().lineSpacing()) +
                                 " lines in " + std::to_string(label->width()) + " x " +
                                 std::to_string(label->height()) + ", pop-up " +
                                 std::to_string(popup->height());
        EXPECT_TRUE(free.contains(popup->frameGeometry())) << seen;
        if (!c.whole) {
            EXPECT_EQ(popup->height(), free.height()) << seen;
            continue;
        }
        EXPECT_GE(need, 3 * label->fontMetrics().lineSpacing()) << seen;
        EXPECT_GE(label->height(), need) << seen;
        const QRect shown(label->mapTo(popup, QPoint(0, 0)), label->size());
        EXPECT_TRUE(popup->rect().contains(shown)) << seen;
    }
}

}  // namespace
}  // namespace kestrix::testing
