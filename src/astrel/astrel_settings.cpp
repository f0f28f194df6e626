/*
 * Fills and holds the addresses and names that the asset-library client works with.
 * readAstrelSettings() starts from the struct's defaults, lays the settings file's values over
 * them and lets the environment variable have the last word through pointAt(). The program shares
 * one instance behind a mutex: readers get a copy, so a later setAstrelSettings() does not change
 * what they already hold.
 */
#include "src/astrel/astrel_settings.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include "sdkutils/log/log.h"

namespace kestrix {

bool AstrelSettings::pointAt(const QString& hostPort) {
    const int colon = hostPort.lastIndexOf(':');
    if (colon <= 0) return false;
    const QString host = hostPort.left(colon);
    bool ok = false;
    const uint port = hostPort.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port >= 65535 || host.contains('/')) return false;
    serviceAddress = hostPort;
    userInfoUrl = QString("http://%1/api/v1/userinfo").arg(hostPort);
    // The web interface is addressed by name, as the service's own pages are.
    const QString webHost = host == "127.0.0.1" ? QString("localhost") : host;
    browserBase = QString("http://%1:%2").arg(webHost).arg(port);
    secureBrowserBase = QString("https://%1:%2").arg(webHost).arg(port + 1);
    return true;
}

AstrelSettings readAstrelSettings(const QSettings* file) {
    AstrelSettings s;
    if (file) {
        const auto text = [file](const char* key, QString& value) {
            const QString full = QString("astrel/") + key;
            // A key that is present but empty still replaces the default.
            if (file->contains(full)) value = file->value(full).toString();
        };
        text("serviceAddress", s.serviceAddress);
        text("userInfoUrl", s.userInfoUrl);
        text("browserBase", s.browserBase);
        text("secureBrowserBase", s.secureBrowserBase);
        text("imageName", s.imageName);
        if (file->contains("astrel/loginUrlPrefixes"))
            s.loginUrlPrefixes = file->value("astrel/loginUrlPrefixes").toStringList();
    }
    const QString service = qEnvironmentVariable("KESTRIX_ASTREL_SERVICE");
    if (!service.isEmpty() && !s.pointAt(service))
        logWarning("KESTRIX_ASTREL_SERVICE \"%s\" is no host:port; ignored", service.toUtf8().constData());
    return s;
}

namespace {

QMutex& settingsMutex() {
    static QMutex mutex;
    return mutex;
}

AstrelSettings& currentSettings() {
    static AstrelSettings settings = readAstrelSettings(nullptr);
    return settings;
}

}  // namespace

AstrelSettings astrelSettings() {
    QMutexLocker lock(&settingsMutex());
    return currentSettings();
}

void setAstrelSettings(const AstrelSettings& settings) {
    QMutexLocker lock(&settingsMutex());
    currentSettings() = settings;
}

}  // namespace kestrix
