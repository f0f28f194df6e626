// The resource tree the widgets draw from: the application style sheet and every icon they name
// load, and the style sheet parses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QToolButton>

// The resources live in a static library: registered once for this whole test program.
static bool registerResources() {
    // The macro declares the function it calls, so it has to be used outside any namespace.
    Q_INIT_RESOURCE(window_resources);
    return true;
}
// Its initialiser runs the registration before main(), so the resources are there when the tests
// start; the value itself is never read.
[[maybe_unused]] static const bool kResourcesRegistered = registerResources();

namespace kestrix {
namespace {

// Every icon the widget library and the panels built on it name.
const char* const kIcons[] = {
    "add_pause_icon", "add_transition_icon", "anim_add_element_hover_icon", "anim_add_element_icon", "area_icon",
    "attenuation_icon", "barn_door_icon", "basic_settings_icon", "camera_settings", "close", "create_camera",
    "create_icon", "decay_regions_icon", "down_arrow_blue", "down_arrow_blue_disabled", "down_arrow_light",
    "down_arrow_light_hover", "down_arrow_light_pressed", "duration_icon", "fill", "group_create_icon",
    "interpolate_easein_icon", "interpolate_easeinout_icon", "interpolate_easeout_icon", "interpolate_linear_icon",
    "lights", "lock", "map_icon", "materials_settings", "message_warning_icon", "move", "objects", "pause",
    "pick_icon", "play", "play_end_icon", "play_start_icon", "post_processing_settings", "quality_high_icon",
    "quality_low_icon", "quality_medium_icon", "quality_ultra_icon", "render_settings", "right_arrow_blue",
    "rotate", "scale", "shadows_icon", "surface_icon", "track_camera_disabled_icon", "track_camera_icon",
    "track_scene_disabled_icon", "track_scene_icon", "track_sun_disabled_icon", "track_sun_icon", "trash_icon",
    "up_arrow_light", "up_arrow_light_hover", "up_arrow_light_pressed", "volume_icon",
};

TEST(WidgetResources, EveryIconLoadsAndDrawsSomething) {
    // Changing the list means changing this number too, so an icon cannot drop out of the check
    // unnoticed.
    EXPECT_EQ(std::size(kIcons), 59u);
    for (const char* name : kIcons) {
        const QString path = QStringLiteral(":/res/icons/%1.svg").arg(name);
        // The checks go from file to icon to picture, so a failure names the first stage that
        // broke. They are fatal: the icons after a bad one are not looked at.
        ASSERT_TRUE(QFile::exists(path)) << name;
        const QIcon icon(path);
        ASSERT_FALSE(icon.isNull()) << name;
        const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << name;
        int drawn = 0;
        // Counts the pixels that are more than half opaque, each comparison adding 0 or 1. At a
        // pixel ratio of 1 the picture has 576 pixels, of which at least 11 must count.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(drawn, 10) << name;  // a legible shape, not an empty picture
    }
}

// A Qt message handler is a plain function that cannot carry state, so the handler and the test
// share these two globals.
QtMessageHandler previousHandler = nullptr;
QStringList* captured = nullptr;

// Collects a message while a list is set, and passes each one on, so the normal output stays
// complete.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (captured) captured->append(text);
    previousHandler(type, context, text);
}

TEST(WidgetResources, TheStyleSheetParsesAndStylesTheControls) {
    QFile file(":/res/tamiro_style.qss");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(file.readAll());
    // A style rule that matches nothing is ignored silently, so a lost selector would give no
    // parse warning; its text is looked for instead.
    for (const char* hook : {"QComboBox", "#rolloutButton", "#rolloutGroup", "QGroupBox", "QWidget#sideTab",
                             "QTabBar#sideTab", "#closeButton", "confirmationPending", "#primaryButton",
                             "#primaryRedButton", "#secondaryButton", "down_arrow_blue.svg"})
        EXPECT_TRUE(sheet.contains(hook)) << hook;
    QStringList messages;
    captured = &messages;
    previousHandler = qInstallMessageHandler(capture);
    qApp->setStyleSheet(sheet);
    QToolButton pending;
    // Set before polishing, because property selectors are evaluated when the style is applied to
    // the widget.
    pending.setProperty("confirmationPending", true);
    // Applies the style sheet without showing the widget, so that problems in its rules are
    // reported while the messages are captured.
    pending.ensurePolished();
    QComboBox box;
    box.ensurePolished();
    // Taken off while still capturing, so warnings from the reset count too, and later tests do
    // not inherit the sheet.
    qApp->setStyleSheet(QString());
    // Restored before the test ends, because the captured list is a local variable and the handler
    // must not write to it afterwards.
    qInstallMessageHandler(previousHandler);
    captured = nullptr;
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

}  // namespace
}  // namespace kestrix
