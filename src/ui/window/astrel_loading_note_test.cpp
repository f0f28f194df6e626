// The busy note of an asset-library material import on the real main window over the real core:
// shown over the viewport's centre while the import runs, gone when it returns, also when it
// fails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QThread>
#include <cstdlib>
#include <vector>

#include "src/app/astrel_client.h"
#include "src/app/testdata/app_test_support.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/window_companions.h"
#include "src/app/testdata/online_astrel_client.h"

namespace kestrix {
namespace {

std::vector<WorkInProgressPopup*> busyNotes() {
    std::vector<WorkInProgressPopup*> notes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* note = qobject_cast<WorkInProgressPopup*>(w)) notes.push_back(note);
    return notes;
}

// Each package is the sample material file; what the window showed is noted at every import.
class MaterialPackages : public testing::OnlineAstrelClient {
public:
    int32_t packageCategory(const QString&) override { return kAstrelMaterialCategory; }
    bool importPackage(bool, const QString&, int, AstrelImportResult& result) override {
        Seen seen;
        const auto look = [&] {
            for (WorkInProgressPopup* note : busyNotes()) {
                if (!note->isVisible()) continue;
                if (const QLabel* label = note->findChild<QLabel*>()) seen.text = label->text();
                seen.centre = note->frameGeometry().center();
                if (const char* image = std::getenv("KESTRIX_LOADING_NOTE_IMAGE")) note->grab().save(image);
            }
            if (viewport) seen.viewportCentre = viewport->mapToGlobal(viewport->rect().center());
        };
        // The import runs beside the GUI thread, whose widgets are looked at there.
        if (QThread::currentThread() == qApp->thread())
            look();
        else
            QMetaObject::invokeMethod(qApp, look, Qt::BlockingQueuedConnection);
        shown.push_back(seen);
        QFile sample(QStringLiteral(KESTRIX_SAMPLES_PATH) + "/tsmat_sample.tsmat");
        if (sample.open(QIODevice::ReadOnly)) result.tsmatText = sample.readAll();
        result.category = kAstrelMaterialCategory;
        return succeeds;
    }

    struct Seen {
        QString text;
        QPoint centre, viewportCentre;
    };
    std::vector<Seen> shown;
    bool succeeds = true;
    const QWidget* viewport = nullptr;
};

// Message boxes are recorded, not shown (the fixture's handler).
class AstrelLoadingNote : public testing::WindowOnCore {};

TEST_F(AstrelLoadingNote, ShowsOverTheViewportWhileAMaterialImportsAndGoesAfterwards) {
    startWindow();
    ASSERT_TRUE(openSample("render_sample.tsscene"));
    window->resize(1200, 800);
    window->show();
    QCoreApplication::processEvents();
    auto client = std::make_shared<MaterialPackages>();
    client->viewport = app->mainWindow()->viewportWidget();
    app->assetLibrary().setClient(client);
    testing::recordedBoxes().clear();

    const struct {
        const char* name;
        const char* id;
        bool succeeds;
    } rows[] = {{"imported", "oak", true}, {"failed", "gone", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        client->shown.clear();
        client->succeeds = row.succeeds;
        AstrelImportUserParameters p;
        p.packageId = row.id;
        EXPECT_EQ(app->sceneFiles().beginAstrelMaterialDrag(p), row.succeeds);
        app->sceneFiles().endViewportHover(false);
        ASSERT_EQ(client->shown.size(), 1u);
        EXPECT_EQ(client->shown[0].text, "Loading Astrel material...");
        const QPoint off = client->shown[0].centre - client->shown[0].viewportCentre;
        EXPECT_LE(off.manhattanLength(), 4) << "centred over the viewport";
        QCoreApplication::processEvents();
        EXPECT_TRUE(busyNotes().empty()) << "gone after the import";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor went with it";
    }
    ASSERT_EQ(testing::recordedBoxes().size(), 1u);
    EXPECT_EQ(testing::recordedBoxes()[0].title, "Failed to import Astrel asset");
}

}  // namespace
}  // namespace kestrix
