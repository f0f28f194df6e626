// The options page of the real core, bound through the application's links: a change from
// outside (a render-property task of the queue) shows in the page after the deferred update,
// adding no undo step and no modified mark; an edit in the page is one step on the history.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "src/app/app_renderer_services.h"
#include "src/app/gpu_devices.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/tab_pages.h"

namespace kestrix {
namespace {

class OptionLinks : public testing::AppLoopTest {
protected:
    void startWithRealCore() {
        AppServices services = testing::realCoreServices(machine);
        app = std::make_unique<TamiroApp>(services);
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        ASSERT_TRUE(app->core());
        list = app->core()->rendererOptionList();
        ASSERT_TRUE(list);
    }
    void TearDown() override {
        page.reset();
        app.reset();
        AppLoopTest::TearDown();
    }
    void flush() {
        QCoreApplication::sendPostedEvents(&app->propertyLinks(), PropertyUILinksManager::kUpdateEvent);
    }

    nebx::PropertyList* list = nullptr;
    std::unique_ptr<QWidget> page;
};

TEST_F(OptionLinks, ARenderPropertyTaskShowsInThePageWithoutAStep) {
    startWithRealCore();
    page = std::make_unique<QWidget>();
    auto* grid = new QGridLayout(page.get());
    PropertyLayoutContext context(grid);
    nebx::Property* bounces = list->findProperty("num_gi_bounces");
    PropertyUILink* link = app->propertyLinks().addLink(context, bounces);
    flush();
    auto* spinner = dynamic_cast<TamiroIntSliderSpinner*>(link->editor);
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->spinBox->value(), 2);

    queue<SetRenderPropertyTaskInfo>(QByteArray("num_gi_bounces"), QVariant(3));
    app->processTasks();
    EXPECT_EQ(bounces->getInt(), 3);
    EXPECT_EQ(spinner->spinBox->value(), 2);  // deferred
    flush();
    EXPECT_EQ(spinner->spinBox->value(), 3);
    EXPECT_EQ(spinner->slider->value(), 3);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0);
    EXPECT_FALSE(bounces->isModified());

    // An edit in the page is one step of the application's history, undone from there.
    spinner->spinBox->textField()->selectAll();
    QTest::keyClicks(spinner->spinBox, "4");
    QTest::keyClick(spinner->spinBox, Qt::Key_Return);
    EXPECT_EQ(app->core()->rendererOption("num_gi_bounces").toInt(), 4);
    ASSERT_EQ(app->editing().sceneUndoStack().count(), 1);
    EXPECT_EQ(app->editing().sceneUndoStack().undoName(), QString("Change 'GI bounces'"));
    app->editing().sceneUndoStack().undo();
    flush();
    EXPECT_EQ(spinner->spinBox->value(), 3);
    EXPECT_FALSE(bounces->isModified());
}

}  // namespace
}  // namespace kestrix
