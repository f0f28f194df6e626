/*
 * Starts one QApplication on the xcb platform before the tests run, and gives them helpers to put
 * a widget on the screen and judge its pixels. A test shows its panel, lets it settle after each
 * change, grabs it and then compares single pixels or whole regions. Settling matters because
 * painting and the X server work asynchronously, so a grab made too early holds the old look. Both
 * comparisons measure a pixel by its largest channel difference and report where it failed.
 * Environment variables can keep the grabs or rewrite the reference pictures.
 */
#include "src/ui/widgets/widget_test_harness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "src/ui/widgets/app_palette.h"

// Stands outside every namespace because Q_INIT_RESOURCE declares the function it calls; inside
// one, the name would not match and the link would fail.
static void registerWindowResources() { Q_INIT_RESOURCE(window_resources); }

namespace kestrix::uitest {
namespace {

// One application on the xcb platform with the look the program gives itself at start-up.
class XcbLookEnvironment : public ::testing::Environment {
public:
    // The order matters: the platform is read when the QApplication is constructed, and the style
    // sheet can be opened only once the resources are registered. A fatal failure here keeps
    // googletest from running the tests. The combo animation is switched off so that a list
    // appears at once at its full size.
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "xcb");
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        registerWindowResources();
        QApplication::setPalette(appPalette());
        QFile style(QStringLiteral(":/res/tamiro_style.qss"));
        ASSERT_TRUE(style.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    }
    // Ends the application while main() is still running, not during static destruction.
    void TearDown() override { m_app.reset(); }

private:
    // QApplication keeps using argc and argv for its whole life, so they are members declared
    // ahead of it and outlive it.
    char m_name[24] = "tamiro_controls_xvfb";
    char* m_argv[2] = {m_name, nullptr};
    int m_argc = 1;
    std::unique_ptr<QApplication> m_app;
};

// Registered during static initialisation, before the tests start. googletest takes ownership of
// the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new XcbLookEnvironment);

// The largest of the three channel differences, alpha ignored: e74549 against 272727 differs by
// 192, 30 and 34, so the result is 192.
int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace

// Several rounds, at least 100 ms together, because handling one event can post the next, as when
// a new layout asks for a repaint.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

bool showInWindow(QWidget* panel, const QSize& size) {
    // Without a frame the panel's own corner is the window's corner. Changing a window flag hides
    // a widget, so this comes before show().
    panel->setWindowFlag(Qt::FramelessWindowHint);
    panel->resize(size);
    panel->move(40, 40);
    panel->show();
    if (!QTest::qWaitForWindowExposed(panel)) return false;
    panel->activateWindow();
    // Best effort: only the exposure decides whether the panel can be used.
    (void)QTest::qWaitForWindowActive(panel, 2000);
    settle();
    return true;
}

QImage grabFromScreen(const QWidget* widget) {
    const QWidget* window = widget->window();
    // A widget has no window handle until its native window exists; the primary screen stands in
    // then.
    QScreen* screen = window->windowHandle() ? window->windowHandle()->screen() : QGuiApplication::primaryScreen();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    const QPixmap shot = screen->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height());
    // One fixed format without alpha, so that two grabs can also be compared with ==.
    QImage picture = shot.toImage().convertToFormat(QImage::Format_RGB32);
    // KESTRIX_UI_DUMP_DIR keeps every grab, to look at when a check fails.
    const QString dump = qEnvironmentVariable("KESTRIX_UI_DUMP_DIR");
    if (!dump.isEmpty()) {
        // Counts through the whole run, so several grabs of one test get different names and none
        // overwrites another.
        static int serial = 0;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        picture.save(QStringLiteral("%1/%2_%3.png").arg(dump, test ? test->name() : "grab").arg(++serial));
    }
    return picture;
}

::testing::AssertionResult pixelNear(const QImage& picture, const QPoint& at, const QColor& expected, int tolerance) {
    if (!picture.rect().contains(at))
        return ::testing::AssertionFailure() << "(" << at.x() << "," << at.y() << ") lies outside the picture";
    const QRgb got = picture.pixel(at);
    if (channelDistance(got, expected.rgb()) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << at.x() << "," << at.y() << ") is " << QColor(got).name().toStdString()
                                         << ", expected " << expected.name().toStdString();
}

::testing::AssertionResult matchesReference(const QImage& picture, const QRect& region, const QString& name,
                                            int tolerance) {
    const QImage part = picture.copy(region).convertToFormat(QImage::Format_RGB32);
    const QString path = QStringLiteral(KESTRIX_UI_REFERENCE_DIR "/%1.png").arg(name);
    // Only the value 1 switches to writing. The check then succeeds without comparing anything, so
    // a run in this mode proves nothing about the look.
    if (qEnvironmentVariableIntValue("KESTRIX_UPDATE_UI_REFERENCES") == 1) {
        QDir().mkpath(QStringLiteral(KESTRIX_UI_REFERENCE_DIR));
        if (!part.save(path)) return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
        return ::testing::AssertionSuccess();
    }
    QImage reference(path);
    if (reference.isNull()) return ::testing::AssertionFailure() << "no reference picture " << path.toStdString();
    reference = reference.convertToFormat(QImage::Format_RGB32);
    // Must come before the loop, which reads both pictures at the same coordinates.
    if (reference.size() != part.size())
        return ::testing::AssertionFailure() << name.toStdString() << ": " << part.width() << "x" << part.height()
                                             << " against a reference of " << reference.width() << "x"
                                             << reference.height();
    int worst = 0;
    QPoint where;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            const int d = channelDistance(part.pixel(x, y), reference.pixel(x, y));
            // Strictly greater, so the position reported is the first one, row by row, that has
            // the largest difference.
            if (d > worst) {
                worst = d;
                where = QPoint(x, y);
            }
        }
    if (worst <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name.toStdString() << " differs by " << worst << " at (" << where.x()
                                         << "," << where.y() << ")";
}

}  // namespace kestrix::uitest
