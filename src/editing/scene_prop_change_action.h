// The undoable change of one declared Qt property of a property object (the scene properties):
// changes of the same property within 1000 ms become one entry, as a slider drag does.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <cstdint>

#include "src/editing/action.h"

class QObject;

namespace nebx {

class ScenePropChangeAction final : public Action {
public:
    // Reads the old value from target; label: the label the object registered for the
    // property (empty when none), shown in the caption "Change '<label>'".
    ScenePropChangeAction(QObject* target, const QByteArray& property, const QVariant& value,
                          const QString& label = QString());
    // Non-zero when the target does not declare the property or refuses the value; an
    // undeclared name is never set, so the target gains no dynamic property.
    int redo() override;
    int undo() override;
    int merge(const Action* newer) override;
    const char* name() const override { return caption.constData(); }

    QByteArray property;
    QVariant newValue, oldValue;
    QPointer<QObject> target;
    uint32_t tick;
    QByteArray caption;

private:
    int put(const QVariant& value);
};

}  // namespace nebx
