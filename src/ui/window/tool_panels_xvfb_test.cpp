// The transform and grid overlay panels of the real main window on a real X server (Xvfb,
// started by the wrapper script), over the real core with the sample scene: a value typed into
// the Move panel moves the selected cube in the rendered view and one Undo puts it back, a drag
// of a field is one undo step when it ends, and the grid overlay's guides appear in the view.
// KESTRIX_PANELS_SHOTS names a folder for the grabs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <memory>

#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/tool_panels.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/transform_panel.h"
#include "src/ui/window/viewport_frame.h"

namespace kestrix {
namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment = testing::registerXcbApplication("tools_xvfb");

struct Blob {
    int count = 0;
    double x = 0, y = 0;
};

class ToolPanelsOnX : public testing::WindowOnCore {
protected:
    void show(bool smallRender = true) { showPanelsWindow(smallRender); }
    void keep(const QImage& image, const char* name) { keepShot(image, "KESTRIX_PANELS_SHOTS", name); }
    // The cube's red pixels and their centre.
    static Blob red(const QImage& image) {
        Blob b;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 90 && c.red() > 2 * c.green() && c.red() > 2 * c.blue()) {
                    ++b.count;
                    b.x += x;
                    b.y += y;
                }
            }
        if (b.count) b.x /= b.count, b.y /= b.count;
        return b;
    }
    static int green(const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.green() > 150 && c.red() < 100 && c.blue() < 100 ? 1 : 0;
            }
        return n;
    }
    void selectCubeAndOpenMovePanel() {
        ASSERT_TRUE(app->core()->selectObjectsNamed("cube@node"));
        app->editing().refreshTransformPanel(0);
        QWidget* move = window->panels().toolBars->toolToolBar()->widgetForAction(window->toolAction(2));
        QTest::mouseClick(move, Qt::RightButton, Qt::NoModifier, QPoint(4, 4));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->panels().toolPanels->widgets().transform[0]));
        EXPECT_EQ(app->appProps()->currentTool(), 2);
        // Beside the window, so that the grabs of the view show the whole cube.
        window->panels().toolPanels->widgets().transform[0]->move(window->frameGeometry().topRight() +
                                                                  QPoint(4, 200));
        QTest::qWait(50);
    }
    int undoCount() { return app->editing().sceneUndoStack().index(); }
};

TEST_F(ToolPanelsOnX, AValueTypedInTheMovePanelMovesTheCubeAndOneUndoPutsItBack) {
    show();
    selectCubeAndOpenMovePanel();
    TamiroDoubleSpinBox* x = window->panels().toolPanels->widgets().transform[0]->field(0);
    EXPECT_TRUE(x->isVisible());
    EXPECT_NEAR(x->value(), 0.0, 1e-3) << "the cube stands on the origin";
    frames(6);
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    const QImage before = grabOnScreen(viewport);
    keep(before, "move_before");
    keep(grabOnScreen(window->panels().toolPanels->widgets().transform[0]), "move_panel");
    const Blob start = red(before);
    ASSERT_GT(start.count, 500) << "the cube is on screen";

    const int steps = undoCount();
    x->setFocus();
    x->textField()->selectAll();
    QTest::keyClicks(x->textField(), "1.5");
    QTest::keyClick(x->textField(), Qt::Key_Return);
    EXPECT_EQ(undoCount(), steps + 1) << "one undo step";
    EXPECT_NEAR(x->value(), 1.5, 1e-3);
    frames(6);
    const QImage moved = grabOnScreen(viewport);
    keep(moved, "move_after");
    const Blob shifted = red(moved);
    EXPECT_GT(shifted.x, start.x + 40) << "the cube moved right in the view";
    EXPECT_NEAR(shifted.y, start.y, 6);

    QAction* undo = window->commands().action(30);
    ASSERT_TRUE(undo && undo->isEnabled());
    undo->trigger();
    frames(6);
    const QImage back = grabOnScreen(viewport);
    keep(back, "move_undone");
    EXPECT_NEAR(red(back).x, start.x, 3);
    EXPECT_EQ(undoCount(), steps);
    EXPECT_NEAR(x->value(), 0.0, 1e-3) << "the panel follows the undo";
}

// A value typed into each panel is one step that the Edit menu names after the panel (a
// rotation was "Move Objects" too), and a clone of the selection is one named step.
TEST_F(ToolPanelsOnX, TheEditMenuNamesATypedStepAfterItsPanelAndACloneAsAClone) {
    show();
    ASSERT_TRUE(app->core()->selectObjectsNamed("cube@node"));
    app->editing().refreshTransformPanel(0);
    QAction* undo = window->commands().action(30);
    QAction* redo = window->commands().action(31);
    ASSERT_TRUE(undo && redo);
    const struct {
        int tool;
        const char* typed;
        const char* name;
    } rows[] = {{2, "1.5", "Move Objects"}, {3, "30", "Rotate Objects"}, {4, "2", "Scale Objects"}};
    for (const auto& row : rows) {
        QWidget* button =
            window->panels().toolBars->toolToolBar()->widgetForAction(window->toolAction(row.tool));
        QTest::mouseClick(button, Qt::RightButton, Qt::NoModifier, QPoint(4, 4));
        TransformPanel* panel = window->panels().toolPanels->widgets().transform[row.tool - 2];
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel)) << row.name;
        TamiroDoubleSpinBox* x = panel->field(0);
        const int steps = undoCount();
        x->setFocus();
        x->textField()->selectAll();
        QTest::keyClicks(x->textField(), row.typed);
        QTest::keyClick(x->textField(), Qt::Key_Return);
        EXPECT_EQ(undoCount(), steps + 1) << row.name;
        EXPECT_EQ(undo->text().toStdString(), std::string("&Undo ") + row.name);
        undo->trigger();
        EXPECT_EQ(undoCount(), steps) << row.name;
        EXPECT_EQ(redo->text().toStdString(), std::string("&Redo ") + row.name);
    }
    // Ctrl+D on the viewport clones the cube.
    const int steps = undoCount();
    QTest::keyClick(window->viewport().viewportWidget(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(undoCount(), steps + 1) << "one step";
    EXPECT_EQ(undo->text().toStdString(), "&Undo Clone Objects");
}

TEST_F(ToolPanelsOnX, ADragOfAFieldIsOneUndoStepWhenItEnds) {
    show();
    selectCubeAndOpenMovePanel();
    TamiroDoubleSpinBox* z = window->panels().toolPanels->widgets().transform[0]->field(2);
    const double z0 = z->value();
    const int steps = undoCount();
    const QPoint centre = z->rect().center();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, z->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(z, &e);
    };
    send(QEvent::MouseButtonPress, centre, Qt::LeftButton);
    // Out of the box starts the drag; each step up raises the value.
    QPoint at(centre.x(), z->height() + 4);
    send(QEvent::MouseMove, at, Qt::LeftButton);
    for (int i = 0; i < 5; ++i) {
        at.ry() -= 3;
        send(QEvent::MouseMove, at, Qt::LeftButton);
        EXPECT_EQ(undoCount(), steps) << "nothing recorded while dragging";
    }
    EXPECT_TRUE(z->isDragging());
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_GT(z->value(), z0);
    EXPECT_EQ(undoCount(), steps + 1) << "one step at the end of the drag";
    const double raised = z->value();
    window->commands().action(30)->trigger();
    EXPECT_NEAR(z->value(), z0, 1e-3);
    window->commands().action(31)->trigger();
    EXPECT_NEAR(z->value(), raised, 1e-3);
}

TEST_F(ToolPanelsOnX, PivotButtonsPlaceThePivotAndARightClickOnAnAxisFieldResetsThatAxis) {
    show();
    ASSERT_TRUE(app->core()->selectObjectsNamed("cube@node"));
    app->editing().refreshTransformPanel(0);
    ToolPanelWidgets& w = window->panels().toolPanels->widgets();
    QWidget* pivotTool = window->panels().toolBars->toolToolBar()->widgetForAction(window->toolAction(5));
    QTest::mouseClick(pivotTool, Qt::RightButton, Qt::NoModifier, QPoint(4, 4));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.pivotPanel));
    w.pivotMovement->click();
    EXPECT_EQ(w.pivotPanel->height(), 185);
    QTest::qWait(100);
    keep(grabOnScreen(w.pivotPanel), "pivot_panel");
    const int steps = undoCount();
    // The maximum of the cube's box on Y: one unit from its centre; world Y 1.
    w.boundButtons[1][2]->click();
    EXPECT_EQ(undoCount(), steps + 1);
    EXPECT_NEAR(w.pivotFields[1]->value(), 1.0, 1e-3);
    EXPECT_NEAR(w.pivotFields[2]->value(), 1.0, 1e-3) << "Z untouched: the cube stands at z = 1";
    // A right click on the Y field takes the pivot back to world Y 0, leaving X and Z.
    QTest::mouseClick(w.pivotFields[1]->textField(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_NEAR(w.pivotFields[1]->value(), 0.0, 1e-3);
    EXPECT_NEAR(w.pivotFields[2]->value(), 1.0, 1e-3);
    EXPECT_EQ(undoCount(), steps + 2) << "one step for the reset, none for the field's own reset";
    // A typed pivot value is one step too.
    QTest::mouseClick(w.pivotFields[0]->textField(), Qt::LeftButton);
    w.pivotFields[0]->textField()->selectAll();
    QTest::keyClicks(w.pivotFields[0]->textField(), "0.5");
    QTest::keyClick(w.pivotFields[0]->textField(), Qt::Key_Return);
    EXPECT_EQ(undoCount(), steps + 3);
    EXPECT_NEAR(w.pivotFields[0]->value(), 0.5, 1e-3);
    window->commands().action(30)->trigger();
    EXPECT_NEAR(w.pivotFields[0]->value(), 0.0, 1e-3);
}

TEST_F(ToolPanelsOnX, TheGridOverlaysGuidesAppearInTheViewWhenSwitchedOn) {
    // The guides are drawn into the render: their widths show one to one at the viewport's size.
    show(false);
    frames(4);
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    ToolPanelWidgets& w = window->panels().toolPanels->widgets();
    w.gridColor->setColor(QColor(0, 255, 0));
    const QImage off = grabOnScreen(viewport);
    EXPECT_LT(green(off), 50);
    // A right click on the camera pop-up's Grid Overlay button opens the panel and switches it on.
    SettingsPopups& p = *window->settingsPopups();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(p.gridOverlayButton, &press);
    EXPECT_TRUE(p.gridOverlay->isChecked());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.gridPanel));
    keep(grabOnScreen(w.gridPanel), "grid_panel");
    frames(4);
    const QImage on = grabOnScreen(viewport);
    keep(on, "grid_thirds");
    const int thirds = green(on);
    EXPECT_GT(thirds, viewport->height()) << "two vertical and two horizontal lines";
    // The lines of the rule of thirds: a third of the way across, top to bottom.
    int column = 0;
    for (int y = 0; y < on.height(); ++y)
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = on.pixelColor(on.width() / 3 + dx, y);
            if (c.green() > 150 && c.red() < 100 && c.blue() < 100) {
                ++column;
                break;
            }
        }
    EXPECT_GT(column, on.height() * 8 / 10);
    // The panel's line width, as the screen shows it: across the left line a quarter of the
    // way down, one run of that many opaque guide pixels, centred where the one-pixel line is.
    struct Width {
        int set, drawn;
    };
    const Width widths[] = {{1, 1}, {3, 3}, {5, 5}, {4, 3}};
    int centre = -1;
    for (const Width& c : widths) {
        SCOPED_TRACE(c.set);
        w.gridWidth->setValue(c.set);
        frames(4);
        const QImage shot = grabOnScreen(viewport);
        keep(shot, qPrintable(QStringLiteral("grid_width_%1").arg(c.set)));
        const int y = shot.height() / 4;
        int first = -1, count = 0;
        for (int x = shot.width() / 3 - 12; x <= shot.width() / 3 + 12; ++x) {
            const QColor p = shot.pixelColor(x, y);
            if (p.green() >= 250 && p.red() <= 5 && p.blue() <= 5) {
                if (first < 0) first = x;
                EXPECT_EQ(x, first + count) << "one run at " << x;
                ++count;
            }
        }
        EXPECT_EQ(count, c.drawn);
        if (c.set == 1) centre = first;
        EXPECT_EQ(first + (count - 1) / 2, centre) << "centred on the one-pixel line";
        EXPECT_EQ(w.gridWidth->value(), c.drawn);
    }
    // Diagonals, then off.
    w.gridType->setCurrentIndex(4);
    frames(4);
    keep(grabOnScreen(viewport), "grid_diagonals");
    p.gridOverlay->trigger();
    frames(4);
    EXPECT_LT(green(grabOnScreen(viewport)), 50);
    EXPECT_FALSE(w.gridPanel->isVisible());
}

}  // namespace
}  // namespace kestrix
