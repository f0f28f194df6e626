// Text on the accent colour under the application style sheet, grabbed from the screen: the
// buttons that ask for the main choice, a switch's chosen side and a hovered interface button
// read at a contrast of 4.5:1 at least, the least a user with weak sight is given elsewhere.
#include <QCursor>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <map>

#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

// The contrast of the picture's text to its fill: the fill is its most frequent colour, and the
// glyphs' cores, anti-aliased around them, reach the text's own colour.
double textContrast(const QImage& picture) {
    std::map<QRgb, int> seen;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) ++seen[picture.pixel(x, y)];
    QRgb fill = 0;
    int most = 0;
    for (const auto& [rgb, count] : seen)
        if (count > most) std::tie(fill, most) = std::pair(rgb, count);
    double best = 1.0;
    for (const auto& entry : seen) best = std::max(best, contrastRatio(QColor(entry.first), QColor(fill)));
    return best;
}

QPushButton* accentButton(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    parent->layout()->addWidget(b);
    return b;
}

const struct {
    const char* name;
    bool hovered;
    std::function<QWidget*(QWidget*)> make;  // the control whose text is read
} kAccentTexts[] = {
    {"primary button", false, [](QWidget* w) { return accentButton(w, "primaryButton", "Start Render"); }},
    {"hovered primary button", true,
     [](QWidget* w) { return accentButton(w, "primaryButton", "Start Render"); }},
    {"hovered interface button", true,
     [](QWidget* w) { return accentButton(w, "interfaceButton", "Show All"); }},
    {"chosen side of a switch", false,
     [](QWidget* w) {
         auto* strip = new QWidget(w);
         strip->setObjectName(QStringLiteral("radioSwitch"));
         auto* row = new QHBoxLayout(strip);
         auto* chosen = new QRadioButton(QStringLiteral("Still image"), strip);
         row->addWidget(chosen);
         row->addWidget(new QRadioButton(QStringLiteral("Sequence"), strip));
         chosen->setChecked(true);
         w->layout()->addWidget(strip);
         return chosen;
     }},
};

TEST(ContrastLookOnX, TextOnTheAccentColourIsReadable) {
    for (const auto& kind : kAccentTexts) {
        SCOPED_TRACE(kind.name);
        QWidget window;
        new QHBoxLayout(&window);
        QWidget* control = kind.make(&window);
        ASSERT_TRUE(uitest::showInWindow(&window, QSize(320, 44)));
        const QPoint away = window.mapToGlobal(QPoint(0, 0)) + QPoint(600, 300);
        QCursor::setPos(kind.hovered ? control->mapToGlobal(control->rect().center()) : away);
        if (kind.hovered) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return control->underMouse(); }, 3000));
        }
        uitest::settle();
        // Within the rounded corners, where the fill and the text alone show.
        const QImage picture = uitest::grabFromScreen(control);
        ASSERT_FALSE(picture.isNull());
        EXPECT_GE(textContrast(picture.copy(picture.rect().adjusted(5, 4, -5, -4))), 4.5);
    }
}

}  // namespace
}  // namespace kestrix
