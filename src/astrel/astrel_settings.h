// Where the asset-library client finds its service, in one place: each value has the service's
// own default, may be set in the settings file (group "astrel"), and KESTRIX_ASTREL_SERVICE
// (host:port) replaces the service address and every address made from it.
#pragma once

#include <QString>
#include <QStringList>

class QSettings;

namespace kestrix {

struct AstrelSettings {
    QString serviceAddress = "127.0.0.1:30305";  // gRPC target
    QString userInfoUrl = "http://127.0.0.1:30305/api/v1/userinfo";
    QString browserBase = "http://localhost:30305";
    QString secureBrowserBase = "https://localhost:30306";
    QString imageName = "pelmarservice.exe";
    // A 401 body that begins with one of these is the sign-in page to offer.
    QStringList loginUrlPrefixes = {"https://login.kestrix.invalid/", "https://account.kestrix.invalid/"};
    // How long the sign-in check waits for the service's answer.
    int loginLimitMs = 5000;
    // How long the client's calls wait for the service's answer: an import's, a package's
    // category and the service's state.
    int callLimitMs = 30000;

    // The addresses of a service at host:port (HTTPS on the next port); false, and nothing
    // changed, for a text that is no host:port.
    bool pointAt(const QString& hostPort);
};

// The defaults, then the settings file's values (none when file is null), then
// KESTRIX_ASTREL_SERVICE.
AstrelSettings readAstrelSettings(const QSettings* file);

// What the program's client and findServiceProcess() use: readAstrelSettings(nullptr) until
// the application sets its own at start-up.
AstrelSettings astrelSettings();
void setAstrelSettings(const AstrelSettings& settings);

}  // namespace kestrix
