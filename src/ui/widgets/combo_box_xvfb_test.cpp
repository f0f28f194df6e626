// The open list of a combo box under the application style sheet, grabbed from the screen: the
// entry under the mouse, the current one or another, is drawn in the accent colour on the
// selection background, and is as readable as every other entry.
#include <QAbstractItemView>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <functional>
#include <map>
#include <memory>

#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

const QColor kSelectionBackground("#364951");
// The accent blue lightened to read on the selection background at 4.5:1.
const QColor kSelectionText("#abd2e3");

int distance(const QColor& a, const QColor& b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// What the screen shows of a row of the open list, from its left edge to the list's right edge.
QImage grabRow(QComboBox& box, int row, const char* kind) {
    QAbstractItemView* view = box.view();
    const QRect rect = view->visualRect(box.model()->index(row, 0));
    const QPoint at = view->viewport()->mapToGlobal(rect.topLeft());
    QScreen* screen =
        QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at) : QGuiApplication::primaryScreen();
    QImage picture =
        screen->grabWindow(0, at.x(), at.y(), view->viewport()->width() - rect.left(), rect.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    if (const QString dir = qEnvironmentVariable("KESTRIX_UI_DUMP_DIR"); !dir.isEmpty()) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        picture.save(
            QStringLiteral("%1/%2_%3_row%4.png").arg(dir, test ? test->name() : "combo", kind).arg(row));
    }
    return picture;
}

// The row's background (its most frequent colour) and its text: the pixels far from the
// background, and the one of them farthest from it.
struct RowLook {
    QColor background;
    int textPixels = 0;
    QColor strongest;
    int contrast = 0;
    int textLeft = -1;  // the first column with text
};

RowLook lookOf(const QImage& row) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < row.width(); ++x) ++counts[row.pixel(x, y)];
    RowLook look;
    int most = 0;
    for (const auto& [rgb, n] : counts)
        if (n > most) {
            most = n;
            look.background = QColor(rgb);
        }
    for (const auto& [rgb, n] : counts) {
        const int d = distance(QColor(rgb), look.background);
        if (d >= 48) look.textPixels += n;
        if (d > look.contrast) {
            look.contrast = d;
            look.strongest = QColor(rgb);
        }
    }
    for (int x = 0; x < row.width() && look.textLeft < 0; ++x)
        for (int y = 0; y < row.height(); ++y)
            if (distance(QColor(row.pixel(x, y)), look.background) >= 48) {
                look.textLeft = x;
                break;
            }
    return look;
}

::testing::AssertionResult readableSelection(const QImage& row) {
    if (row.isNull()) return ::testing::AssertionFailure() << "nothing grabbed";
    const RowLook look = lookOf(row);
    if (distance(look.background, kSelectionBackground) > 8)
        return ::testing::AssertionFailure() << "background " << look.background.name().toStdString()
                                             << ", expected " << kSelectionBackground.name().toStdString();
    // Anti-aliased glyphs: their cores reach the text colour, and there are enough of them.
    if (look.textPixels < 15 || distance(look.strongest, kSelectionText) > 24)
        return ::testing::AssertionFailure()
               << look.textPixels << " text pixels, the strongest " << look.strongest.name().toStdString()
               << ", expected " << kSelectionText.name().toStdString();
    return ::testing::AssertionSuccess();
}

// A plain box (as the animation editor's Time display) and the library's box (as the render
// setup's Output file type), each in a window of its own.
const struct {
    const char* name;
    std::function<QComboBox*(QWidget*)> make;
} kBoxes[] = {
    {"plain", [](QWidget* parent) { return new QComboBox(parent); }},
    {"TamiroComboBox", [](QWidget* parent) { return new TamiroComboBox(parent); }},
};

TEST(ComboBoxListOnX, TheCurrentAndTheHoveredEntryAreReadableInTheAccentColours) {
    for (const auto& kind : kBoxes) {
        SCOPED_TRACE(kind.name);
        QWidget window;
        auto* line = new QHBoxLayout(&window);
        QComboBox* box = kind.make(&window);
        box->addItems({"Time", "Frames", "Combined"});
        box->setCurrentIndex(0);
        line->addWidget(box);
        ASSERT_TRUE(uitest::showInWindow(&window, QSize(220, 60)));
        box->showPopup();
        QAbstractItemView* view = box->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        // The real pointer onto an entry of the open list, which selects it.
        const auto hover = [&](int row) {
            const QRect rect = view->visualRect(box->model()->index(row, 0));
            QCursor::setPos(view->viewport()->mapToGlobal(rect.center()));
            return QTest::qWaitFor([&] { return view->currentIndex().row() == row; }, 3000);
        };
        ASSERT_TRUE(hover(0));
        uitest::settle();
        EXPECT_TRUE(readableSelection(grabRow(*box, 0, kind.name))) << "the current entry";
        ASSERT_TRUE(hover(2));
        uitest::settle();
        const QImage hovered = grabRow(*box, 2, kind.name);
        EXPECT_TRUE(readableSelection(hovered)) << "the hovered entry";
        // The current entry without the mouse: light text on the list's background, starting
        // where the selected entry's does (a selected row laid out apart would cut long texts).
        const RowLook current = lookOf(grabRow(*box, 0, kind.name));
        EXPECT_GE(current.textPixels, 15);
        EXPECT_GE(current.contrast, 150) << current.background.name().toStdString() << " against "
                                         << current.strongest.name().toStdString();
        EXPECT_NEAR(lookOf(hovered).textLeft, current.textLeft, 2);
        box->hidePopup();
    }
}

}  // namespace
}  // namespace kestrix
