// Text in the accent colours under the application style sheet, grabbed from the screen: the
// buttons that ask for the main choice or warn of a loss, a switch's chosen side, a hovered
// interface button, a focused field, the open list's chosen entry and the status bar's bad figure
// read at a contrast of 4.5:1 at least, the least a user with weak sight is given elsewhere.
#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <map>

#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

// The contrast of the picture's text to its fill: the fill of each column is its most frequent
// colour (a field's fill is a gradient across), and the glyphs' cores, anti-aliased around
// them, reach the text's own colour.
double textContrast(const QImage& picture) {
    double best = 1.0;
    for (int x = 0; x < picture.width(); ++x) {
        std::map<QRgb, int> seen;
        for (int y = 0; y < picture.height(); ++y) ++seen[picture.pixel(x, y)];
        QRgb fill = 0;
        int most = 0;
        for (const auto& [rgb, count] : seen)
            if (count > most) std::tie(fill, most) = std::pair(rgb, count);
        for (const auto& entry : seen)
            best = std::max(best, contrastRatio(QColor(entry.first), QColor(fill)));
    }
    return best;
}

QPushButton* accentButton(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    parent->layout()->addWidget(b);
    return b;
}

// The open list of a combo box, its chosen entry as it shows with the pointer elsewhere.
QWidget* openList(QWidget* w) {
    auto* box = new TamiroComboBox(w);
    box->addItems({QStringLiteral("Focal length"), QStringLiteral("Field of view")});
    w->layout()->addWidget(box);
    return box;
}

enum Look { kPlain, kHovered, kFocused, kOpened };

const struct {
    const char* name;
    Look look;
    std::function<QWidget*(QWidget*)> make;  // the control whose text is read
} kAccentTexts[] = {
    {"primary button", kPlain, [](QWidget* w) { return accentButton(w, "primaryButton", "Start Render"); }},
    {"hovered primary button", kHovered,
     [](QWidget* w) { return accentButton(w, "primaryButton", "Start Render"); }},
    {"red button", kPlain, [](QWidget* w) { return accentButton(w, "primaryRedButton", "Abort"); }},
    {"hovered interface button", kHovered,
     [](QWidget* w) { return accentButton(w, "interfaceButton", "Show All"); }},
    {"focused field", kFocused,
     [](QWidget* w) {
         auto* field = new TamiroDoubleSpinBox(w);
         field->setRange(0, 1000);
         field->setValue(35.125);
         field->setReadOnly(true);  // no caret among the glyphs
         w->layout()->addWidget(field);
         return field;
     }},
    {"open list's chosen entry", kOpened, openList},
    {"bad figure on the status bar", kPlain,
     [](QWidget* w) {
         auto* figure = new QLabel(QStringLiteral("  9.99"), w);
         figure->setStyleSheet(QStringLiteral("QLabel {color: %1;}").arg(figureColor(0).name()));
         w->layout()->addWidget(figure);
         return figure;
     }},
    {"chosen side of a switch", kPlain,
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
        QCursor::setPos(kind.look == kHovered ? control->mapToGlobal(control->rect().center()) : away);
        if (kind.look == kHovered) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return control->underMouse(); }, 3000));
        }
        if (kind.look == kFocused) {
            // As a click leaves it: Tab would select the text, shown dark on the accent blue.
            window.activateWindow();
            control->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == control; }, 3000));
        }
        const QWidget* shown = control;
        QRect region;
        if (kind.look == kFocused) region = control->findChild<QLineEdit*>()->geometry();  // not the arrows
        if (kind.look == kOpened) {
            auto* box = static_cast<QComboBox*>(control);
            box->showPopup();
            QAbstractItemView* list = box->view();
            ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 3000));
            shown = list->viewport();
            region = list->visualRect(box->model()->index(box->currentIndex(), 0));
        }
        uitest::settle();
        QImage picture = uitest::grabFromScreen(shown);
        ASSERT_FALSE(picture.isNull());
        if (region.isValid()) picture = picture.copy(region);
        // Within the rounded corners, where the fill and the text alone show.
        EXPECT_GE(textContrast(picture.copy(picture.rect().adjusted(5, 4, -5, -4))), 4.5);
        if (kind.look == kOpened) static_cast<QComboBox*>(control)->hidePopup();
    }
}

}  // namespace
}  // namespace kestrix
