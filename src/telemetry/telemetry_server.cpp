/*
 * Works out the upload address afresh on each call, so a changed variable or setting takes effect
 * at the next one. A blank value counts as not set and falls through to the next source.
 */
#include "src/telemetry/telemetry_server.h"

#include <QSettings>

#include "platform/os/user_folders.h"

namespace kestrix {

QUrl telemetryServerUrl() {
    QString base = qEnvironmentVariable("KESTRIX_TELEMETRY_SERVER").trimmed();
    if (base.isEmpty()) {
        // Beside the configuration server's address in the application's settings file.
        const QSettings ini(QString::fromStdString(kxos::configFolder()) + "/kestrix.ini",
                            QSettings::IniFormat);
        base = ini.value(QStringLiteral("WebServices/TelemetryServer")).toString().trimmed();
    }
    if (base.isEmpty()) base = QStringLiteral("https://telemetry.morvek.example");
    while (base.endsWith('/')) base.chop(1);
    return QUrl(base);
}

QUrl telemetrySinkUrl() {
    QUrl url = telemetryServerUrl();
    // Replaces the base's path rather than extending it: /stats becomes /sink, not /stats/sink.
    url.setPath(QStringLiteral("/sink"));
    url.setQuery(QString());
    return url;
}

}  // namespace kestrix
