// Tests: events handled until the layouts under a widget have settled, for checks that read
// where the widgets lie, instead of a fixed wait.
#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QTest>
#include <QVector>
#include <QWidget>

namespace kestrix::testing {

// The place and size of top and every widget shown under it the same over a few event rounds,
// and a short while at least (a few seconds at most).
inline void settleLayouts(QWidget* top) {
    const auto geometries = [top] {
        QVector<QRect> g{top->geometry()};
        for (const QWidget* w : top->findChildren<QWidget*>())
            g << (w->isVisible() ? w->geometry() : QRect());
        return g;
    };
    QElapsedTimer timer;
    timer.start();
    QVector<QRect> last = geometries();
    int same = 0;
    while ((same < 3 || timer.elapsed() < 20) && timer.elapsed() < 3000) {
        QTest::qWait(5);
        const QVector<QRect> now = geometries();
        same = now == last ? same + 1 : 0;
        last = now;
    }
}

}  // namespace kestrix::testing
