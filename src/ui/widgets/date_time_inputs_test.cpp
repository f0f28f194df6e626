// Date, time and place inputs: carries between the fields, driven through their boxes.
#include "src/ui/widgets/date_time_inputs.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPointF>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "sdkutils/base/civil_date.h"
#include "src/ui/widgets/geo_location.h"

namespace kestrix {
namespace {

// Blocks only the widget's own dateChanged: the boxes still signal, so the month lengths are
// applied on the way. The order matters. For 29.2.2024 the year must be in place when the month
// becomes 2, so that the day's maximum is 29 by the time the day is written; a day written first
// could be clamped by the month that follows.
void setDate(TamiroDateWidget& w, int day, int month, int year) {
    const QSignalBlocker b(&w);
    w.yearBox->setValue(year);
    w.monthBox->setValue(month);
    w.dayBox->setValue(day);
}

// Argument 0 of emission i. QVariant::value gives a default-made Date if the types do not match,
// so a wrong type shows up as a wrong date.
nebx::Date spyDate(const QSignalSpy& spy, int i) { return spy.at(i).at(0).value<nebx::Date>(); }

// In the first row the day wraps from 31 to 1 and carries into the month, which wraps from 12 to 1
// and carries into the year. The year box does not wrap, so at 1800 and 2400 the carry leaves the
// year as it is while day and month still go round.
TEST(DateWidget, StepsCarryLikeAClock) {
    struct Case {
        nebx::Date start;
        int steps;
        nebx::Date expected;
    } cases[] = {
        {{31, 12, 2023}, 1, {1, 1, 2024}},
        {{1, 1, 1800}, -1, {31, 12, 1800}},
        {{31, 12, 2400}, 1, {1, 1, 2400}},
        {{28, 2, 2023}, 1, {1, 3, 2023}},
        {{28, 2, 2024}, 1, {29, 2, 2024}},
        // The month's own length comes first, so a leap February also clamps to 28.
        {{1, 3, 2024}, -1, {28, 2, 2024}},
    };
    for (const Case& c : cases) {
        TamiroDateWidget w;
        setDate(w, c.start.day, c.start.month, c.start.year);
        QSignalSpy spy(&w, &TamiroDateWidget::dateChanged);
        w.dayBox->stepBy(c.steps);
        EXPECT_EQ(w.date(), c.expected) << c.start.day << "." << c.start.month << "." << c.start.year;
        // Up to three boxes change in one step, but the nested handlers run while m_busy is
        // raised. Only the handler of the box that was stepped emits, after the whole cascade, so
        // the one signal carries the final date.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spyDate(spy, 0), c.expected);
    }
}

TEST(DateWidget, FebruaryClampsTheDayAlsoInALeapYear) {
    for (int year : {2023, 2024}) {
        TamiroDateWidget w;
        setDate(w, 30, 1, year);
        // The common length of 28 is applied first and clamps the 30 to 28. In 2024 the February
        // rule then raises the maximum to 29, which does not move the day back up.
        w.monthBox->stepBy(1);
        EXPECT_EQ(w.date(), (nebx::Date{28, 2, year}));
        EXPECT_EQ(w.dayBox->maximum(), year == 2024 ? 29 : 28);
    }
    // A century year is a leap year only when 400 divides it: 2000 is one, 1900 and 2100 are not.
    EXPECT_TRUE(TsUtils::isLeapYear(2000));
    EXPECT_FALSE(TsUtils::isLeapYear(1900));
    EXPECT_FALSE(TsUtils::isLeapYear(2100));
    EXPECT_TRUE(TsUtils::isLeapYear(2024));
}

// Every month of every year the fields offer ends where the calendar the sun counts in ends it:
// 29 February 2000 and 2024 are there, 29 February 1900 and 31 April are not.
TEST(DateWidget, TheDaysOfEachMonthAreTheCalendars) {
    // One widget goes through all 601 years, so each maximum must also be right when coming from
    // the month before, not just in a fresh widget. Day 1 fits every month and is never clamped.
    TamiroDateWidget w;
    for (int year = w.yearBox->minimum(); year <= w.yearBox->maximum(); ++year)
        for (int month = 1; month <= 12; ++month) {
            setDate(w, 1, month, year);
            ASSERT_EQ(w.dayBox->maximum(), TsUtils::daysInMonth(year, month)) << month << "." << year;
        }
    EXPECT_EQ(w.yearBox->minimum(), 1800);
    EXPECT_EQ(w.yearBox->maximum(), 2400);
    const struct {
        int year, month, lastDay;
    } cases[] = {{1900, 2, 28}, {2000, 2, 29}, {2024, 2, 29}, {2023, 2, 28}, {2024, 4, 30}, {2024, 10, 31}};
    for (const auto& c : cases) {
        setDate(w, 1, c.month, c.year);
        EXPECT_EQ(w.dayBox->maximum(), c.lastDay) << c.month << "." << c.year;
    }
}

TEST(DateWidget, ADayClampedByAShorterMonthDoesNotCarry) {
    TamiroDateWidget w;
    setDate(w, 1, 4, 2023);
    w.dayBox->stepBy(-1);  // the day wraps within April's 30, then the month borrows
    ASSERT_EQ(w.date(), (nebx::Date{30, 3, 2023}));
    w.monthBox->stepBy(-1);  // February clamps the day to 28: no further borrow
    EXPECT_EQ(w.date(), (nebx::Date{28, 2, 2023}));
    // A direct write after a wrapping step carries nothing either.
    w.dayBox->setValue(15);
    EXPECT_EQ(w.date(), (nebx::Date{15, 2, 2023}));
}

TEST(TimeWidget, SecondsCarryThroughToTheHours) {
    TamiroTimeWidget w;
    {
        // The blocker must end with this block, or the widget's timeChanged would stay silent for
        // the spy below. The boxes are not blocked.
        const QSignalBlocker b(&w);
        w.hoursBox->setValue(23);
        w.minutesBox->setValue(59);
        w.secondsBox->setValue(59);
    }
    QSignalSpy spy(&w, &TamiroTimeWidget::timeChanged);
    // The seconds wrap from 59 to 0 and carry 1 into the minutes, which do the same to the hours,
    // and 23 becomes 0. Nothing lies above the hours, so their handler just clears the bits.
    w.secondsBox->stepBy(1);
    EXPECT_EQ(w.time(), (nebx::Time{0, 0, 0}));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<nebx::Time>(), (nebx::Time{0, 0, 0}));
    // The way back borrows: each target at 0 goes to its last value, 59 for the minutes and 23 for
    // the hours.
    w.secondsBox->stepBy(-1);
    EXPECT_EQ(w.time(), (nebx::Time{23, 59, 59}));
}

TEST(TimeWidget, DraggingTheMinutesPastTheTopCarriesIntoTheHours) {
    TamiroTimeWidget w;
    w.resize(200, 22);
    w.move(300, 300);
    w.show();
    w.hoursBox->setValue(10);
    w.minutesBox->setValue(58);
    TamiroIntSpinBox* box = w.minutesBox;
    // sendEvent delivers the event before it returns, so the event can live on the stack and the
    // time can be read right after the last call. A move has no button of its own, only the held
    // ones, as in Qt's real move events.
    const auto send = [box](QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(type, p, box->mapToGlobal(p), b, held, Qt::NoModifier);
        QApplication::sendEvent(box, &e);
    };
    send(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {5, -1}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, {5, -4}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {5, -4}, Qt::LeftButton, Qt::NoButton);
    // Three minutes on from 10:58: the minutes wrap past 59 to 1 and the hours take one carry.
    EXPECT_EQ(w.time(), (nebx::Time{11, 1, 0}));
}

// Stands in for the map dialog: a pop-up with the coordinates property.
class FakeMapDialog : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QPointF coordinates READ coordinates WRITE setCoordinates NOTIFY coordinatesChanged)
public:
    using QWidget::QWidget;
    QPointF coordinates() const { return m_coordinates; }
    // Stores the value and emits nothing, so a count of coordinatesChanged shows that openMap
    // itself invoked the notify signal.
    void setCoordinates(QPointF c) { m_coordinates = c; }
    QPointF m_coordinates;

Q_SIGNALS:
    void coordinatesChanged();
};

TEST(GeoLocationWidget, EachCommitEmitsBothCoordinates) {
    TamiroGeoLocationWidget w;
    EXPECT_EQ(w.latitudeBox->decimals(), 3);
    EXPECT_EQ(w.latitudeBox->minimum(), -90);
    EXPECT_EQ(w.longitudeBox->maximum(), 180);
    w.latitudeBox->setValue(12.5);
    // Made after the latitude was set, so the spy counts the longitude's change alone; the signal
    // still has to carry both values.
    QSignalSpy spy(&w, &TamiroGeoLocationWidget::geoCoordinatesChanged);
    w.longitudeBox->setValue(-7.25);
    ASSERT_EQ(spy.count(), 1);
    const auto g = spy.at(0).at(0).value<nebx::GeoCoordinates>();
    EXPECT_FLOAT_EQ(g.latitude, 12.5f);
    EXPECT_FLOAT_EQ(g.longitude, -7.25f);
}

TEST(GeoLocationWidget, MapButtonFollowsTheExperimentalSwitch) {
    struct Case {
        const char* value;
        bool shown;
    } cases[] = {{nullptr, false}, {"0", false}, {"abc", false}, {"1", true}, {"0x2", true}};
    // A null value stands for the unset variable. "abc" gives no number and stays off, while "0x2"
    // reads as hexadecimal 2 and is on.
    for (const Case& c : cases) {
        if (c.value)
            qputenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES", c.value);
        else
            qunsetenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES");
        // The constructor reads the variable once, so each case needs a new widget made after the
        // change.
        TamiroGeoLocationWidget w;
        // The widget is never shown, so isVisible() would be false in every case; isHidden() tells
        // whether the button itself was hidden.
        EXPECT_EQ(!w.mapButton->isHidden(), c.shown) << (c.value ? c.value : "unset");
        EXPECT_EQ(w.mapButton->size(), QSize(20, 20));
    }
    qunsetenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES");
}

TEST(GeoLocationWidget, MapButtonHandsThePlaceToTheDialog) {
    TamiroGeoLocationWidget w;
    w.mapButton->click();  // no factory: nothing opens
    EXPECT_EQ(w.mapDialog(), nullptr);
    int made = 0;
    int notified = 0;
    setMapDialogFactory([&](QWidget* parent) -> QWidget* {
        ++made;
        auto* dialog = new FakeMapDialog(parent);
        // As a tool window the dialog keeps its parent but is a window of its own, so openMap also
        // asks for its dark title bar.
        dialog->setWindowFlags(Qt::Tool);
        QObject::connect(dialog, &FakeMapDialog::coordinatesChanged, [&notified] { ++notified; });
        return dialog;
    });
    w.latitudeBox->setValue(46.5);
    w.longitudeBox->setValue(7.25);
    w.mapButton->click();
    auto* dialog = qobject_cast<FakeMapDialog*>(w.mapDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parent(), &w);
    EXPECT_EQ(dialog->m_coordinates, QPointF(46.5, 7.25));
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(dialog->isVisible());
    // Only the latitude changes, so the second click must write both current values into the
    // dialog that is already there.
    w.latitudeBox->setValue(-10);
    w.mapButton->click();
    EXPECT_EQ(made, 1);  // the dialog is kept
    EXPECT_EQ(dialog->m_coordinates, QPointF(-10, 7.25));
    EXPECT_EQ(notified, 2);
    // The factory is kept in a static that outlives this test, while its lambda refers to the
    // local counters, so it is emptied before they go.
    setMapDialogFactory(nullptr);
}

}  // namespace
}  // namespace kestrix

#include "date_time_inputs_test.moc"
