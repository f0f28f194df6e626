/*
 * Changes a Qt property by name so that it can be undone: the constructor captures the old value,
 * so it must run before the first redo, and redo and undo both write through put.
 */
#include "src/editing/scene_prop_change_action.h"

#include <QMetaObject>
#include <QObject>

#include "platform/os/tick_count.h"

namespace nebx {

ScenePropChangeAction::ScenePropChangeAction(QObject* target, const QByteArray& property,
                                             const QVariant& value, const QString& label)
    : property(property),
      newValue(value),
      target(target),
      tick(kxos::tickCountMs()),
      caption(QStringLiteral("Change '%1'").arg(label).toUtf8()) {
    if (target) oldValue = target->property(property.constData());
}

int ScenePropChangeAction::put(const QVariant& value) {
    // setProperty would add a dynamic property for a name the class does not declare.
    if (!target || target->metaObject()->indexOfProperty(property.constData()) < 0) return 1;
    return target->setProperty(property.constData(), value) ? 0 : 1;
}

int ScenePropChangeAction::redo() { return put(newValue); }

int ScenePropChangeAction::undo() { return put(oldValue); }

int ScenePropChangeAction::merge(const Action* newer) {
    const auto* n = dynamic_cast<const ScenePropChangeAction*>(newer);
    // The unsigned difference survives the counter's wrap: from 0xFFFFFF00 to 500 ms later it is
    // still 500.
    if (!n || n->target != target || n->property != property || uint32_t(n->tick - tick) > 1000) return 1;
    // oldValue stays, so one undo returns to before the first merged change.
    newValue = n->newValue;
    tick = n->tick;
    return 0;
}

}  // namespace nebx
