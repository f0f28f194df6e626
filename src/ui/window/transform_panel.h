// The Move, Rotate and Scale panels: three number fields each that move, rotate or scale the
// selection live while the user types or drags, and leave one undo step per edit.
#pragma once

#include <QPoint>
#include <QString>
#include <functional>

#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/tool_dialog.h"

class AppProps;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;

namespace kestrix {

class AppWindowHost;
struct ManipulatorValues;

class TransformPanel : public TamiroToolDialog {
    Q_OBJECT

public:
    // tool: 2 Move, 3 Rotate, 4 Scale (its title names it: "Translate", "Rotate", "Scale").
    TransformPanel(int tool, const QString& title, AppWindowHost* app, AppProps* appProps, QWidget* parent);

    QGroupBox* group() const { return m_group; }
    TamiroDoubleSpinBox* field(int axis) const { return m_fields[axis]; }
    TamiroDoubleSpinBox* const* fields() const { return m_fields; }
    QLabel* label(int axis) const { return m_labels[axis]; }
    QLabel* noSelection() const { return m_noSelection; }
    // The fields from the manipulator of that many selected objects; space: the title's
    // "World", "Local" (with " offset" for several).
    void showManipulator(int selected, const ManipulatorValues& values, const QString& space);
    // Told where the panel stood when it was closed or hidden (the next one opens there).
    std::function<void(QPoint)> placed;

private:
    void onFieldEdited(QDoubleSpinBox* field, int axis, float value);

    AppWindowHost* m_app;
    AppProps* m_appProps;
    int m_row;  // 0 Move, 1 Rotate, 2 Scale
    QString m_title;
    QGroupBox* m_group = nullptr;
    QLabel* m_labels[3] = {};
    TamiroDoubleSpinBox* m_fields[3] = {};
    QLabel* m_noSelection = nullptr;
};

// Ends an edit of the transform or the pivot panel: one undo step; in local space the field
// goes back to its reset value, the manipulator being the objects' own frame.
void commitTransformEdit(AppWindowHost* app, AppProps* appProps, QDoubleSpinBox* field, bool pivot);

}  // namespace kestrix
