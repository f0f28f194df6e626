// The styled basic controls driven as a user drives them, on the offscreen platform.
#include "src/ui/widgets/styled_controls.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/tool_dialog.h"

namespace kestrix {
namespace {

// Sends one wheel step to the middle of the widget and returns whether the event is still accepted
// afterwards. An event starts out accepted, so false means the widget called ignore() on it, which
// is what lets a parent scroll area have it.
bool sendWheel(QWidget* w, Qt::KeyboardModifiers modifiers) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // An angle delta of -120 is one notch of a usual wheel, turned towards the user; in a combo
    // box that moves to the next item, from index 0 to 1.
    QWheelEvent event(at, w->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
    return event.isAccepted();
}

// Counts the pixels whose red, green and blue each lie within tolerance of c, limits included;
// alpha is not compared. The tolerance takes in antialiased glyph edges: for (255, 0, 255) and 60,
// red and blue must be at least 195 and green at most 60.
int countNear(const QImage& image, const QColor& c, int tolerance) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) <= tolerance && std::abs(p.green() - c.green()) <= tolerance &&
                std::abs(p.blue() - c.blue()) <= tolerance)
                ++n;
        }
    return n;
}

TEST(TamiroComboBox, WheelChangesTheSelectionOnlyWithControl) {
    TamiroComboBox box(nullptr);
    box.addItems({"Low", "Medium", "High"});
    box.setCurrentIndex(0);
    EXPECT_FALSE(sendWheel(&box, Qt::NoModifier));  // left to the scroll area around it
    EXPECT_EQ(box.currentIndex(), 0);
    // Another modifier does not unlock the wheel.
    EXPECT_FALSE(sendWheel(&box, Qt::ShiftModifier));
    EXPECT_EQ(box.currentIndex(), 0);
    sendWheel(&box, Qt::ControlModifier);
    EXPECT_EQ(box.currentIndex(), 1);
}

TEST(TamiroComboBox, NoCurrentItemShowsThePlaceholderOrNothing) {
    QPalette palette = appPalette();
    // Placeholder and text colours differ by 255 in every channel, so no pixel can count as near
    // both and the counts below tell which palette role painted the text.
    palette.setColor(QPalette::PlaceholderText, QColor(255, 0, 255));
    palette.setColor(QPalette::Text, QColor(0, 255, 0));
    TamiroComboBox box(nullptr);
    box.setPalette(palette);
    box.resize(160, 24);
    box.addItems({"Low", "High"});
    box.setCurrentIndex(-1);
    EXPECT_EQ(countNear(box.grab().toImage(), QColor(255, 0, 255), 60), 0);
    // Taken before a placeholder is set, as the reference for which pixels the placeholder text
    // may change.
    const QImage empty = box.grab().toImage();
    box.setPlaceholderText("<mixed>");
    box.setCurrentIndex(-1);
    const QImage mixed = box.grab().toImage();
    // A handful of pixels is enough: thin strokes are mostly blended with the background and fall
    // outside the tolerance.
    EXPECT_GT(countNear(mixed, QColor(255, 0, 255), 60), 5);
    // Right-aligned: the left half is untouched.
    EXPECT_EQ(mixed.copy(0, 0, 60, 24), empty.copy(0, 0, 60, 24));
    // With an item chosen, its text replaces the placeholder and is drawn in the Text colour.
    box.setCurrentIndex(1);
    const QImage chosen = box.grab().toImage();
    EXPECT_EQ(countNear(chosen, QColor(255, 0, 255), 60), 0);
    EXPECT_GT(countNear(chosen, QColor(0, 255, 0), 60), 5);
}

TEST(TamiroComboBox, AnItemIconSitsLeftOfTheRightAlignedText) {
    TamiroComboBox box(nullptr);
    box.resize(200, 26);
    // A solid, pure red icon can be located by exact colour: its leftmost and rightmost red pixels
    // are its edges.
    QPixmap red(16, 16);
    red.fill(QColor(255, 0, 0));
    box.addItem(QIcon(red), "Abc");
    box.setCurrentIndex(0);
    const QImage image = box.grab().toImage();
    // The option is filled by hand to ask the style for the same edit field that the box paints
    // into; the field depends on the frame and arrow that the style reserves.
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = false;
    option.currentText = "Abc";
    option.iconSize = box.iconSize();
    const QRect field =
        box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
    const int textWidth = box.fontMetrics().horizontalAdvance("Abc");
    // Starting values outside the image: if no red pixel is found they stay as they are, and the
    // checks below fail instead of passing by chance.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(255, 0, 0)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // The icon's left edge, in widget coordinates, is W - iw - tw - 3 (clipped to the field).
    EXPECT_EQ(left, std::max(field.left(), field.width() - 16 - textWidth - 3));
    // The last column of a 16 px icon is its left edge plus 15. With a field width of 180 and a
    // text width of 24, left is 180 - 16 - 24 - 3 = 137 and right is 180 - 24 - 4 = 152.
    EXPECT_EQ(right, field.width() - textWidth - 4);
}

// Without Q_OBJECT, metaObject() returns that of the nearest base that has it, so the combo box
// and the close button report the class names QComboBox and QPushButton. Adding the macro to
// either would change what className() and inherits() tell about them.
TEST(TamiroComboBox, HasNoMetaObjectOfItsOwn) {
    TamiroComboBox box(nullptr);
    TamiroCloseButton close;
    EXPECT_EQ(box.metaObject(), &QComboBox::staticMetaObject);
    EXPECT_EQ(close.metaObject(), &QPushButton::staticMetaObject);
    // The classes with signals or slots have a meta-object of their own, and it must sit directly
    // on the Qt base class.
    EXPECT_EQ(TamiroColorButton::staticMetaObject.superClass(), &QPushButton::staticMetaObject);
    EXPECT_EQ(TamiroDeleteToolButton::staticMetaObject.superClass(), &QToolButton::staticMetaObject);
    EXPECT_EQ(TamiroProgressBar::staticMetaObject.superClass(), &QProgressBar::staticMetaObject);
    EXPECT_EQ(TamiroAdvSettingButton::staticMetaObject.superClass(), &QPushButton::staticMetaObject);
    EXPECT_EQ(TamiroClickableLabel::staticMetaObject.superClass(), &QLabel::staticMetaObject);
}

TEST(FitComboBoxPopupWidth, WidestTextPlusTheScrollBarWhenItScrolls) {
    TamiroComboBox box(nullptr);
    box.addItems({"a", "a much longer entry", "b"});
    fitComboBoxPopupWidth(&box);
    // Measured in the popup view's font, which need not be the box's own.
    const int widest = QFontMetrics(box.view()->font()).horizontalAdvance("a much longer entry");
    EXPECT_EQ(box.view()->minimumWidth(), widest);
    // Three entries with room for two make the list scroll, so the scroll bar's width is added to
    // keep it from covering the widest text.
    box.setMaxVisibleItems(2);
    fitComboBoxPopupWidth(&box);
    EXPECT_EQ(box.view()->minimumWidth(), widest + box.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // Null is accepted and does nothing; returning without a crash is the check.
    fitComboBoxPopupWidth(nullptr);
}

TEST(TamiroColorButton, SetColorShowsTheSrgbSwatchRoundAndOnlyOnChange) {
    TamiroColorButton button(nullptr);
    EXPECT_EQ(button.size(), QSize(20, 20));
    EXPECT_EQ(button.color(), QColor(0, 0, 0, 123));
    QSignalSpy changed(&button, &TamiroColorButton::colorChanged);
    button.setColor(QColor(0, 0, 0, 123));  // the colour it starts with: the default look stays
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(button.styleSheet().isEmpty());
    const QColor grey = QColor::fromRgbF(0.5, 0.5, 0.5);
    button.setColor(grey);
    // Stops the test here on failure, since the next line reads the first recorded signal.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QColor>(), grey);  // the linear colour is stored and emitted
    EXPECT_EQ(button.color(), grey);
    // Linear 0.5 encodes to 1.055 * 0.5^(1/2.4) - 0.055, about 0.735, which is 188 or hex bc. A
    // radius of 10 is half the 20 px side and makes the square a circle.
    EXPECT_EQ(
        button.styleSheet(),
        QString(
            "QPushButton { background-color: #bcbcbc; border-radius: 10 }  QPushButton:!hover { border: 0; }"));
    const QString sheet = button.styleSheet();
    // Setting the same colour again neither emits nor touches the style sheet. This also ends a
    // loop in which a picker and its swatch set each other.
    button.setColor(grey);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(button.styleSheet(), sheet);
    button.setColor(QColor::fromRgbF(1, 0, 0, 0));  // transparent still shows an opaque swatch
    EXPECT_TRUE(button.styleSheet().contains("background-color: #ff0000;"));
}

// A stand-in for the dialogs' colour picker: a self-deleting pop-up that reports colours.
class TestPicker : public TamiroToolDialog {
    Q_OBJECT

public:
    TestPicker(const QColor& initial, QWidget* parent)
        : TamiroToolDialog(false, false, parent), initial(initial) {
        resize(120, 90);
    }
    // Kept so that the test can compare it with the swatch's colour at the time of the click.
    QColor initial;

Q_SIGNALS:
    void colorChanged(QColor color);
};

TEST(TamiroColorButton, AClickOpensAPickerThatTheSwatchFollows) {
    QWidget window;
    window.resize(300, 200);
    auto* button = new TamiroColorButton(&window);
    button->move(30, 40);
    window.show();
    button->setColor(QColor::fromRgbF(0.2f, 0.3f, 0.4f));
    button->click();  // without a picker factory nothing opens
    EXPECT_TRUE(button->findChildren<TamiroToolDialog*>().isEmpty());

    // Becomes null when the picker is destroyed, which is how the test sees that it deleted
    // itself.
    QPointer<TestPicker> picker;
    // The factory is shared by all swatches and outlives this test, while the lambda refers to the
    // local picker; it has to be taken out again before the function returns.
    setColorPickerFactory(
        [&](const QColor& initial, QWidget* parent, std::function<void(const QColor&)> follow) {
            picker = new TestPicker(initial, parent);
            // The swatch, passed as parent, is the connection's context object, so follow is no
            // longer called once the swatch is gone.
            QObject::connect(picker.data(), &TestPicker::colorChanged, parent, follow);
            return picker.data();
        });
    QSignalSpy changed(button, &TamiroColorButton::colorChanged);
    button->click();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->parentWidget(), button);
    EXPECT_EQ(picker->initial, QColor::fromRgbF(0.2f, 0.3f, 0.4f));
    EXPECT_TRUE(picker->isVisible());
    const QPoint anchor = button->mapToGlobal(QPoint(0, 0));
    // 25 is the swatch's 20 px width plus the 5 px gap; the tops are level.
    EXPECT_EQ(picker->pos(), anchor + QPoint(25, 0));  // beside it, towards the screen centre
    Q_EMIT picker->colorChanged(QColor::fromRgbF(1, 1, 1));
    Q_EMIT picker->colorChanged(QColor::fromRgbF(0, 0, 1));
    // Each differing colour picked is passed on at once, without waiting for the picker to be
    // accepted.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(button->color(), QColor::fromRgbF(0, 0, 1));
    picker->accept();  // it deletes itself once finished
    // deleteLater() only posts an event, and no event loop runs here to deliver it, so the pending
    // deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(picker);
    // Back to no factory, so that later clicks cannot reach the lambda and its dangling reference.
    setColorPickerFactory(nullptr);
}

TEST(LinearToSrgb, EncodesEachChannelAndIsOpaque) {
    // Values on both sides of the sRGB curve's switch at 0.0031308: below it the encoding is 12.92
    // times the value, so 0.002 gives 0.02584 * 255 = 6.6, rounded to 7; above it the power curve
    // applies, so 0.214041 gives about 0.5, or 128.
    struct Case {
        float linear;
        int srgb;
    } cases[] = {{0.0f, 0}, {0.002f, 7}, {0.0031308f, 10}, {0.214041f, 128}, {0.5f, 188}, {1.0f, 255}};
    for (const Case& c : cases) {
        const QColor out = linearToSrgb(QColor::fromRgbF(c.linear, c.linear, c.linear, 0.25));
        // One step of slack, as a result such as 127.5 may round either way.
        EXPECT_NEAR(out.red(), c.srgb, 1) << c.linear;
        EXPECT_EQ(out.red(), out.green());
        EXPECT_EQ(out.alpha(), 255);
    }
    EXPECT_EQ(linearToSrgb(QColor::fromRgbF(0.5, 0.5, 0.5)).name(), QString("#bcbcbc"));
}

TEST(PositionPopupBeside, TowardsTheScreenCentreInEachQuadrant) {
    QWidget popup;
    popup.resize(100, 50);
    // Shown first because windowHandle(), used on the next line, is null until the native window
    // exists.
    popup.show();
    const QRect a = popup.windowHandle()->screen()->availableGeometry();
    const QPoint centre(a.left() + a.width() / 2, a.top() + a.height() / 2);
    // With a 100 x 50 pop-up and a 20 x 20 anchor, an anchor left of the centre puts the pop-up at
    // x + 25, one right of it at x - 105. In the upper half the tops are level; in the lower half
    // the bottoms are, at y - 30. So an anchor at centre + (40, 40) gives centre + (-65, 10).
    struct Case {
        QPoint anchorAt;
        QPoint expected;
    } cases[] = {
        {a.topLeft() + QPoint(10, 10), a.topLeft() + QPoint(10 + 20 + 5, 10)},
        {centre + QPoint(40, -80), centre + QPoint(40 - 100 - 5, -80)},
        {centre + QPoint(-80, 40), centre + QPoint(-80 + 25, 40 + 20 - 50)},
        {centre + QPoint(40, 40), centre + QPoint(40 - 105, 40 + 20 - 50)},
        {centre, centre + QPoint(25, 0)},  // exactly at the centre: right, top-aligned
    };
    for (const Case& c : cases) {
        // Without a frame the widget's origin is the window's position, with no title bar to shift
        // it.
        QWidget anchor(nullptr, Qt::FramelessWindowHint);
        anchor.setGeometry(QRect(c.anchorAt, QSize(20, 20)));
        anchor.show();
        // The expected positions hold only if the platform put the anchor exactly where it was
        // asked to.
        ASSERT_EQ(anchor.mapToGlobal(QPoint(0, 0)), c.anchorAt);
        positionPopupBeside(&popup, &anchor);
        EXPECT_EQ(popup.pos(), c.expected) << c.anchorAt.x() << "," << c.anchorAt.y();
    }
}

TEST(TamiroDeleteToolButton, ASecondTriggerWithinTheIntervalDeletes) {
    TamiroDeleteToolButton button(nullptr);
    // Short enough to wait for below, in place of the default of 2000 ms.
    button.setConfirmationInterval(30);
    EXPECT_EQ(button.defaultAction()->text(), QString("Delete"));
    EXPECT_FALSE(button.defaultAction()->icon().isNull());
    QSignalSpy deleted(&button, &TamiroDeleteToolButton::deleteTriggered);
    // The property does not exist until the button is first armed, so a style sheet rule for it
    // cannot match before then.
    EXPECT_FALSE(button.property("confirmationPending").isValid());
    button.defaultAction()->trigger();
    EXPECT_TRUE(button.isPending());
    EXPECT_EQ(deleted.count(), 0);
    button.defaultAction()->trigger();  // confirmed before the interval ran out
    EXPECT_FALSE(button.isPending());
    EXPECT_EQ(deleted.count(), 1);

    button.defaultAction()->trigger();
    // Runs the event loop while waiting, without which the timer could not fire; it goes on as
    // soon as the button is disarmed, and 5 s is only the upper limit.
    QTRY_VERIFY_WITH_TIMEOUT(!button.isPending(), 5000);  // the interval ran out: normal again
    EXPECT_EQ(deleted.count(), 1);
    button.defaultAction()->trigger();  // a late second click only arms it again
    EXPECT_TRUE(button.isPending());
    EXPECT_EQ(deleted.count(), 1);
}

TEST(TamiroCloseButton, SmallNamedAndNeverDefault) {
    TamiroCloseButton button;
    EXPECT_EQ(button.objectName(), QString("closeButton"));
    EXPECT_EQ(button.size(), QSize(21, 21));
    // Equal minimum and maximum sizes keep a layout from stretching or squeezing the button.
    EXPECT_EQ(button.minimumSize(), QSize(21, 21));
    EXPECT_EQ(button.maximumSize(), QSize(21, 21));
    EXPECT_EQ(button.iconSize(), QSize(12, 12));
    EXPECT_TRUE(button.text().isEmpty());
    // A default or auto-default button in a dialog is pressed by Enter, which here would close the
    // pop-up while the user is typing.
    EXPECT_FALSE(button.isDefault());
    EXPECT_FALSE(button.autoDefault());
}

TEST(TamiroAdvSettingButton, CheckableSquareWithTheGroupInItsTooltip) {
    TamiroAdvSettingButton button("Bloom", nullptr);
    EXPECT_TRUE(button.isCheckable());
    EXPECT_EQ(button.size(), QSize(24, 24));
    EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // The markup makes the tool tip rich text, which would wrap by itself; white-space:pre keeps
    // it on one line.
    EXPECT_EQ(button.toolTip(),
              QString("<p style='white-space:pre'>Open advanced <b>Bloom</b> Settings</p>"));
}

TEST(TamiroProgressBar, DrawsARoundedOutlineInItsFrameColour) {
    TamiroProgressBar bar(QColor(255, 0, 0));
    bar.setRange(0, 100);
    bar.setValue(50);
    // The percentage text would otherwise be drawn across the middle, where a pixel is examined
    // below.
    bar.setTextVisible(false);
    bar.resize(200, 20);
    const QImage image = bar.grab().toImage();
    // The outline lies mostly outside; its rounded corners reach into the widget.
    for (const QPoint at : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 19), QPoint(199, 19)}) {
        const QColor corner = image.pixelColor(at);
        // Only a margin of red over green is asked for, as the outline's antialiased edge blends
        // with what lies under it.
        EXPECT_GT(corner.red(), corner.green() + 60) << at.x() << "," << at.y();
    }
    // The middle must not be red: the frame colour belongs to the outline and not to a fill over
    // the bar.
    const QColor middle = image.pixelColor(100, 10);
    EXPECT_FALSE(middle.red() > 150 && middle.green() < 100);
    TamiroProgressBar squeezed(QColor(255, 0, 0));
    squeezed.resize(0, 0);
    squeezed.grab();  // no division by a zero size
}

TEST(TamiroClickableLabel, ClicksOnPressOrOnReleaseAfterAPress) {
    TamiroClickableLabel label;
    QSignalSpy clicked(&label, &TamiroClickableLabel::clicked);
    QSignalSpy doubled(&label, &TamiroClickableLabel::doubleClicked);
    EXPECT_FALSE(label.clickOnRelease);
    EXPECT_FALSE(label.pressed);
    QTest::mousePress(&label, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);  // any button
    EXPECT_TRUE(label.pressed);
    QTest::mouseRelease(&label, Qt::RightButton);
    // With clickOnRelease off the press has already reported the click; the release only clears
    // pressed.
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(label.pressed);
    // The flag is read as each event arrives, so it can be changed on a label already in use.
    label.clickOnRelease = true;
    QTest::mouseRelease(&label, Qt::LeftButton);  // no press before it
    EXPECT_EQ(clicked.count(), 1);
    QTest::mousePress(&label, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseRelease(&label, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 2);
    QTest::mouseDClick(&label, Qt::LeftButton);
    EXPECT_EQ(doubled.count(), 1);
}

TEST(AddSpacerRow, TwoExpandingSpacersInTheNextRow) {
    QWidget page;
    auto* grid = new QGridLayout(&page);
    // A widget in row 3 gives the grid four rows, the empty ones above it included. The spacers
    // therefore go into row 4, and 5 is returned as the first free row.
    grid->addWidget(new QWidget, 3, 0);
    const int next = addSpacerRow(grid);
    EXPECT_EQ(next, 5);
    for (int column : {0, 1}) {
        QLayoutItem* item = grid->itemAtPosition(4, column);
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->spacerItem(), nullptr);
        EXPECT_EQ(item->sizeHint(), QSize(0, 0));
        EXPECT_EQ(item->spacerItem()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(item->spacerItem()->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    }
}

// An option row as the editors make it: label and editor ignore their size hints, the editor has
// a minimum width. The columns share the width evenly while the editor's minimum allows, and the
// label's column gives way below that; the editor never reaches past the page.
TEST(AddSpacerRow, ColumnsShareEvenlyButKeepTheirCellsMinimum) {
    const struct {
        int pageWidth, editorMinimum, labelWidth, editorWidth;
    } cases[] = {
        {306, 100, 150, 150},  // both halves above the minimum: even
        {240, 150, 84, 150},   // the even half below the minimum: the label gives way
        {206, 200, 0, 200},    // the label's column at nothing
    };
    // The 6 px gap comes off first. At 306 each column gets 300 / 2 = 150. At 240 the even share
    // is 117, below the editor's minimum of 150, so the label keeps 234 - 150 = 84. At 206 the
    // editor's 200 leaves nothing.
    for (const auto& c : cases) {
        QWidget page;
        auto* grid = new QGridLayout(&page);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(6);
        const int row = addSpacerRow(grid);
        auto* label = new QLabel(QStringLiteral("Sun position mode"));
        auto* editor = new TamiroComboBox(nullptr);
        editor->addItem(QStringLiteral("Manual"));
        // Ignoring the size hint takes the text's width out of the column's minimum; otherwise the
        // label would hold its column open and could not shrink to 0.
        setHorizontalPolicyIgnored(label);
        setHorizontalPolicyIgnored(editor);
        editor->setMinimumWidth(c.editorMinimum);
        grid->addWidget(label, row, 0);
        grid->addWidget(editor, row, 1);
        page.resize(c.pageWidth, 40);
        // The page is never shown, so the layout has to be carried out explicitly before widths
        // are read.
        grid->activate();
        EXPECT_EQ(label->width(), c.labelWidth) << c.pageWidth;
        EXPECT_EQ(editor->width(), c.editorWidth) << c.pageWidth;
        // QRect::right() is left + width - 1, the last pixel inside, hence the page's width less
        // one.
        EXPECT_LE(editor->geometry().right(), page.width() - 1) << c.pageWidth;
    }
}

TEST(AddSpacerRow, KeepsTheStretchesAGridHas) {
    QWidget page;
    auto* grid = new QGridLayout(&page);
    // One column with a stretch is enough for the grid to count as having its own; column 0 then
    // stays at 0 and is not evened out.
    grid->setColumnStretch(1, 3);
    addSpacerRow(grid);
    EXPECT_EQ(grid->columnStretch(0), 0);
    EXPECT_EQ(grid->columnStretch(1), 3);
}

// A long file name is shortened to the label's width, whole again when the label widens; a hidden
// label shows it whole.
TEST(TamiroClickableLabel, ElidableTextShortensToItsWidth) {
    const QString name = QStringLiteral("a_rather_long_light_profile_name.ies");
    TamiroClickableLabel label;
    label.setElidableText(name);
    EXPECT_EQ(label.text(), name);
    const int whole = label.fontMetrics().horizontalAdvance(name);
    label.resize(whole / 2, 20);
    label.show();
    // Shortening applies only to a visible label, so the checks wait until it is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << label.text().toStdString();
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), whole / 2);
    // The label keeps the whole text apart from the shown one, so widening can bring it back in
    // full.
    label.resize(whole + 10, 20);
    EXPECT_EQ(label.text(), name);
    label.setElidableText(QStringLiteral("b.ies"));
    EXPECT_EQ(label.text(), QStringLiteral("b.ies"));
}

TEST(SetHorizontalPolicyIgnored, KeepsTheVerticalPolicy) {
    QWidget w;
    w.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setHorizontalPolicyIgnored(&w);
    EXPECT_EQ(w.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(w.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // Null is allowed here too and is passed over.
    setHorizontalPolicyIgnored(nullptr);
}

}  // namespace
}  // namespace kestrix

#include "styled_controls_test.moc"
