// The choice of named render-size presets; each preset item carries its size as a QSize in the
// user role, separators between the families.
#pragma once

#include <QSize>

#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

class TamiroResolutionComboBox : public TamiroComboBox {
public:
    explicit TamiroResolutionComboBox(QWidget* parent = nullptr);
    QSize sizeAt(int index) const;
    QSize currentSize() const { return sizeAt(currentIndex()); }
};

}  // namespace kestrix
