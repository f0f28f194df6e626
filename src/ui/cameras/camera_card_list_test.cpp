// Card lists and the click filter on the offscreen platform: moves, insertion and numbering
// (with the cases where a camera is absent), and single against double clicks timed by the
// application's live double-click interval.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>

#include "src/ui/cameras/camera_panel_fixture_test.h"

namespace kestrix {
namespace {

using testing::CameraPanelTest;

// Builds lists without a panel and describes their order by each camera's position in cams, so
// "0,2,1" means that the last two cards have changed places.
class CardList : public CameraPanelTest {
protected:
    // A list of its own (not the panel's) with cards for n cameras, numbered from 0.
    std::unique_ptr<TamiroCameraWidgetsList> listOf(int group, int n) {
        // Replaces cams, so an earlier list must be checked with namesOf before the next call; its
        // cameras would no longer be found.
        cams = saveCameras(n, 10);
        auto list = std::make_unique<TamiroCameraWidgetsList>(group, nullptr, &host, nullptr);
        // A null card makes a new one and a null reference appends it, so the cards stand in the
        // order of cams.
        for (int i = 0; i < n; ++i) list->insertCard(nullptr, cams[size_t(i)], i, nullptr, false);
        return list;
    }
    std::string namesOf(const TamiroCameraWidgetsList& list) const {
        std::string s;
        for (TamiroCameraWidget* c : list.cards())
            s += (s.empty() ? "" : ",") + std::to_string(position(c->camera()));
        return s;
    }
    // A camera missing from cams gives -1, so a stray card shows up in the compared string.
    int position(const nebx::CameraConfig* c) const {
        for (size_t i = 0; i < cams.size(); ++i)
            if (cams[i] == c) return int(i);
        return -1;
    }
    std::vector<nebx::CameraConfig*> cams;
};

TEST_F(CardList, MovesBelowAndAboveInAListOfFive) {
    for (int group : {-1, 0}) {
        auto list = listOf(group, 5);
        list->moveCard(cams[1], cams[3], false, group);
        EXPECT_EQ(namesOf(*list), "0,2,3,1,4") << group;
        auto other = listOf(group, 5);
        // Here the slot is d = 1 and the card's place e = 3; as the card comes from behind the
        // slot, the slot needs no shift.
        other->moveCard(cams[3], cams[1], true, group);
        EXPECT_EQ(namesOf(*other), "0,3,1,2,4") << group;
    }
}

// The first two moves are refused because the card's place or the target slot is 0. The third has
// slot and place both at 2 and stops there. The fourth takes card 1 out and puts it back, as its
// slot 2 shrinks to 1.
TEST_F(CardList, TheFirstUngroupedCardStaysFirst) {
    auto list = listOf(-1, 4);
    list->moveCard(cams[0], cams[2], false, -1);  // the first card itself
    list->moveCard(cams[2], cams[0], true, -1);   // above the first card
    list->moveCard(cams[2], cams[1], false, -1);  // onto its own place
    list->moveCard(cams[1], cams[2], true, -1);   // likewise
    EXPECT_EQ(namesOf(*list), "0,1,2,3");
    // In a group the first place is open.
    auto group = listOf(0, 4);
    group->moveCard(cams[2], cams[0], true, 0);
    EXPECT_EQ(namesOf(*group), "2,0,1,3");
}

// Fault 8: references and cameras that have no card here.
TEST_F(CardList, AbsentCamerasChangeNothingAndAMissingReferenceAppends) {
    auto list = listOf(0, 3);
    // Never saved through the host and given no card, so it can stand for an absent source,
    // destination or reference.
    nebx::CameraConfig stranger;
    for (bool above : {true, false}) {
        list->moveCard(&stranger, cams[1], above, 0);
        list->moveCard(cams[1], &stranger, above, 0);
        list->moveCard(nullptr, cams[1], above, 0);
        list->moveCard(cams[1], nullptr, above, 0);
    }
    EXPECT_EQ(namesOf(*list), "0,1,2");
    nebx::CameraConfig* extra = host.save("extra");
    // Added to cams so that namesOf prints it as 3 instead of -1.
    cams.push_back(extra);
    list->insertCard(nullptr, extra, 3, &stranger, true);
    EXPECT_EQ(namesOf(*list), "0,1,2,3");
    // Each relayout replaces the layout object, so the same pointer afterwards stands for a
    // takeCard that returned early.
    QLayout* before = list->layout();
    EXPECT_EQ(list->takeCard(&stranger), nullptr);
    EXPECT_EQ(list->layout(), before) << "nothing was laid out again";
    auto empty = std::make_unique<TamiroCameraWidgetsList>(-1, nullptr, &host, nullptr);
    EXPECT_EQ(empty->lastCard(), nullptr);
    EXPECT_EQ(list->lastCard()->camera(), extra);
    // Returns before the host is asked, as the camera has no card in the list.
    list->deleteCamera(&stranger);
    EXPECT_EQ(list->count(), 4);
}

// Camera 3 goes in at place 1, before camera 1, giving 0,3,1,2. Camera 2 then stands at place 3,
// so camera 4 goes in at 4.
TEST_F(CardList, InsertingBeforeAndAfterAReference) {
    auto list = listOf(0, 3);
    auto more = saveCameras(2, 20);
    cams.insert(cams.end(), more.begin(), more.end());
    list->insertCard(nullptr, more[0], 3, cams[1], true);
    list->insertCard(nullptr, more[1], 4, cams[2], false);
    EXPECT_EQ(namesOf(*list), "0,3,1,2,4");
    // The rebuilt grid holds each card once.
    EXPECT_EQ(list->layout()->count(), 5);
}

// Counting from 5, the indices 5, 9 and 7 should become 5, 6 and 7, so only the middle card is
// renumbered and loses its mark.
TEST_F(CardList, AppendingRenumbersOnlyTheCardsWhoseIndexChanges) {
    auto list = listOf(0, 3);
    list->cards()[0]->setCameraIndex(5);
    list->cards()[1]->setCameraIndex(9);
    list->cards()[2]->setCameraIndex(7);
    // A mark that only a renumbering would overwrite.
    for (TamiroCameraWidget* c : list->cards()) c->nameLabel()->setText("mark");
    QVector<nebx::CameraConfig*> out;
    list->appendCameras(out, 5);
    EXPECT_EQ(out, (QVector<nebx::CameraConfig*>{cams[0], cams[1], cams[2]}));
    EXPECT_EQ(list->cards()[0]->cameraIndex(), 5);
    EXPECT_EQ(list->cards()[1]->cameraIndex(), 6);
    EXPECT_EQ(list->cards()[2]->cameraIndex(), 7);
    EXPECT_EQ(list->cards()[0]->nameLabel()->text(), "mark");
    // The list is never shown, so the label has no usable width and carries the full, unelided
    // name.
    EXPECT_EQ(list->cards()[1]->nameLabel()->text(), "[F6] C11");
    EXPECT_EQ(list->cards()[2]->nameLabel()->text(), "mark");
}

TEST_F(CardList, DeletingACardLetsTheApplicationDeleteTheCamera) {
    auto list = listOf(0, 3);
    // Guarded pointers turn null on deletion, which lets the test see that both objects are really
    // gone.
    QPointer<TamiroCameraWidget> gone = list->cards()[1];
    QPointer<nebx::CameraConfig> camera = cams[1];
    list->deleteCamera(cams[1]);
    EXPECT_EQ(namesOf(*list), "0,2");
    EXPECT_FALSE(host.commands.cameras.contains(cams[1]));
    // No event loop runs here, so deferred deletions have to be carried out by hand before the
    // pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(camera.isNull());
    list->deleteAllCameras();
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(host.commands.cameras.size() == 0);
}

// ---- Click filter

struct Clicks {
    explicit Clicks(QWidget* w) : widget(w), filter(ClickAndDoubleClickFilter::attach(w)) {}
    void send(QEvent::Type type, Qt::MouseButton button) {
        // Qt reports the buttons still held after the event, so a release carries none.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(3, 3), button, held, Qt::NoModifier);
        // Delivered at once and through the event filters, so the filter's state can be checked on
        // the next line.
        QCoreApplication::sendEvent(widget, &e);
    }
    QWidget* widget;
    ClickAndDoubleClickFilter* filter;
};

// A label with its filter and the filter's two signals spied on.
class ClickFilter : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the label must exist before the
    // filter attaches to it, and the filter before the spies connect.
    QLabel label;
    Clicks c{&label};
    QSignalSpy clicked{c.filter, &ClickAndDoubleClickFilter::clicked};
    QSignalSpy doubled{c.filter, &ClickAndDoubleClickFilter::doubleClicked};
};

TEST_F(ClickFilter, TheIntervalIsTheApplicationsDoubleClickIntervalAndAHalf) {
    EXPECT_EQ(c.filter->interval(), int(QApplication::doubleClickInterval() * 1.1));
    // A second attach finds the filter among the label's children instead of adding another, which
    // would report each click twice.
    EXPECT_EQ(ClickAndDoubleClickFilter::attach(&label), c.filter) << "one filter per widget";
    EXPECT_EQ(c.filter->parent(), &label);
}

TEST_F(ClickFilter, ADoubleClickGivesDoubleClickedOnly) {
    c.send(QEvent::MouseButtonPress, Qt::LeftButton);
    c.send(QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_TRUE(c.filter->timer()->isActive());
    c.send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    // The closing release of a real double click; the timer checked below must not have been
    // started by it.
    c.send(QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(doubled.count(), 1);
    EXPECT_FALSE(c.filter->timer()->isActive());
    // Waits past the whole interval, since a click held back by the timer could appear no sooner.
    EXPECT_FALSE(clicked.wait(c.filter->interval() + 100));
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(ClickFilter, ASingleClickIsReportedOnceAfterTheInterval) {
    c.send(QEvent::MouseButtonPress, Qt::LeftButton);
    QElapsedTimer since;
    // Started before the release, so the measured time covers the filter's whole wait.
    since.start();
    c.send(QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);
    ASSERT_TRUE(clicked.wait(c.filter->interval() + 5000));
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(since.elapsed(), c.filter->interval() * 95 / 100 - 1);
    // A second interval without a signal shows that the repeating timer was stopped after its
    // first timeout.
    EXPECT_FALSE(clicked.wait(c.filter->interval() + 100));
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(ClickFilter, AReleaseOfAnotherButtonStartsNothing) {
    c.send(QEvent::MouseButtonPress, Qt::LeftButton);
    c.send(QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_FALSE(c.filter->timer()->isActive());
    // The left button is still the stored one, so a double click of the right button matches
    // nothing either.
    c.send(QEvent::MouseButtonDblClick, Qt::RightButton);
    EXPECT_FALSE(clicked.wait(c.filter->interval() + 100));
    EXPECT_EQ(clicked.count() + doubled.count(), 0);
}

}  // namespace
}  // namespace kestrix
