// The camera panel in a real window on an X server, with the application's style: three
// ungrouped cameras (one animated) and a group of two, grabbed from the screen. The thumbnails
// are black 144 x 81 at the cards' places, the animated camera is framed red, the group header
// stands above its indented cards, and a drag moving over a card shows its drop marker.
#include <QApplication>
#include <QDragMoveEvent>
#include <QLabel>

#include "src/ui/cameras/camera_panel_fixture_test.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

QPoint placeOf(const QWidget* widget, const QWidget* in) { return widget->mapTo(in, QPoint(0, 0)); }

TEST(CameraPanelOnX, CardsGroupAndDropMarkerOnScreen) {
    testing::PanelCameras host;
    auto panel = std::make_unique<TamiroCameraGroupsList>(&host, nullptr);
    host.panel = panel.get();
    std::vector<nebx::CameraConfig*> cams;
    for (int i = 0; i < 5; ++i) cams.push_back(host.save(QString("Camera %1").arg(i)));
    cams[1]->keyframes.resize(3);
    const int g = panel->onCreateGroup("Upstairs", -1);
    panel->onCameraDroppedInGroup(cams[3], -1, g);
    panel->onCameraDroppedInGroup(cams[4], -1, g);
    auto cardOf = [&](const nebx::CameraConfig* c) { return panel->listHolding(c)->cardOf(c); };
    // The animated camera's look follows its keyframes when its card refreshes.
    cardOf(cams[1])->setThumbnail(cams[1]->thumbnail());
    cardOf(cams[1])->setCameraIndex(1);
    host.commands.onCamLoad(cams[0], true);

    ASSERT_TRUE(uitest::showInWindow(panel.get(), QSize(300, 820)));
    uitest::settle();
    QImage shot = uitest::grabFromScreen(panel.get());
    if (qEnvironmentVariableIsSet("KESTRIX_CAMERA_PANEL_GRAB")) shot.save(qEnvironmentVariable("KESTRIX_CAMERA_PANEL_GRAB"));

    // Every thumbnail: black inside, 144 x 81 on screen.
    for (size_t i = 0; i < cams.size(); ++i) {
        SCOPED_TRACE(i);
        TamiroCameraThumbnail* thumb = cardOf(cams[i])->thumbnail();
        ASSERT_TRUE(thumb->isVisible());
        EXPECT_EQ(thumb->size(), QSize(144, 81));
        const QPoint at = placeOf(thumb, panel.get());
        for (const QPoint p : {QPoint(10, 10), QPoint(72, 40), QPoint(133, 70)})
            EXPECT_TRUE(uitest::pixelNear(shot, at + p, Qt::black, 4)) << p.x() << "," << p.y();
        // Outside the thumbnail, right of it, the card's own background (not black).
        EXPECT_FALSE(uitest::pixelNear(shot, at + QPoint(146, 78), Qt::black, 4));
    }
    // The animated camera's red 1 px frame, the others without.
    {
        const QPoint at = placeOf(cardOf(cams[1])->thumbnail(), panel.get());
        EXPECT_TRUE(uitest::pixelNear(shot, at + QPoint(0, 40), Qt::red, 16));
        EXPECT_TRUE(uitest::pixelNear(shot, at + QPoint(72, 0), Qt::red, 16));
        EXPECT_TRUE(uitest::pixelNear(shot, at + QPoint(143, 40), Qt::red, 16));
        EXPECT_TRUE(uitest::pixelNear(shot, at + QPoint(1, 40), Qt::black, 4));
        const QPoint still = placeOf(cardOf(cams[2])->thumbnail(), panel.get());
        EXPECT_TRUE(uitest::pixelNear(shot, still + QPoint(0, 40), Qt::black, 4));
    }
    // The group: its header above its cards, which are indented by the 12 px column.
    TamiroCameraGroup* group = panel->groups()[0];
    const QPoint header = placeOf(group->header(), panel.get());
    const QPoint grouped = placeOf(cardOf(cams[3]), panel.get());
    const QPoint ungrouped = placeOf(cardOf(cams[2]), panel.get());
    EXPECT_GT(header.y(), ungrouped.y());
    EXPECT_GE(grouped.y(), header.y() + group->header()->height());
    EXPECT_GE(grouped.x(), ungrouped.x() + 12);
    EXPECT_TRUE(uitest::pixelNear(shot, header + QPoint(group->header()->width() / 2, 2), QColor(71, 71, 71), 6))
        << "the header's light background";
    EXPECT_EQ(group->header()->nameLabel()->text(), "Upstairs");
    EXPECT_LT(placeOf(cardOf(cams[3]), panel.get()).y(), placeOf(cardOf(cams[4]), panel.get()).y());

    // A drag of Camera 4 moving over the upper half of Camera 1's card: the line above it.
    TamiroCameraWidget* target = cardOf(cams[1]);
    auto data = testing::payloadOf(cams[4], cams[4]->groupIndex);
    QDragEnterEvent enter(QPoint(20, 10), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(QPoint(20, 10), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(target->dropMarker(), 1);
    uitest::settle();
    shot = uitest::grabFromScreen(panel.get());
    if (qEnvironmentVariableIsSet("KESTRIX_CAMERA_PANEL_GRAB"))
        shot.save(qEnvironmentVariable("KESTRIX_CAMERA_PANEL_GRAB") + ".marker.png");
    const QPoint top = placeOf(target, panel.get());
    EXPECT_TRUE(uitest::pixelNear(shot, top + QPoint(target->width() / 2, 0), QColor(0x7a, 0xb7, 0xd2), 10));
    EXPECT_TRUE(uitest::pixelNear(shot, top + QPoint(target->width() / 2, 1), QColor(0x7a, 0xb7, 0xd2), 10));
    const QPoint other = placeOf(cardOf(cams[2]), panel.get());
    EXPECT_FALSE(uitest::pixelNear(shot, other + QPoint(cardOf(cams[2])->width() / 2, 0), QColor(0x7a, 0xb7, 0xd2), 10));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(target, &leave);
    EXPECT_EQ(target->dropMarker(), 0);

    host.panel = nullptr;
    panel.reset();
}

}  // namespace
}  // namespace kestrix
