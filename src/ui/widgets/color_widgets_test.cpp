// The colour swatch, colour strip and saturation-value square: their signals, picks and paint.
#include "src/ui/widgets/color_widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace kestrix {
namespace {

// Delivers a press with no matching release, at a widget-local position. sendEvent runs the
// handler before it returns, so the tests can read signals and values on the next line.
void press(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A move has no button of its own, so the event's button is NoButton and only the held set tells a
// drag from a hover.
void moveHeld(QWidget* w, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Linear grey from black to white.
class GreyRamp : public ColorFunction {
public:
    // Red equals the parameter, so a test can read the slider's value straight off the emitted or
    // painted colour.
    QColor colorAt(float t) const override { return QColor::fromRgbF(t, t, t); }
};

TEST(TamiroColorSquareButton, AnInvalidColourShowsAFramedDiagonalAndOnlyClicks) {
    TamiroColorSquareButton swatch(QSize(20, 20), QColor(), nullptr);
    EXPECT_EQ(swatch.size(), QSize(20, 20));
    EXPECT_EQ(swatch.maximumSize(), QSize(20, 20));
    QSignalSpy clicked(&swatch, &QPushButton::clicked);
    QSignalSpy colour(&swatch, &TamiroColorSquareButton::colorClicked);
    const QImage empty = swatch.grab().toImage();
    const QColor light(0x47, 0x47, 0x47);
    // The first two points lie on the frame alone. The other three satisfy x + y = 19, the
    // diagonal from bottom left to top right, while (5, 5) below lies on neither.
    for (const QPoint at : {QPoint(0, 0), QPoint(19, 19), QPoint(0, 19), QPoint(10, 9), QPoint(19, 0)})
        EXPECT_EQ(empty.pixelColor(at), light) << at.x() << "," << at.y();
    EXPECT_NE(empty.pixelColor(5, 5), light);
    press(&swatch, QPoint(5, 5));
    // No release was sent, so the press itself must emit clicked, unlike a plain QPushButton,
    // which waits for the release.
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(colour.count(), 0);
    press(&swatch, QPoint(5, 5), Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);

    swatch.setColor(QColor::fromRgbF(0.5, 0.5, 0.5));
    EXPECT_EQ(swatch.grab().toImage().pixelColor(0, 0), QColor(0xbc, 0xbc, 0xbc));  // sRGB, no frame
    press(&swatch, QPoint(5, 5));
    ASSERT_EQ(colour.count(), 1);
    EXPECT_EQ(colour.at(0).at(0).value<QColor>(), QColor::fromRgbF(0.5, 0.5, 0.5));
}

TEST(TamiroColorSlider, SetValueEmitsValueBeforeColourAndOnlyOnChange) {
    auto ramp = QSharedPointer<GreyRamp>::create();
    TamiroColorSlider slider(false, Qt::Horizontal, ramp, nullptr);
    EXPECT_EQ(slider.size(), QSize(160, 20));
    slider.setLength(100);
    EXPECT_EQ(slider.size(), QSize(100, 20));
    // One list shared by both handlers records the order across the two signals, which a spy on
    // each could not show.
    QStringList order;
    QObject::connect(&slider, &TamiroColorSlider::valueChanged, [&](double) { order << "value"; });
    QObject::connect(&slider, &TamiroColorSlider::colorChanged, [&](QColor) { order << "colour"; });
    // The value starts at 0.0, so this sets what is already there and must stay silent.
    slider.setValue(0.0);
    EXPECT_TRUE(order.isEmpty());
    QSignalSpy colours(&slider, &TamiroColorSlider::colorChanged);
    slider.setValue(0.25);
    EXPECT_EQ(order, QStringList({"value", "colour"}));
    EXPECT_NEAR(colours.at(0).at(0).value<QColor>().redF(), 0.25, 0.01);
    Q_EMIT ramp->changed();  // a repaint, nothing else
    EXPECT_EQ(order.size(), 2);
    EXPECT_EQ(slider.value(), 0.25);

    TamiroColorSlider vertical(false, Qt::Vertical, ramp, nullptr);
    EXPECT_EQ(vertical.size(), QSize(20, 160));
}

TEST(TamiroColorSlider, SrgbPositionsPickAndMarkInDisplaySpace) {
    auto ramp = QSharedPointer<GreyRamp>::create();
    TamiroColorSlider slider(true, Qt::Horizontal, ramp, nullptr);
    slider.setLength(159);  // 156 steps: x 79 is parameter 0.5
    press(&slider, QPoint(79, 10));
    // The strip keeps one pixel at its start, so x 79 is (79 - 1) / 156 = 0.5 in encoded space,
    // and the value is that decoded to linear, about 0.214.
    EXPECT_NEAR(slider.value(), 0.214, 0.0005);
    const QImage image = slider.grab().toImage();
    // Dark there, so the markers are white, pointing in from both edges at x 79.
    EXPECT_EQ(image.pixelColor(79, 2), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(79, 17), QColor(Qt::white));
    // The markers stop short of the middle row, which still shows the ramp.
    EXPECT_NE(image.pixelColor(79, 10), QColor(Qt::white));
    // Held moves pick too, clamped to the strip; moves without the button do not.
    moveHeld(&slider, QPoint(500, 10), Qt::LeftButton);
    EXPECT_FLOAT_EQ(float(slider.value()), 1.0f);
    // A pick at x 20 would drop the value far below 1, so an unchanged value shows that the move
    // was ignored.
    moveHeld(&slider, QPoint(20, 10), Qt::NoButton);
    EXPECT_FLOAT_EQ(float(slider.value()), 1.0f);
    // Bright there: black markers.
    const QImage bright = slider.grab().toImage();
    EXPECT_EQ(bright.pixelColor(157, 2), QColor(Qt::black));
}

TEST(TamiroColorSlider, AVerticalStripHasParameterOneAtTheTop) {
    auto ramp = QSharedPointer<GreyRamp>::create();
    TamiroColorSlider slider(false, Qt::Vertical, ramp, nullptr);
    // 103 pixels leave 100 steps between y 1 and y 101, so y 51 is exactly half. Positions are
    // linear here, so it gives 0.5 and not 0.214.
    slider.setLength(103);
    press(&slider, QPoint(10, 1));
    EXPECT_FLOAT_EQ(float(slider.value()), 1.0f);
    press(&slider, QPoint(10, 101));
    EXPECT_FLOAT_EQ(float(slider.value()), 0.0f);
    press(&slider, QPoint(10, 51));
    EXPECT_FLOAT_EQ(float(slider.value()), 0.5f);
    const QImage image = slider.grab().toImage();
    EXPECT_GT(image.pixelColor(10, 5).red(), image.pixelColor(10, 95).red());
}

TEST(TamiroColorMap, PicksSaturationAcrossAndDisplayBrightnessUp) {
    TamiroColorMap map(nullptr);
    map.resize(242, 242);
    map.setColor(QColor::fromHsvF(0.5, 0.5, 0.5));
    QSignalSpy changed(&map, &TamiroColorMap::colorChanged);
    EXPECT_EQ(changed.count(), 0);  // setColor reports nothing
    press(&map, QPoint(240, 1));    // the top-right pixel
    ASSERT_EQ(changed.count(), 1);
    EXPECT_NEAR(map.color().hsvSaturationF(), 1.0, 1e-3);
    EXPECT_NEAR(map.color().valueF(), 1.0, 1e-3);
    // A pick changes saturation and brightness but keeps the hue the map was given.
    EXPECT_NEAR(map.color().hsvHueF(), 0.5, 2e-3);
    moveHeld(&map, QPoint(121, 500), Qt::LeftButton);  // clamped to the bottom row
    EXPECT_NEAR(map.color().valueF(), 0.0, 1e-3);
    moveHeld(&map, QPoint(5, 5), Qt::NoButton);
    // The press and the held move make two; the move without a button adds none.
    EXPECT_EQ(changed.count(), 2);
    press(&map, QPoint(121, 121));  // the middle row is display-space 0.5, linear 0.214
    EXPECT_NEAR(map.color().valueF(), 0.214, 0.005);
    EXPECT_NEAR(map.color().hsvSaturationF(), 0.5, 0.005);
}

TEST(TamiroColorMap, AGreyColourPaintsAndPicksGreysUntilItGetsAHue) {
    TamiroColorMap map(nullptr);
    map.resize(60, 60);
    map.setColor(QColor::fromRgbF(0.3, 0.3, 0.3));
    const QImage image = map.grab().toImage();
    for (int y = 1; y < 59; y += 7)
        for (int x = 1; x < 59; x += 7) {
            const QColor c = image.pixelColor(x, y);
            ASSERT_TRUE(c.red() == c.green() && c.green() == c.blue()) << x << "," << y;
        }
    // With a hue this spot would be strongly saturated, at 49 / 57 or about 0.86, so equal red and
    // blue show that the map stays grey.
    press(&map, QPoint(50, 10));
    EXPECT_EQ(map.color().red(), map.color().blue());
    QSignalSpy changed(&map, &TamiroColorMap::colorChanged);
    map.setHue(0.3f);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_NEAR(map.color().hsvHueF(), 0.3, 2e-3);
    // Passing back the hue the colour itself reports, with QColor's rounding in it, must count as
    // no change.
    map.setHue(float(map.color().hsvHueF()));
    EXPECT_EQ(changed.count(), 1);
    const QImage coloured = map.grab().toImage();
    const QColor topRight = coloured.pixelColor(58, 1);
    EXPECT_NE(topRight.red(), topRight.green());
}

TEST(TamiroColorMap, TheRingIsBlackOnBrightAndWhiteOnDark) {
    TamiroColorMap map(nullptr);
    map.resize(103, 103);
    struct Case {
        QColor colour;
        QColor ring;
    } cases[] = {{QColor::fromHsvF(0.6, 0.5, 0.9), Qt::black}, {QColor::fromHsvF(0.6, 0.5, 0.2), Qt::white}};
    for (const Case& c : cases) {
        map.setColor(c.colour);
        const QImage image = map.grab().toImage();
        // Repeats the map's placement: 100 steps across 103 pixels, one pixel of inset and a half
        // for rounding. Value 0.9 encodes to about 0.955 and lands on y 6; value 0.2 encodes to
        // about 0.485 and lands on y 53.
        const int x = int(0.5 * 100 + 1.5);
        const int y = int(100 * (1 - srgbEncode(float(c.colour.valueF()))) + 1.5);
        // The ring crosses its horizontal through the centre 4 px out.
        const QColor on = image.pixelColor(x + 4, y);
        // The margin admits a blended ring pixel but not a missing ring: the dark case's row has a
        // brightness near 124, which is 131 away from white.
        EXPECT_LT(std::abs(on.value() - c.ring.value()), 90) << c.colour.name().toStdString();
    }
}

TEST(SrgbTransfer, EncodesAndDecodesBothWays) {
    // The samples cover both pieces of the curve and 0.0031308, where its linear part meets the
    // power part.
    for (float x : {0.0f, 0.002f, 0.0031308f, 0.04f, 0.214f, 0.5f, 1.0f})
        EXPECT_NEAR(srgbDecode(srgbEncode(x)), x, 1e-5f) << x;
    // A round trip would also pass if both functions returned their input, so one known value pins
    // the curve itself.
    EXPECT_NEAR(srgbDecode(0.5f), 0.214041f, 1e-5f);
}

}  // namespace
}  // namespace kestrix
