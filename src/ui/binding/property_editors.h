// The editors the binding makes for each value type, and the small helpers they share.
#pragma once

#include <QCheckBox>

#include "src/ui/binding/property_links_manager.h"

class QDoubleSpinBox;
class QSpinBox;

namespace kestrix {

// The check box of bool properties: shows the partially checked state for differing values,
// which a click never produces.
class TamiroTristateCheckBox : public QCheckBox {
public:
    explicit TamiroTristateCheckBox(QWidget* parent = nullptr);

protected:
    void nextCheckState() override;
};

// Shows "<mixed>" (the box's minimum with that special-value text), or leaves it.
void setSpinBoxMixed(QSpinBox* box, bool mixed);
void setSpinBoxMixed(QDoubleSpinBox* box, bool mixed);

}  // namespace kestrix
