// AppProps: the application preferences and the application-wide working values that the user
// interface, the application object and the renderer share.
#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <span>

#include "src/preferences/app_props_table.h"
#include "src/preferences/tamiro_props_base.h"

class AppProps : public TamiroPropsBase {
    Q_OBJECT
    TAMIRO_APP_PROPS(TAMIRO_PROPS_Q_PROPERTY)

public:
    explicit AppProps(QObject* parent = nullptr);

    // A preference the settings file keeps: the property's name and the QMetaType the stored
    // value is converted to when it is read back.
    struct SavedPreference {
        const char* name;
        int metaType;
    };
    // The kept preferences, in declaration order.
    static std::span<const SavedPreference> savedPreferences();

    TAMIRO_APP_PROPS(TAMIRO_PROPS_ACCESSORS)

Q_SIGNALS:
    TAMIRO_APP_PROPS(TAMIRO_PROPS_SIGNAL)

private:
    TAMIRO_APP_PROPS(TAMIRO_PROPS_MEMBERS)
};
