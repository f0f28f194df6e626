// What a screen reader names a panel's input controls by: the text beside each in its layout
// (the nearest label or check box to its left, or above it when nothing stands to its left), not
// the box around it. Shared by the tests of the dialogs and of the window's panels.
#pragma once

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix::testing {

// A label's or a button's shown text without its mnemonic's marker; empty for any other widget
// and for a tool button that shows its icon alone.
inline QString shownText(const QWidget* w) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
    if (auto* tool = qobject_cast<const QToolButton*>(w);
        tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
        text.clear();
    return text.remove(QLatin1Char('&')).trimmed();
}

// The layout under parent's that holds the widget itself, null when none does.
inline QLayout* layoutHolding(QLayout* layout, QWidget* w) {
    if (!layout) return nullptr;
    if (layout->indexOf(w) >= 0) return layout;
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* found = layoutHolding(layout->itemAt(i)->layout(), w)) return found;
    return nullptr;
}

// The widget whose text stands beside w, null when none does.
inline QWidget* textBeside(QWidget* w) {
    QLayout* layout = w->parentWidget() ? layoutHolding(w->parentWidget()->layout(), w) : nullptr;
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(w), &row, &column, &rows, &columns);
        for (int c = column - 1; c >= 0; --c) {
            QLayoutItem* item = grid->itemAtPosition(row, c);
            if (item && item->widget() && !shownText(item->widget()).isEmpty()) return item->widget();
        }
        QLayoutItem* above = row > 0 ? grid->itemAtPosition(row - 1, column) : nullptr;
        if (above && above->widget() && !shownText(above->widget()).isEmpty()) return above->widget();
    } else if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
        for (int i = box->indexOf(w) - 1; i >= 0; --i) {
            QWidget* before = box->itemAt(i)->widget();
            if (before && !shownText(before).isEmpty()) return before;
        }
    }
    return nullptr;
}

// The input controls under the panel (spin boxes, combo boxes, colour swatches and sliders
// that take the focus) that a screen reader does not name by the text beside them, or names by
// nothing when no text stands beside them, each with what it is named; checked counts them all.
// A combo box on X11 is named by its label's relation alone, its name being the current choice.
inline QStringList unnamedControls(QWidget* panel, int* checked) {
    QStringList unnamed;
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        QWidget* slider = dynamic_cast<TamiroDoubleSlider*>(w);
        if (!slider) slider = dynamic_cast<TamiroIntSlider*>(w);
        const bool combo = qobject_cast<QComboBox*>(w);
        const bool input = qobject_cast<QAbstractSpinBox*>(w) || combo ||
                           qobject_cast<TamiroColorButton*>(w) ||
                           (slider && slider->focusPolicy() != Qt::NoFocus);
        if (!input || w->objectName().startsWith(QLatin1String("qt_"))) continue;
        ++*checked;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        const QString name = face ? face->text(QAccessible::Name) : QString();
        QWidget* beside = textBeside(w);
        bool labelled = false, anyLabel = false;
        if (face)
            for (const auto& relation : face->relations(QAccessible::Label)) {
                anyLabel = true;
                labelled = labelled || (beside && relation.first->object() == beside);
            }
        const bool named = beside ? labelled || name.contains(shownText(beside), Qt::CaseInsensitive)
                                  : anyLabel || (!combo && !name.isEmpty());
        if (named) continue;
        QString path;
        for (QObject* o = w; o && o != panel; o = o->parent())
            path = (o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                              : o->objectName()) +
                   QLatin1Char('/') + path;
        unnamed << QStringLiteral("%1 is named \"%2\", not \"%3\"")
                       .arg(path, name, beside ? shownText(beside) : QString());
    }
    return unnamed;
}

}  // namespace kestrix::testing
