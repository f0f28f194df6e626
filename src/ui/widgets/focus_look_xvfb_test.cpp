// Where the keyboard focus is, under the application style sheet, grabbed from the screen: a
// control that Tab reaches looks different while it holds the focus, so that a user who works by
// the keyboard sees where the next key goes.
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

bool tabInto(QWidget* w) {
    w->window()->activateWindow();
    w->setFocus(Qt::TabFocusReason);
    const bool focused = QTest::qWaitFor([&] { return QApplication::focusWidget() == w; }, 3000);
    uitest::settle();
    return focused;
}

// Pixels of a and b (of one size) whose colours lie clearly apart.
int pixelsApart(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                           std::abs(qBlue(p) - qBlue(q))}) >= 40;
        }
    return n;
}

// The render setup's kinds of focusable value controls: the denoiser's plain box, the library's
// box (its output file type) and the output path's field.
const struct {
    const char* name;
    std::function<QWidget*(QWidget*)> make;
} kControls[] = {
    {"plain combo box",
     [](QWidget* parent) {
         auto* box = new QComboBox(parent);
         box->addItems({"Intel Open Image Denoise (CPU)", "Kestrix interactive denoiser"});
         return box;
     }},
    {"TamiroComboBox",
     [](QWidget* parent) {
         auto* box = new TamiroComboBox(parent);
         box->addItems({"PNG image (8 bit)", "OpenEXR image (16 bit)"});
         return box;
     }},
    {"field",
     [](QWidget* parent) {
         auto* field = new QLineEdit(QStringLiteral("/home/me/scenes/render.png"), parent);
         field->setObjectName(QStringLiteral("field"));
         return field;
     }},
};

TEST(FocusLookOnX, AControlShowsThatItHoldsTheFocus) {
    // A steady caret: the field's caret alone is not the sign looked for.
    QApplication::setCursorFlashTime(0);
    for (const auto& kind : kControls) {
        SCOPED_TRACE(kind.name);
        QWidget window;
        auto* line = new QHBoxLayout(&window);
        QWidget* control = kind.make(&window);
        auto* other = new QPushButton(QStringLiteral("Other"), &window);
        line->addWidget(control, 1);
        line->addWidget(other);
        ASSERT_TRUE(uitest::showInWindow(&window, QSize(420, 48)));
        // Away from both: hovering looks like focus on some controls.
        QCursor::setPos(window.mapToGlobal(QPoint(0, 0)) + QPoint(600, 300));
        ASSERT_TRUE(tabInto(other));
        const QImage without = uitest::grabFromScreen(control);
        ASSERT_TRUE(tabInto(control));
        const QImage with = uitest::grabFromScreen(control);
        ASSERT_FALSE(with.isNull());
        // A caret is a line of some 16 pixels; the focus recolours a text or a frame.
        EXPECT_GE(pixelsApart(without, with), 120);
    }
}

}  // namespace
}  // namespace kestrix
