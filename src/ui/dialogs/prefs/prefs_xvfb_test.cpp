// The colour picker and the preferences window as real windows on an X server, grabbed from
// the screen: the saturation/value map's pixels, its marker's colour by the colour's value, and
// the selection swatch showing the display form of the stored colour.
#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <QTest>
#include <cmath>

#include "src/preferences/app_props.h"
#include "src/ui/dialogs/color/color_functions.h"
#include "src/ui/dialogs/color/color_picker.h"
#include "src/ui/dialogs/prefs/prefs_dialog.h"
#include "src/ui/widgets/color_widgets.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

bool showPicker(TamiroColorPicker& picker) {
    picker.move(60, 60);
    picker.show();
    if (!QTest::qWaitForWindowExposed(&picker)) return false;
    uitest::settle();
    return true;
}

TEST(ColorPickerOnX, TheMapShowsItsHueAcrossSaturationAndValue) {
    const QColor colour = QColor::fromHsvF(0.6, 0.7, 0.8);
    TamiroColorPicker picker(colour, nullptr);
    ASSERT_TRUE(showPicker(picker));
    const QImage map = uitest::grabFromScreen(picker.colourMap);
    ASSERT_EQ(map.size(), QSize(242, 242));
    const int w = 240, h = 240;  // inside the one-pixel frame
    const qreal hue = colour.hsvHueF();
    for (int i : {0, 17, 60, 119, 180, 239})
        for (int j : {0, 33, 90, 150, 239}) {
            const QColor expected = QColor::fromHsvF(hue, qreal(j) / (w - 1), 1.0 - qreal(i) / (h - 1));
            // The marker ring covers a few pixels; they are checked below.
            const int cx = int(colour.hsvSaturationF() * (w - 1) + 1.5),
                      cy = int((h - 1) * (1 - enc(0.8f)) + 1.5);
            if (std::abs(j + 1 - cx) <= 6 && std::abs(i + 1 - cy) <= 6) continue;
            EXPECT_TRUE(uitest::pixelNear(map, QPoint(j + 1, i + 1), expected, 3)) << i << "," << j;
        }
}

TEST(ColorPickerOnX, TheMarkerIsBlackOnBrightColoursAndWhiteOnDarkOnes) {
    struct Case {
        qreal value;
        QColor ring;
    };
    for (const Case& c : {Case{0.8, Qt::black}, Case{0.3, Qt::white}}) {
        const QColor colour = QColor::fromHsvF(0.1, 0.5, c.value);
        TamiroColorPicker picker(colour, nullptr);
        ASSERT_TRUE(showPicker(picker));
        const QImage map = uitest::grabFromScreen(picker.colourMap);
        const int cx = int(0.5 * 239 + 1.5);
        const int cy = int(239 * (1 - enc(float(c.value))) + 1.5);
        // The 2-pixel ring of radius 4: its left, right, top and bottom points.
        int near = 0;
        for (const QPoint at :
             {QPoint(cx - 4, cy), QPoint(cx + 4, cy), QPoint(cx, cy - 4), QPoint(cx, cy + 4)})
            if (uitest::pixelNear(map, at, c.ring, 70)) ++near;
        EXPECT_GE(near, 3) << "value " << c.value;
        // Inside the ring the map shows through.
        EXPECT_FALSE(uitest::pixelNear(map, QPoint(cx, cy), c.ring, 30)) << "value " << c.value;
    }
}

TEST(PrefsDialogOnX, TheSelectionSwatchShowsTheStoredColourForTheDisplay) {
    AppProps props;
    TamiroPrefsDialog dialog(nullptr, &props, nullptr);
    dialog.setDenoiserAvailability(false, true);
    dialog.bindProperties(nullptr);
    props.emitAllChanged();
    dialog.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    ASSERT_TRUE(uitest::showInWindow(&dialog, QSize(533, 409)));
    const QImage window = uitest::grabFromScreen(&dialog);
    EXPECT_TRUE(uitest::pixelNear(window, QPoint(3, window.height() - 3), QColor(0x1c, 0x1c, 0x1c), 6));
    auto* selection = dialog.findChild<TamiroColorButton*>("pushSelectionColor");
    auto* highlight = dialog.findChild<TamiroColorButton*>("pushHighlightColor");
    ASSERT_TRUE(selection && highlight);
    QImage swatch = uitest::grabFromScreen(selection);
    const QPoint centre(swatch.width() / 2, swatch.height() / 2);
    EXPECT_TRUE(uitest::pixelNear(swatch, centre, linearToSrgb(QColor(0, 255, 0)), 4)) << "green by default";
    EXPECT_TRUE(
        uitest::pixelNear(uitest::grabFromScreen(highlight), centre, linearToSrgb(QColor(0, 255, 255)), 4));

    const QColor linear = QColor::fromRgbF(0.2, 0.5, 0.05);
    props.setSelectionColor(linear);
    uitest::settle();
    swatch = uitest::grabFromScreen(selection);
    const QColor shown = linearToSrgb(linear);
    EXPECT_NEAR(shown.redF(), enc(0.2f), 0.01);
    EXPECT_TRUE(uitest::pixelNear(swatch, centre, shown, 4));

    // The swatch opens the picker beside it; what the picker edits is the stored colour.
    installColorPicker();
    selection->click();
    auto* picker = selection->findChild<TamiroColorPicker*>();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    uitest::settle();
    uitest::grabFromScreen(picker);
    picker->blueSlider->setValue(0.9);
    uitest::settle();
    EXPECT_NEAR(props.selectionColor().blueF(), 0.9, 1e-3);
    EXPECT_TRUE(uitest::pixelNear(uitest::grabFromScreen(selection), centre,
                                  linearToSrgb(props.selectionColor()), 4));
    delete picker;
    setColorPickerFactory(nullptr);

    // The render page with the denoiser group.
    dialog.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(2);
    uitest::settle();
    uitest::grabFromScreen(&dialog);
}

}  // namespace
}  // namespace kestrix
