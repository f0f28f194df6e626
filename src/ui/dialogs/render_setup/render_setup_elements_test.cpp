// The render setup dialog with its render elements dialog: "Setup" makes the elements dialog
// once and fetches the matte lists, the chosen elements and MultiMattes come back on closing,
// an unchanged reopening keeps the rows, and the queued job carries the MultiMattes with the
// ids of their objects and materials. Modal boxes are the real ones, answered as a user would.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <optional>

#include "src/ui/dialogs/render_elements/render_elements_dialog.h"
#include "src/ui/dialogs/render_elements/render_elements_test.h"
#include "src/ui/dialogs/render_setup/render_setup_fixture_test.h"

namespace kestrix::testing {
namespace {

class RenderSetupElements : public RenderSetupTest {
protected:
    void SetUp() override {
        RenderSetupTest::SetUp();
        registerRenderElementsIcons();
        qputenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
        // The main window's part: fresh items for the elements dialog.
        QObject::connect(dialog.get(), &TamiroRenderStartDialog::fetchMatteLists, [this] {
            ++fetches;
            dialog->renderElementsDialog->setMatteLists(
                {objectItem("Wall", 10), objectItem("Floor", 11), objectItem("Trees", 13, true)},
                {materialItem("Brick", materialId(1, "Brick")),
                 materialItem("Glass", materialId(2, "Glass"))});
        });
    }
    void TearDown() override {
        RenderSetupTest::TearDown();
        qunsetenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES");
    }
    void add(QListWidget* from, const QString& text) {
        from->clearSelection();
        findItem(from, text)->setSelected(true);
        elements()->onAddToSelection();
    }
    TamiroRenderElementsDialog* elements() { return dialog->renderElementsDialog; }

    int fetches = 0;
};

TEST_F(RenderSetupElements, ChosenElementsAndMultiMattesReachTheQueuedJob) {
    open(0, 0);
    dialog->renderElements->setChecked(true);
    ASSERT_FALSE(dialog->setupElements->isHidden());
    dialog->setupElements->click();
    TamiroRenderElementsDialog* e = elements();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->parent(), dialog.get());
    EXPECT_TRUE(e->isVisible());
    EXPECT_FALSE(e->isModal());
    EXPECT_EQ(fetches, 1);

    // Two elements and two MultiMattes: objects in R and G, materials in B.
    for (QCheckBox* box : e->elementBoxes)
        if (box->text() == "Z-Depth" || box->text() == "Object Mask") box->click();
    EXPECT_EQ(dialog->elementFlags, 2u | 4096u);
    e->addMatte(QString());
    add(e->availableObjects, "Wall");
    e->channelButtons[1]->click();
    add(e->availableObjects, "Trees");
    e->addMatte(QString());
    e->materialMode->click();
    e->channelButtons[2]->click();
    add(e->availableMaterials, "Glass");
    EXPECT_EQ(dialog->numMattes, 2);
    EXPECT_EQ(dialog->elementsCount->text(), QString("(4)"));
    // "Setup" again while it is open only raises it: nothing made since is lost.
    dialog->setupElements->click();
    EXPECT_EQ(e->mattesList->count(), 2);
    EXPECT_EQ(e->currentMatte, 1);
    EXPECT_EQ(e->selectedLists[2]->count(), 1);
    e->closeButton->click();
    ASSERT_EQ(dialog->matteConfigs.size(), 2u);
    EXPECT_EQ(dialog->matteConfigs[0].objectIds[0], QVector<int32_t>{10});
    EXPECT_EQ(dialog->matteConfigs[0].instancerIds[1], QVector<int32_t>{13});
    EXPECT_TRUE(dialog->matteConfigs[1].materialIds[2].value(0) == materialId(2, "Glass"));

    // Reopened unchanged: the rows are kept, the lists are not fetched again.
    QListWidgetItem* row = e->mattesList->item(0);
    dialog->setupElements->click();
    EXPECT_EQ(e->mattesList->item(0), row);
    EXPECT_EQ(fetches, 1);
    e->closeButton->click();

    typeName(path("elements.exr"));
    dialog->onStart();
    std::shared_ptr<OfflineRenderTaskInfo> job;
    for (const TaskPointer& t : app.tasks)
        if (t->type == kTaskOfflineRender) job = std::static_pointer_cast<OfflineRenderTaskInfo>(t);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->elementMask, 2u | 4096u);
    ASSERT_EQ(job->multiMattes.size(), 2u);
    EXPECT_EQ(job->multiMattes[0].name, QString("MultiMatte 01"));
    EXPECT_EQ(job->multiMattes[0].objectIds[0], QVector<int32_t>{10});
    EXPECT_EQ(job->multiMattes[0].instancerIds[1], QVector<int32_t>{13});
    EXPECT_EQ(job->multiMattes[1].name, QString("MultiMatte 02"));
    EXPECT_TRUE(job->multiMattes[1].materialIds[2].value(0) == materialId(2, "Glass"));
    EXPECT_EQ(answers.seen().size(), 0u);
}

// The switch turned off and on again brings back the elements its count names, whether the
// elements dialog was ever opened or not; turned off, the job has none.
TEST_F(RenderSetupElements, ElementsTurnedOffAndOnAgainAreTheOnesTheCountNames) {
    const auto queuedMask = [this](const char* name) {
        typeName(path(name));
        dialog->onStart();
        std::shared_ptr<OfflineRenderTaskInfo> job;
        for (const TaskPointer& t : app.tasks)
            if (t->type == kTaskOfflineRender) job = std::static_pointer_cast<OfflineRenderTaskInfo>(t);
        return job ? std::optional<uint32_t>(job->elementMask) : std::nullopt;
    };
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "elements dialog opened" : "elements dialog never opened");
        app.tasks.clear();
        props.setSnapshotRenderElementsDefault(2u | 4096u);
        dialog = std::make_unique<TamiroRenderStartDialog>(&app, &window, &props, nullptr, nullptr);
        dialog->fillDenoiserChoices(true, true, false);
        open(0, 0);
        ASSERT_TRUE(dialog->renderElements->isChecked());
        if (opened) {
            dialog->setupElements->click();
            ASSERT_TRUE(elements());
            elements()->closeButton->click();
        }
        dialog->renderElements->click();
        EXPECT_EQ(dialog->elementFlags, 0u);
        dialog->renderElements->click();
        EXPECT_EQ(dialog->elementsCount->text(), QString("(2)"));
        EXPECT_EQ(dialog->elementFlags, 2u | 4096u);
        EXPECT_EQ(queuedMask(opened ? "on_opened.exr" : "on.exr"), std::optional<uint32_t>(2u | 4096u));
        app.tasks.clear();
        dialog->renderElements->click();
        EXPECT_EQ(queuedMask(opened ? "off_opened.exr" : "off.exr"), std::optional<uint32_t>(0u));
    }
}

TEST_F(RenderSetupElements, TheQuestionsAreTheApplicationsMessageBox) {
    open(0, 0);
    dialog->renderElements->setChecked(true);
    dialog->setupElements->click();
    TamiroRenderElementsDialog* e = elements();
    e->addMatte(QString());
    add(e->availableObjects, "Floor");
    answers.add("No");
    e->materialMode->click();
    answers.add("Yes");
    e->materialMode->click();
    ASSERT_EQ(answers.seen().size(), 2u);
    const SeenModal& asked = answers.seen()[0];
    EXPECT_EQ(asked.title, QString("Confirm choice"));
    EXPECT_EQ(asked.text, QString("Switching the mode will erase the previous selection.\n\nConfirm?"));
    EXPECT_EQ(asked.type, 4);
    EXPECT_EQ(asked.buttons, (QStringList{"Yes", "No"}));
    EXPECT_TRUE(e->materialMode->isChecked());
    EXPECT_TRUE(findItem(e->availableObjects, "Floor"));

    while (e->mattesList->count() < 32) e->addMatte(QString());
    answers.add("OK");
    e->addMatte(QString());
    ASSERT_EQ(answers.seen().size(), 3u);
    EXPECT_EQ(answers.seen()[2].title, QString("Limit reached"));
    EXPECT_EQ(answers.seen()[2].type, 3);
    EXPECT_EQ(e->mattesList->count(), 32);
    EXPECT_TRUE(answers.allUsed());
}

}  // namespace
}  // namespace kestrix::testing
