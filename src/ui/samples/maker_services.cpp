#include "src/ui/samples/maker_services.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

#include "platform/os/user_folders.h"

namespace kestrix {

namespace {

const char* const kServerVariable = "KESTRIX_CONFIG_SERVER";
const char* const kDefaultServer = "http://config.morvek.example";

struct PageSetting {
    MakerPage page;
    const char* key;
    const char* defaultUrl;
};
const PageSetting kPages[] = {
    {MakerPage::Tutorials, "TutorialsPage", "https://docs.morvek.example/kestrix/getting-started#tutorials"},
    {MakerPage::Docs, "DocsPage", "https://docs.morvek.example/kestrix/home-screen"},
    {MakerPage::Forum, "ForumPage", "https://forum.morvek.example/c/kestrix"},
    {MakerPage::Support, "SupportPage", "https://support.morvek.example"},
    {MakerPage::HomePage, "HomePage", "https://www.morvek.example"},
    {MakerPage::SystemRequirements, "SystemRequirementsPage", "https://docs.morvek.example/x/KAGhAw"},
};

QString setting(const char* key) {
    // The application's settings file (settings_file.h names the same one).
    QSettings settings(QString::fromStdString(kxos::configFolder()) + "/kestrix.ini", QSettings::IniFormat);
    return settings.value(QStringLiteral("WebServices/") + QLatin1String(key)).toString().trimmed();
}

}  // namespace

QString configServerBase() {
    QString base = qEnvironmentVariable(kServerVariable).trimmed();
    if (base.isEmpty()) base = setting("ConfigServer");
    if (base.isEmpty()) base = QLatin1String(kDefaultServer);
    while (base.endsWith('/')) base.chop(1);
    return base;
}

QUrl configServerUrl(const QString& path) { return QUrl(configServerBase() + path); }

namespace {
constexpr char kPassedLimitProperty[] = "kestrixPassedLimit";
}

QNetworkReply* getBounded(QNetworkAccessManager& network, const QUrl& url, qint64 limit) {
    return getBounded(network, QNetworkRequest(url), limit);
}

QNetworkReply* getBounded(QNetworkAccessManager& network, const QNetworkRequest& request, qint64 limit) {
    QNetworkReply* reply = network.get(request);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, limit](qint64 received, qint64 total) {
                         if ((received <= limit && total <= limit) || replyPassedLimit(reply)) return;
                         reply->setProperty(kPassedLimitProperty, true);
                         reply->abort();
                     });
    return reply;
}

bool replyPassedLimit(const QNetworkReply* reply) { return reply->property(kPassedLimitProperty).toBool(); }

QUrl makerPageUrl(MakerPage page) {
    for (const PageSetting& p : kPages) {
        if (p.page != page) continue;
        const QString value = setting(p.key);
        return QUrl(value.isEmpty() ? QString::fromLatin1(p.defaultUrl) : value);
    }
    return QUrl();
}

}  // namespace kestrix
