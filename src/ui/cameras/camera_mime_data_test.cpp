/*
 * Checks the camera payload from both ends: what the mime data announces and returns for good,
 * missing and foreign payloads, and what a started drag contains. Drop events are built on the
 * stack and passed straight to cameraPayload, so no widget has to receive them. The drag test
 * replaces the process-wide runner and must put the previous one back before it ends.
 */
#include "src/ui/cameras/camera_mime_data.h"

#include <gtest/gtest.h>

#include <QDrag>
#include <QDragEnterEvent>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "src/animation/camera_config.h"

namespace kestrix {
namespace {

const QString kType = QLatin1String(kCameraMimeType);

// Reaches the protected read-back.
struct ProbeMimeData : TamiroMimeData {
    using TamiroMimeData::retrieveData;
};

TEST(CameraMimeData, TheTypeIsRegisteredUnderItsOwnNameAsAPlainMovableValue) {
    const int id = cameraConfigGroupIdxPairTypeId();
    // Ids from QMetaType::User upwards belong to types registered by the application, not to Qt's
    // built-in ones.
    EXPECT_GE(id, int(QMetaType::User));
    EXPECT_EQ(id, cameraConfigGroupIdxPairTypeId());
    EXPECT_EQ(id, QMetaType::type("CameraConfigGroupIdxPair"));
    EXPECT_EQ(id, qMetaTypeId<CameraConfigGroupIdxPair>());
    EXPECT_STREQ(QMetaType::typeName(id), "CameraConfigGroupIdxPair");
    const QMetaType::TypeFlags flags = QMetaType::typeFlags(id);
    // These flags follow from Q_PRIMITIVE_TYPE in the header: the pair may be moved bytewise and
    // needs neither constructor nor destructor calls. A member with a real constructor or
    // destructor would break that declaration.
    EXPECT_TRUE(flags & QMetaType::MovableType);
    EXPECT_FALSE(flags & QMetaType::NeedsConstruction);
    EXPECT_FALSE(flags & QMetaType::NeedsDestruction);
}

TEST(CameraMimeData, WithoutAPayloadTheCameraTypeIsNeitherAnnouncedNorRead) {
    ProbeMimeData data;
    // The text gives the base class one format of its own, so the exact list below proves that the
    // camera type adds nothing while the payload is unset.
    data.setText("Camera 1");
    EXPECT_FALSE(data.hasFormat(kType));
    EXPECT_FALSE(data.formats().contains(kType));
    EXPECT_EQ(data.formats(), QStringList{"text/plain"});
    EXPECT_FALSE(data.retrieveData(kType, QVariant::Invalid).isValid());
    EXPECT_EQ(data.camera(), nullptr);
    EXPECT_EQ(data.groupIndex(), 0);
}

TEST(CameraMimeData, APayloadIsListedLastBesideTheNameAndReadBack) {
    nebx::CameraConfig camera;
    ProbeMimeData data;
    data.setText("Camera 1");
    data.payload = QVariant::fromValue(CameraConfigGroupIdxPair{&camera, 3});
    EXPECT_TRUE(data.hasFormat(kType));
    ASSERT_FALSE(data.formats().isEmpty());
    // The camera type is appended after the base class's formats, so a reader going through the
    // list in order meets the plain text first.
    EXPECT_EQ(data.formats().last(), kType);
    EXPECT_TRUE(data.formats().contains("text/plain"));
    EXPECT_EQ(data.camera(), &camera);
    EXPECT_EQ(data.groupIndex(), 3);
    // Whatever type the reader prefers, the payload itself comes back.
    const QVariant back = data.retrieveData(kType, QVariant::ByteArray);
    EXPECT_EQ(back.userType(), cameraConfigGroupIdxPairTypeId());
    EXPECT_EQ(back.value<CameraConfigGroupIdxPair>().first, &camera);
    // Types other than the camera's still go to QMimeData, so the name stays readable as ordinary
    // text.
    EXPECT_EQ(data.retrieveData("text/plain", QVariant::String).toString(), "Camera 1");
}

TEST(CameraMimeData, OnlyTheExactTypeIsRecognised) {
    nebx::CameraConfig camera;
    TamiroMimeData data;
    // The payload itself converts, so each refusal below comes from the type string alone:
    // different letter case, a trailing space, an extra letter, or nothing at all. The last check
    // confirms that the exact type is accepted.
    data.payload = QVariant::fromValue(CameraConfigGroupIdxPair{&camera, -1});
    for (const char* type : {"application/X-kestrix-camera", "APPLICATION/X-KESTRIX-CAMERA",
                             "application/x-kestrix-camera ", "application/x-kestrix-cameras", ""}) {
        EXPECT_FALSE(data.hasFormat(type)) << type;
        EXPECT_FALSE(data.hasCameraPayload(type)) << type;
    }
    EXPECT_TRUE(data.hasCameraPayload(kType));
}

TEST(CameraMimeData, APayloadThatDoesNotConvertGivesNoCamera) {
    // One unset variant and three valid ones of unrelated types. Each must hide the format and
    // read back as the defaults, null and 0, instead of being taken for a pair.
    for (const QVariant& payload : {QVariant(), QVariant(7), QVariant(QString("camera")), QVariant(QSize(3, 4))}) {
        TamiroMimeData data;
        data.payload = payload;
        EXPECT_FALSE(data.hasFormat(kType)) << payload.typeName();
        EXPECT_EQ(data.camera(), nullptr) << payload.typeName();
        EXPECT_EQ(data.groupIndex(), 0) << payload.typeName();
    }
}

// Drop targets read the payload from their events: only the camera mime class counts.
TEST(CameraMimeData, EventsWithPlainMimeDataAreRefused) {
    nebx::CameraConfig camera;
    QMimeData plain;
    // Announces the camera type with bytes behind it. The assertion below makes sure the format is
    // really there, so the refusal can only be due to the class of the mime data.
    plain.setData(kType, QByteArray("camera"));
    ASSERT_TRUE(plain.hasFormat(kType));
    QDragEnterEvent fromElsewhere(QPoint(1, 1), Qt::MoveAction, &plain, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(cameraPayload(&fromElsewhere), nullptr);

    // The right class without a payload: the cast succeeds and the format check refuses it.
    TamiroMimeData empty;
    QDragMoveEvent withoutPayload(QPoint(1, 1), Qt::MoveAction, &empty, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(cameraPayload(&withoutPayload), nullptr);

    TamiroMimeData ours;
    ours.payload = QVariant::fromValue(CameraConfigGroupIdxPair{&camera, 1});
    QDropEvent drop(QPointF(1, 1), Qt::MoveAction, &ours, Qt::LeftButton, Qt::NoModifier);
    // Asserted, not just expected, because the next line dereferences the result.
    ASSERT_EQ(cameraPayload(&drop), &ours);
    EXPECT_EQ(cameraPayload(&drop)->camera(), &camera);
    EXPECT_EQ(cameraPayload(nullptr), nullptr);
}

TEST(CameraMimeData, StartingADragHandsTheRunnerTheCameraItsGroupAndThumbnail) {
    nebx::CameraConfig camera;
    camera.setObjectName("Hall");
    QWidget source;
    QImage image(144, 81, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QPixmap thumbnail = QPixmap::fromImage(image);

    // Counts the runner's calls. The checks inside the lambda would pass unnoticed if it were
    // never called, so the final expectation of exactly one run is what gives them weight.
    int runs = 0;
    const CameraDragRunner previous = setCameraDragRunner([&](QDrag* drag, Qt::DropActions actions) {
        ++runs;
        EXPECT_EQ(actions, Qt::DropActions(Qt::MoveAction));
        EXPECT_EQ(drag->source(), &source);
        EXPECT_EQ(drag->pixmap().size(), QSize(144, 81));
        const auto* data = qobject_cast<const TamiroMimeData*>(drag->mimeData());
        // ASSERT_NE would not compile here, since it returns void from a lambda that returns a
        // drop action; hence the expectation followed by an explicit null check.
        EXPECT_NE(data, nullptr);
        if (data) {
            EXPECT_EQ(data->text(), "Hall");
            EXPECT_EQ(data->camera(), &camera);
            EXPECT_EQ(data->groupIndex(), 2);
            EXPECT_EQ(data->formats().last(), kType);
        }
        // The runner has taken the drag over, so it deletes it, and the mime data goes with it.
        // This happens before source, the drag's parent, leaves the stack.
        delete drag;
        return Qt::MoveAction;
    });
    startCameraDrag(&source, &camera, 2, thumbnail);
    // The lambda holds references to this test's locals, so it must not stay installed once they
    // are gone.
    setCameraDragRunner(previous);
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace kestrix
