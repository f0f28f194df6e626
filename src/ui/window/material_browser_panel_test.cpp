// The material browser in the real window of the real application on the software GPU: an
// opened scene's materials listed, thumbnails rendered by the idle tick in place of a viewport
// frame, the selection followed, the material commands, bad drops and the scene's end.
#include <cstring>
#include <memory>

#include "src/properties/property.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
// Qt's keyword macros after the renderer's containers.
#include "src/app/app_message_box.h"
#include "src/app/astrel_client.h"
#include "src/renderer/tamiro_hub.h"
#include "src/ui/browser/material_browser.h"
#include "src/ui/browser/material_browser_app.h"
#include "src/ui/browser/material_list_widget.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/window/material_browser_panel.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/window_state_parts.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QMimeData>
#include <QStackedWidget>
#include <QToolButton>
#include "src/ui/window/window_settings.h"
#include "src/app/testdata/online_astrel_client.h"

namespace kestrix {
namespace {

QStringList g_materialBoxes;

// The asset library's seam as a service would answer it: one package filed under materials,
// which fails to import.
class MaterialPackageClient : public testing::OnlineAstrelClient {
public:
    int32_t packageCategory(const QString& packageId) override {
        return packageId == kMaterialPackage ? kAstrelMaterialCategory : 2;
    }
    bool importPackage(bool, const QString& packageId, int, AstrelImportResult&) override {
        imported << packageId;
        return false;
    }

    static inline const QString kMaterialPackage = QStringLiteral("0123456789abcdef0123456789abcdef0123");
    QStringList imported;
};
int recordMaterialBox(QWidget*, const QString& title, const QString& text, int, AppMessageKind) {
    g_materialBoxes << title + "|" + text;
    return kButtonOk;
}

class MaterialBrowserOnTheApp : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow());
        browser = window->panels().materialPanel->browser();
        ASSERT_TRUE(browser);
        browser->setPreviewSceneFolder(QStringLiteral(KESTRIX_BIN_DIR));
        previousBox = setAppMessageBoxHandler(recordMaterialBox);
        g_materialBoxes.clear();
    }
    void TearDown() override {
        setAppMessageBoxHandler(previousBox);
        WindowOnCore::TearDown();
    }
    void showMaterialsTab() {
        window->resize(1400, 900);
        window->show();
        SideTabs& w = *window->panels().sideTabs;
        // The Materials tab pinned open beside the viewport.
        w.rightSideBar()->togglePin();
        w.rightSideBar()->setCurrentIndex(w.rightSideBar()->indexOfKey(QStringLiteral("Materials")));
        w.rightStack()->setCurrentWidget(w.materialsTab());
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    QStringList listed() const {
        QStringList out;
        for (int i = 0; i < browser->listWidget()->count(); ++i)
            out << browser->listWidget()->item(i)->text();
        return out;
    }
    int rowOf(const QString& name) const { return listed().indexOf(name); }

    TamiroMaterialBrowserWidget* browser = nullptr;
    AppMessageBoxHandler previousBox = nullptr;
};

TEST_F(MaterialBrowserOnTheApp, TheOpenedScenesMaterialsGetThumbnailsFromTheIdleTick) {
    ASSERT_TRUE(browser->hub());
    EXPECT_EQ(browser->parentWidget()->parentWidget() != nullptr, true);
    ASSERT_TRUE(app->sceneFiles().openSceneFile(
        QStringLiteral(KESTRIX_SOURCE_DIR "/src/ui/browser/testdata/browser_materials.tsscene")));
    EXPECT_EQ(listed(), (QStringList{"Red", "Green", "Blue", "Yellow", "Paint", "Paint"}));
    EXPECT_FALSE(browser->objectSelected);

    showMaterialsTab();
    ASSERT_TRUE(browser->isVisible());
    ASSERT_FALSE(browser->pendingThumbnails().isEmpty()) << "painting asks for thumbnails";
    const uint64_t frames = app->frameLoop().framesSinceLoad();
    app->onIdleTick();
    EXPECT_TRUE(browser->thumbnailCore());
    EXPECT_EQ(app->frameLoop().framesSinceLoad(), frames)
        << "the tick rendered a thumbnail instead of a frame";
    int stamped = 0;
    for (int i = 0; i < browser->listWidget()->count(); ++i)
        stamped += browser->listWidget()->item(i)->data(kThumbnailStampRole + 2).toLongLong() >= 0;
    EXPECT_EQ(stamped, 1);
    EXPECT_TRUE(g_materialBoxes.isEmpty()) << g_materialBoxes.join("\n").toStdString();

    // The selection: the buttons follow, and the selected object's material is picked.
    const nebx::SceneObjectTree& tree = app->core()->tamiroCore()->scene()->objectTree();
    int green = -1;
    for (int i = 0; i < tree.count(); ++i)
        if (std::strcmp(tree.objectName(i).c_str(), "green_1@node") == 0) green = i;
    ASSERT_GE(green, 0);
    app->editing().selectObjectWithoutUndo(green);
    EXPECT_TRUE(browser->objectSelected);
    EXPECT_TRUE(browser->getFromSelectedButton()->isEnabled());
    browser->onGetFromSelected();
    ASSERT_TRUE(browser->listWidget()->currentItem());
    EXPECT_EQ(browser->listWidget()->currentItem()->text(), "Green");

    // A material whose name another one shares is refused.
    browser->listWidget()->setCurrentRow(rowOf("Paint"));
    browser->onAssignMtlToSel(false);
    ASSERT_EQ(g_materialBoxes.size(), 1);
    EXPECT_TRUE(
        g_materialBoxes[0].startsWith("Material assignment not allowed|This material has the same name"));

    // Drops: the asset library is offline here, so nothing is a material package; a text that
    // reaches the import but is no request is shown as a failed import.
    EXPECT_FALSE(
        browser->app()->isAstrelMaterialPackage(QStringLiteral("0123456789abcdef0123456789abcdef0123")));
    g_materialBoxes.clear();
    browser->app()->importDroppedAstrelAsset("{\"id\":\"0123456789abcdef0123456789abcdef0123\" astrel-asset");
    ASSERT_EQ(g_materialBoxes.size(), 1);
    EXPECT_EQ(g_materialBoxes[0],
              "Failed to import Astrel asset|Failed to import Astrel asset!\nLook for more information "
              "in the log.\n\nID: 0123456789abcdef0123456789abcdef0123");

    // Through a seam that files the package under materials, the list takes the drop and the
    // application imports it; the failed import is shown with the package id.
    auto client = std::make_shared<MaterialPackageClient>();
    app->assetLibrary().setClient(client);
    const QString text =
        "{\"id\":\"" + MaterialPackageClient::kMaterialPackage + "\",\"type\":\"astrel-asset\"}";
    const QString other = "{\"id\":\"ffffffffffffffffffffffffffffffffffff\",\"type\":\"astrel-asset\"}";
    QMimeData data;
    data.setText(other);
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(browser->listWidget()->viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted()) << "a package that is not a material";
    data.setText(text);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(browser->listWidget()->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    g_materialBoxes.clear();
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(browser->listWidget()->viewport(), &drop);
    EXPECT_EQ(client->imported, QStringList{MaterialPackageClient::kMaterialPackage});
    ASSERT_EQ(g_materialBoxes.size(), 1);
    EXPECT_TRUE(g_materialBoxes[0].endsWith("ID: " + MaterialPackageClient::kMaterialPackage))
        << g_materialBoxes[0].toStdString();

    // The viewport's drop target finds the dragged material only while the drag runs.
    ASSERT_TRUE(app->sceneFiles().imports().browserDraggedMaterial);
    EXPECT_EQ(app->sceneFiles().imports().browserDraggedMaterial(), nullptr);
    void* during = nullptr;
    browser->listWidget()->execDrag = [&](QDrag*, Qt::DropActions, Qt::DropAction) {
        during = app->sceneFiles().imports().browserDraggedMaterial();
        return Qt::LinkAction;
    };
    browser->listWidget()->setCurrentRow(rowOf("Blue"));
    browser->listWidget()->startDrag(Qt::LinkAction);
    EXPECT_EQ(during, materialOfItem(browser->listWidget()->currentItem()));
    EXPECT_NE(during, nullptr);

    // The scene ends: the browser lets go of its materials.
    app->sceneFiles().endScene();
    EXPECT_EQ(browser->listWidget()->count(), 0);
    EXPECT_EQ(browser->materialTable().count(), 0u);
    EXPECT_FALSE(browser->objectSelected);
    EXPECT_FALSE(browser->assignButton()->isEnabled());
}

TEST_F(MaterialBrowserOnTheApp, AScenesOwnSceneChangesFileStillFillsTheBrowser) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString scene = folder.filePath("materials.tsscene");
    ASSERT_TRUE(QFile::copy(
        QStringLiteral(KESTRIX_SOURCE_DIR "/src/ui/browser/testdata/browser_materials.tsscene"), scene));
    QFile changes(folder.filePath("materials.kestrix"));
    ASSERT_TRUE(changes.open(QIODevice::WriteOnly));
    changes.write("{\"version\": 9}\n");
    changes.close();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(scene));
    EXPECT_EQ(listed().size(), 6);
}

TEST_F(MaterialBrowserOnTheApp, ShutdownDeletesTheThumbnailCoreBeforeTheHub) {
    ASSERT_TRUE(app->sceneFiles().openSceneFile(
        QStringLiteral(KESTRIX_SOURCE_DIR "/src/ui/browser/testdata/browser_materials.tsscene")));
    showMaterialsTab();
    app->onIdleTick();
    ASSERT_TRUE(browser->thumbnailCore());
    app.reset();  // the window's hand-over of null hub and core comes first
    SUCCEED();
}

// The preview scene and the preview's environment image each browse with their own recent list
// of the window: it offers the opened scene's folder first and keeps what was chosen.
TEST_F(MaterialBrowserOnTheApp, ThePreviewFilesBrowseWithTheWindowsRecentLists) {
    const QString sceneFile =
        QStringLiteral(KESTRIX_SOURCE_DIR "/src/ui/browser/testdata/browser_materials.tsscene");
    ASSERT_TRUE(app->sceneFiles().openSceneFile(sceneFile));
    showMaterialsTab();
    app->onIdleTick();
    ASSERT_TRUE(browser->thumbnailCore());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString image = folder.filePath("sky.png");
    QImage sky(8, 4, QImage::Format_RGB32);
    sky.fill(Qt::blue);
    ASSERT_TRUE(sky.save(image));
    const QString preview = QStringLiteral(KESTRIX_BIN_DIR "/material_thumbnail_scenes/sphere.tsscene");

    // The browse buttons of the file rows: the preview scene's in the settings, the image's in
    // the environment panel.
    auto browseButtons = [](QWidget* in, QWidget* skip1, QWidget* skip2) {
        QList<QPushButton*> out;
        for (QPushButton* b : in->findChildren<QPushButton*>())
            if (b->property("tighter").toBool() && !(skip1 && skip1->isAncestorOf(b)) &&
                !(skip2 && skip2->isAncestorOf(b)))
                out << b;
        return out;
    };
    const QList<QPushButton*> sceneButtons =
        browseButtons(browser->settingsGroupBox(), browser->environmentPanel(), browser->lightsPanel());
    const QList<QPushButton*> imageButtons = browseButtons(browser->environmentPanel(), nullptr, nullptr);
    ASSERT_EQ(sceneButtons.size(), 1);
    ASSERT_EQ(imageButtons.size(), 1);

    const auto savedOpen = PropertyUILinksManager::openFileFunction;
    QString offeredFolder, answer;
    PropertyUILinksManager::openFileFunction = [&](QWidget*, const QString&, const QString& start,
                                                   const QString&) {
        offeredFolder = start;
        return answer;
    };
    const QString sceneFolder = QFileInfo(sceneFile).canonicalPath();
    const struct {
        QPushButton* button;
        int list;
        QString chosen;
    } rows[] = {{sceneButtons.first(), kRecentMtlThumbnailTsscene, preview},
                {imageButtons.first(), kRecentEnvs, image}};
    for (const auto& r : rows) {
        RecentFileList* list = window->windowSettings().recentList(r.list);
        ASSERT_TRUE(list);
        list->entries.clear();
        answer = r.chosen;
        r.button->click();
        EXPECT_EQ(QFileInfo(offeredFolder).canonicalFilePath(), sceneFolder) << recentListKey(r.list);
        EXPECT_EQ(list->entries, QStringList{r.chosen}) << recentListKey(r.list);
        // The next browse starts where the last chosen file lies.
        r.button->click();
        EXPECT_EQ(offeredFolder, QFileInfo(r.chosen).canonicalPath()) << recentListKey(r.list);
    }
    PropertyUILinksManager::openFileFunction = savedOpen;
    EXPECT_EQ(QString::fromUtf8(browser->optionTsscenePath()->value().string().c_str()), preview);
    // The lists are the window's own, kept under their keys.
    EXPECT_EQ(window->windowSettings().recentList(kRecentMtlThumbnailTsscene)->arrayName,
              QStringLiteral("RecentMtlThumbnailTsscene"));
    EXPECT_EQ(window->windowSettings().recentList(kRecentEnvs)->arrayName, QStringLiteral("RecentEnvs"));
}

}  // namespace
}  // namespace kestrix
