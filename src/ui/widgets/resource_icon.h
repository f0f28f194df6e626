// The window's icons by their file names in the compiled-in resources (window_resources.qrc).
#pragma once

#include <QIcon>
#include <QString>

namespace kestrix {

// The icon of the file in the resources' icon folder ("browse.svg"); none for no name.
inline QIcon resourceIcon(const char* name) {
    return name ? QIcon(QStringLiteral(":/res/icons/") + QLatin1String(name)) : QIcon();
}

}  // namespace kestrix
