#include "src/ui/widgets/date_time_inputs.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include "sdkutils/base/civil_date.h"

namespace kestrix {

namespace {

// Raised for the life of a carry, so that the nested steps of a cascade emit nothing.
class BusyScope {
public:
    explicit BusyScope(int& counter) : m_counter(counter) { ++m_counter; }
    ~BusyScope() { --m_counter; }

private:
    int& m_counter;
};

TamiroIntSpinBox* makeBox(QWidget* parent, int minimum, int maximum, bool wrapping, const QString& tip) {
    auto* box = new TamiroIntSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setWrapping(wrapping);
    box->setToolTip(tip);
    return box;
}

}  // namespace

TamiroDateWidget::TamiroDateWidget() : QWidget(nullptr) {
    dayBox = makeBox(this, 1, 31, true, tr("Day"));
    monthBox = makeBox(this, 1, 12, true, tr("Month"));
    yearBox = makeBox(this, 1800, 2400, false, tr("Year"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(dayBox, 0, 0);
    layout->addWidget(monthBox, 0, 1);
    layout->addWidget(yearBox, 0, 2, 1, 2);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    connect(dayBox, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        carry(dayBox, monthBox);
        emitChanged();
    });
    connect(monthBox, qOverload<int>(&QSpinBox::valueChanged), this, [this](int month) {
        // The common year's length first, then a leap February's extra day: a day clamped on
        // the way into February stays on the 28th.
        setDayMaximum(TsUtils::commonMonthLength(month));
        applyFebruaryRule();
        carry(monthBox, yearBox);
        emitChanged();
    });
    connect(yearBox, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        applyFebruaryRule();
        emitChanged();
    });
}

nebx::Date TamiroDateWidget::date() const { return {dayBox->value(), monthBox->value(), yearBox->value()}; }

void TamiroDateWidget::emitChanged() {
    if (m_busy == 0) Q_EMIT dateChanged(date());
}

void TamiroDateWidget::setDayMaximum(int maximum) {
    // A day clamped by a shorter month took no step: it must not carry into the month.
    dayBox->overflowBits = 0;
    // A wrapping box would wrap a value above the new maximum round to 1: clamp it instead.
    dayBox->setWrapping(false);
    dayBox->setMaximum(maximum);
    dayBox->setWrapping(true);
}

void TamiroDateWidget::applyFebruaryRule() {
    if (monthBox->value() == 2) setDayMaximum(TsUtils::daysInMonth(yearBox->value(), 2));
}

void TamiroDateWidget::carry(TamiroIntSpinBox* source, TamiroIntSpinBox* target) {
    const BusyScope busy(m_busy);
    const int bits = source->overflowBits;
    // The bits describe the step just handled; a later direct write must not carry again.
    source->overflowBits = 0;
    const int v = target->value();
    int n = v;
    bool borrowed = false;
    if (bits & 2) {
        n = v - 1;
        if (n < target->minimum()) n = target->wrapping() ? target->maximum() : v;
        borrowed = true;
    }
    int step = borrowed ? -1 : 0;
    if (bits & 1) {
        n = n + 1;
        step = borrowed ? 0 : 1;
        if (n > target->maximum()) {
            if (!target->wrapping()) return;
            n = target->minimum();
        }
    }
    if (n != v) {
        target->recordStepOverflow(step);
        target->setValue(n);
    }
}

TamiroTimeWidget::TamiroTimeWidget() : QWidget(nullptr) {
    hoursBox = makeBox(this, 0, 23, true, tr("Hours"));
    minutesBox = makeBox(this, 0, 59, true, tr("Minutes"));
    secondsBox = makeBox(this, 0, 59, true, tr("Seconds"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(hoursBox);
    layout->addWidget(minutesBox);
    layout->addWidget(secondsBox);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    connect(hoursBox, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        hoursBox->overflowBits = 0;
        emitChanged();
    });
    connect(minutesBox, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        carry(minutesBox, hoursBox, 23);
        emitChanged();
    });
    connect(secondsBox, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        carry(secondsBox, minutesBox, 59);
        emitChanged();
    });
}

nebx::Time TamiroTimeWidget::time() const {
    return {hoursBox->value(), minutesBox->value(), secondsBox->value()};
}

void TamiroTimeWidget::emitChanged() {
    if (m_busy == 0) Q_EMIT timeChanged(time());
}

void TamiroTimeWidget::carry(TamiroIntSpinBox* source, TamiroIntSpinBox* target, int last) {
    const BusyScope busy(m_busy);
    const int bits = source->overflowBits;
    source->overflowBits = 0;
    const int carried = bits & 1 ? 1 : 0;
    const int borrowed = bits & 2 ? 1 : 0;
    const int v = target->value();
    int n = v;
    if (borrowed) n = v == 0 ? last : v - 1;
    if (carried) n = n == last ? 0 : n + 1;
    if (n != v) {
        target->recordStepOverflow(carried - borrowed);
        target->setValue(n);
    }
}

}  // namespace kestrix
