// Small helpers that the main window's sources share.
#pragma once

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QSignalBlocker>
#include <QString>
#include <QVariant>
#include <initializer_list>

#include "src/ui/widgets/resource_icon.h"

namespace kestrix {

// The texts of the window's parts, all translated in the main window's context.
inline QString trw(const char* text, const char* disambiguation = nullptr) {
    return QCoreApplication::translate("TamiroQMainWindow", text, disambiguation);
}

// Selects the entry with the data without signalling; an unknown value keeps the selection.
inline void selectData(QComboBox* box, int data) {
    const int index = box->findData(data);
    if (index >= 0 && index != box->currentIndex()) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(index);
    }
}

// Writes a mirrored value into a number field only when it differs, without a signal.
template <typename Field>
void showValueIfChanged(Field* field, double value) {
    if (field->value() == value) return;
    const QSignalBlocker block(field);
    field->setValue(value);
}

// A combo box entry of the window: its text (translated), its icon's file in the resources
// and its data (none unless given).
struct IconEntry {
    const char* text;
    const char* icon;
    QVariant data;
};

inline void addIconEntries(QComboBox* box, std::initializer_list<IconEntry> entries) {
    for (const IconEntry& e : entries) box->addItem(resourceIcon(e.icon), trw(e.text), e.data);
}

// The row of a strip of radio buttons that the style sheet draws as one switch: no spacing
// and no margins between the buttons the caller adds.
inline QHBoxLayout* radioSwitchRow(QWidget* strip) {
    strip->setObjectName(QStringLiteral("radioSwitch"));
    auto* row = new QHBoxLayout(strip);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

// The largest float: the range of the number fields that have no limit of their own.
constexpr double kFloatMax = 3.4028234663852886e38;
// The suffix of the angle fields.
inline const QString kDegrees = QStringLiteral(" \u00B0");

}  // namespace kestrix
