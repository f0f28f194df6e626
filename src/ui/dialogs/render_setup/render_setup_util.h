// Small helpers that the render setup's sources share: the message box's buttons and the
// updates of its controls that do not signal.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QSignalBlocker>
#include <QVariant>
#include <QWidget>

namespace kestrix {

// The standard-button flags that messageBox() takes and answers.
inline constexpr int kOk = 0x400, kYes = 0x4000, kNo = 0x10000;

inline bool shown(const QWidget* w) { return !w->isHidden(); }

template <typename Box, typename Value>
void setBlocked(Box* box, Value value) {
    if (box->value() == value) return;
    const QSignalBlocker b(box);
    box->setValue(value);
}

inline void checkBlocked(QAbstractButton* box, bool on) {
    if (box->isChecked() == on) return;
    const QSignalBlocker b(box);
    box->setChecked(on);
}

// A value the box does not offer (a default stored on another machine or by another version)
// selects its first entry: a box left without a choice shows none and hands the job none (a
// denoiser of -1).
inline void selectValue(QComboBox* box, const QVariant& value) {
    int index = box->findData(value);
    if (index < 0 && box->count() > 0) index = 0;
    if (index == box->currentIndex()) return;
    const QSignalBlocker b(box);
    box->setCurrentIndex(index);
}

}  // namespace kestrix
