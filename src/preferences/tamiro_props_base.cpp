#include "src/preferences/tamiro_props_base.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMetaType>
#include <QVariant>
#include <algorithm>
#include <iterator>

TamiroPropsBase::TamiroPropsBase(QObject* parent) : QObject(parent) {}

void TamiroPropsBase::readAllProperties() {
    const QMetaObject* meta = metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) meta->property(i).read(this);
}

void TamiroPropsBase::registerLabel(bool& pending, const char* key, const char* label) const {
    pending = false;
    m_labels.insert(QString::fromLatin1(key),
                    label ? QCoreApplication::translate(metaObject()->className(), label) : QString());
}

namespace {

// The value types property objects are made of; a value of any other type is not announced.
constexpr int kAnnouncedTypes[] = {
    QMetaType::Bool,       QMetaType::Int,    QMetaType::UInt,   QMetaType::LongLong,
    QMetaType::ULongLong,  QMetaType::Double, QMetaType::Float,  QMetaType::QString,
    QMetaType::QByteArray, QMetaType::QSize,  QMetaType::QColor,
};

// Calls the change signal with the value as its one argument: the variant holds the value in
// the property's own type, so its data is the argument as the signal takes it.
void announce(QObject* object, const QMetaMethod& signal, const QVariant& value) {
    const int type = value.userType();
    if (std::find(std::begin(kAnnouncedTypes), std::end(kAnnouncedTypes), type) == std::end(kAnnouncedTypes))
        return;
    signal.invoke(object, Qt::AutoConnection, QGenericArgument(QMetaType::typeName(type), value.constData()));
}

}  // namespace

void TamiroPropsBase::emitAllChanged() {
    FlagScope scope(m_emittingAll);

    const QMetaObject* meta = metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QVariant value = property.read(this);
        if (!property.hasNotifySignal() || !value.isValid()) continue;
        announce(this, property.notifySignal(), value);
    }
}
