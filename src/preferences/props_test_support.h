// Helpers shared by the property-object tests.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QMetaProperty>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVariant>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace props_test {

// The properties the class declares itself, in declaration order.
inline std::vector<QMetaProperty> ownProperties(const QMetaObject& meta) {
    std::vector<QMetaProperty> list;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) list.push_back(meta.property(i));
    return list;
}

// Each declared property against its row of the golden table (its name, type and default
// value), in order.
template <class Row>
void expectRowsInOrder(const QObject& props, const std::vector<QMetaProperty>& own, const Row* rows) {
    for (size_t i = 0; i < own.size(); ++i) {
        const Row& expected = rows[i];
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(own[i].name(), expected.name);
        EXPECT_EQ(own[i].userType(), expected.type);
        const QVariant value = props.property(expected.name);
        EXPECT_EQ(value.userType(), expected.type);
        EXPECT_EQ(value, expected.defaultValue);
    }
}

// A value of the same type that differs from v.
inline QVariant otherValue(const QVariant& v) {
    switch (v.userType()) {
        case QMetaType::Bool:
            return !v.toBool();
        case QMetaType::Int:
            return v.toInt() + 7;
        case QMetaType::UInt:
            return v.toUInt() + 7u;
        case QMetaType::LongLong:
            return v.toLongLong() + 7;
        case QMetaType::Float:
            return v.toFloat() + 0.5f;
        case QMetaType::Double:
            return v.toDouble() + 0.5;
        case QMetaType::QSize:
            return v.toSize() + QSize(1, 2);
        case QMetaType::QColor:
            return QColor(12, 34, 56, 78);
        case QMetaType::QString:
            return v.toString() + QStringLiteral("x");
        default:
            return {};
    }
}

// One change signal as a listener saw it.
struct Emission {
    std::string name;
    QVariant value;
};
using Recorder = std::function<void(const char* name, const QVariant& value)>;

// Connects a recorder to every change signal of the object, objectNameChanged included.
#define PROPS_TEST_CONNECT(Class)                                                  \
    inline void connectAll(Class& props, Recorder record) {                        \
        QObject::connect(&props, &QObject::objectNameChanged,                      \
                         [record](const QString& v) { record("objectName", v); }); \
        PROPS_TEST_TABLE_##Class(PROPS_TEST_CONNECT_ONE)                           \
    }
#define PROPS_TEST_CONNECT_ONE(T, n, N, def, extra)                                 \
    QObject::connect(&props, &std::remove_reference_t<decltype(props)>::n##Changed, \
                     [record](T v) { record(#n, QVariant::fromValue(v)); });
#define PROPS_TEST_TABLE_AppProps TAMIRO_APP_PROPS
#define PROPS_TEST_TABLE_SceneProps TAMIRO_SCENE_PROPS
PROPS_TEST_CONNECT(AppProps)
PROPS_TEST_CONNECT(SceneProps)
#undef PROPS_TEST_CONNECT

}  // namespace props_test
