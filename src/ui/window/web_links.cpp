/*
 * Sorts web addresses by parsed scheme and host, and hands one to the desktop only after the
 * external check has passed.
 */
#include "src/ui/window/web_links.h"

#include <QDesktopServices>
#include <QUrl>

#include "sdkutils/log/log.h"

namespace kestrix {

namespace {

bool isLocalUrlOf(const QUrl& url, const char* scheme) {
    if (!url.isValid() || url.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) != 0) return false;
    // The whole host is compared, so a longer name that merely begins with "localhost" fails.
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
}

}  // namespace

bool isLocalServiceUrl(const QUrl& url, int servicePort) {
    // A missing port counts as 443: an https address without one matches servicePort 443 but not
    // 8443, while 0 accepts whatever port it has.
    return isLocalUrlOf(url, "https") && (servicePort <= 0 || url.port(443) == servicePort);
}

bool isLocalPlainServiceUrl(const QUrl& url) { return isLocalUrlOf(url, "http"); }

bool mayOpenExternally(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool openExternalUrl(const QUrl& url) {
    if (!mayOpenExternally(url)) {
        logWarning("Not opening \"%s\": only web addresses are opened outside the program.",
                   url.toString().toUtf8().constData());
        return false;
    }
    QDesktopServices::openUrl(url);
    return true;
}

}  // namespace kestrix
