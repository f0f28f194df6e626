#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWheelEvent>

#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/preferences/app_props.h"

namespace kestrix {
namespace {

using testing::AppLoopTest;
using testing::recordedBoxes;

class ResolutionRequests : public AppLoopTest {};

TEST_F(ResolutionRequests, ARequestIsShownGivenToTheCoreAndTheRenderedSizeToTheWindow) {
    TamiroApp& a = start();
    a.appProps()->setResolutionFilter(2);
    a.onResolutionChange(1920, 1080, false, 0, 0, nullptr);
    EXPECT_EQ(machine.journal, (std::vector<std::string>{"request shown 1920x1080", "render size 1920x1080",
                                                         "render resolution 1920x1080"}));
    EXPECT_EQ(a.renderSettings().requestedResolution(), QSize(1920, 1080));
    EXPECT_EQ(a.renderSettings().renderResolution(), QSize(1920, 1080));
    // The same request again: nothing to show, to reconfigure or to tell the window.
    machine.journal.clear();
    a.onResolutionChange(1920, 1080, false, 0, 0, nullptr);
    EXPECT_TRUE(machine.journal.empty());
    // Half of the viewport's size at the request's aspect.
    machine.journal.clear();
    a.appProps()->setResolutionFilter(4);
    a.renderSettings().setViewportSize(1000, 800);
    a.onResolutionChange(1280, 720, false, 0, 0, nullptr);
    // The filter's change applies the standing request again at once, in the viewport as it was
    // (26 x 15 raised into the interactive range).
    EXPECT_EQ(machine.journal, (std::vector<std::string>{"render size 227x128", "render resolution 227x128",
                                                         "request shown 1280x720", "render size 500x281",
                                                         "render resolution 500x281"}));
}

TEST_F(ResolutionRequests, SizesWithoutAreaAndRefusedBuffersChangeNothing) {
    TamiroApp& a = start();
    a.appProps()->setResolutionFilter(2);
    const QSize before = a.renderSettings().renderResolution();
    a.onResolutionChange(0, 720, false, 0, 0, nullptr);
    a.onResolutionChange(640, -1, false, 0, 0, nullptr);
    EXPECT_TRUE(machine.journal.empty());
    machine.renderSizeSucceeds = false;
    recordedBoxes().clear();
    a.onResolutionChange(4096, 4096, false, 0, 0, nullptr);
    EXPECT_EQ(machine.journal,
              (std::vector<std::string>{"request shown 4096x4096", "render size 4096x4096 refused"}));
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, QString("Critical Error"));
    EXPECT_EQ(recordedBoxes()[0].text, QString("Not enough memory to change render resolution!"));
    EXPECT_EQ(a.renderSettings().renderResolution(), before);
    // Where the device's budget refused it, the box says what the size needs and what to do.
    machine.sizeRefusal =
        "the output buffers of 8192 x 8192 pixels need 11.0 GB of the device's memory and "
        "7.9 GB of it is free: render fewer elements or a smaller size";
    recordedBoxes().clear();
    a.onResolutionChange(8192, 8192, false, 0, 0, nullptr);
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].text.toStdString(),
              "Not enough memory to change render resolution: " + machine.sizeRefusal);
    EXPECT_EQ(a.renderSettings().renderResolution(), before);
}

// A denoiser chosen in the preferences is made at the size rendered now: where the buffers it
// needs are refused, the render keeps the denoiser it had and the user is told so, once, with
// the figures where the device's budget refused them; a denoiser that fits says nothing.
TEST_F(ResolutionRequests, ADenoiserWhoseBuffersAreRefusedIsToldInABox) {
    TamiroApp& a = start();
    a.appProps()->setResolutionFilter(kResolutionFull);
    a.onResolutionChange(1920, 1080, false, 0, 0, nullptr);
    const std::string figures =
        "the post-processing buffers of 1920 x 1080 pixels need 9.1 GB of the device's memory and "
        "3.2 GB of it is free: render fewer elements or a smaller size";
    const struct {
        bool fits;
        std::string refusal;
        std::string box;  // "": none
    } cases[] = {
        {false, figures, "Not enough memory to change the denoiser: " + figures},
        {false, "", "Not enough memory to change the denoiser!"},
        {true, "", ""},
    };
    int choice = a.appProps()->denoiserChoice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        machine.renderSizeSucceeds = c.fits;
        machine.sizeRefusal = c.refusal;
        recordedBoxes().clear();
        const int requests = machine.resolutionRequests;
        choice = choice == 1 ? 0 : 1;
        a.appProps()->setDenoiserChoice(choice);
        EXPECT_EQ(machine.resolutionRequests, requests + 1);
        ASSERT_EQ(recordedBoxes().size(), c.box.empty() ? 0u : 1u);
        if (!c.box.empty()) {
            EXPECT_EQ(recordedBoxes()[0].title, QString("Critical Error"));
            EXPECT_EQ(recordedBoxes()[0].text.toStdString(), c.box);
        }
        EXPECT_EQ(a.renderSettings().renderResolution(), QSize(1920, 1080));
    }
}

TEST_F(ResolutionRequests, ViewportInputIsTaken) {
    TamiroApp& a = start();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    a.cameraController().onViewportMouseEvent(&press);
    a.cameraController().onViewportWheelEvent(&wheel);
    EXPECT_EQ(a.cameraController().viewportInputEvents(), 2);
    EXPECT_TRUE(machine.journal.empty());
}

}  // namespace
}  // namespace kestrix
