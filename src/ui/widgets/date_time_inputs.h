// Date and time-of-day inputs: three wrapping integer drag spin boxes each, which carry into
// the next larger field like the digits of a clock.
#pragma once

#include <QMetaType>
#include <QWidget>

#include "src/properties/nebx_date_time.h"
#include "src/ui/widgets/spin_box.h"

Q_DECLARE_METATYPE(nebx::Date)
Q_DECLARE_METATYPE(nebx::Time)

namespace kestrix {

class TamiroDateWidget : public QWidget {
    Q_OBJECT
public:
    TamiroDateWidget();

    // The owner sets their values directly.
    TamiroIntSpinBox* dayBox;
    TamiroIntSpinBox* monthBox;
    TamiroIntSpinBox* yearBox;

    nebx::Date date() const;

Q_SIGNALS:
    void dateChanged(nebx::Date newDate);

private:
    void emitChanged();
    void applyFebruaryRule();
    // Moves the target by the source's latest overflow; the source's bits are used up.
    void carry(TamiroIntSpinBox* source, TamiroIntSpinBox* target);
    void setDayMaximum(int maximum);

    int m_busy = 0;
};

class TamiroTimeWidget : public QWidget {
    Q_OBJECT
public:
    TamiroTimeWidget();

    TamiroIntSpinBox* hoursBox;
    TamiroIntSpinBox* minutesBox;
    TamiroIntSpinBox* secondsBox;

    nebx::Time time() const;

Q_SIGNALS:
    void timeChanged(nebx::Time newTime);

private:
    void emitChanged();
    void carry(TamiroIntSpinBox* source, TamiroIntSpinBox* target, int last);

    int m_busy = 0;
};

}  // namespace kestrix
