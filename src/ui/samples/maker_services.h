// The maker's web services as this build reaches them: one configuration server, which serves
// the sample-scene list, the sample archives with their scene-changes files, version.json and
// drivers.json, and the web pages the program links to. Every address is a setting of the
// group "WebServices" in the settings file; KESTRIX_CONFIG_SERVER, when set, replaces the
// server's (tests point it at a loopback server).
#pragma once

#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace kestrix {

// The server's base address without a trailing "/": the environment, else the setting
// "WebServices/ConfigServer", else "http://config.morvek.example".
QString configServerBase();
// The server's address of a path that starts with "/", such as "/kestrix/version.json".
QUrl configServerUrl(const QString& path);

// Asks for a document that may hold at most limit bytes. The reply is aborted as soon as it
// passes the limit or announces more, while it arrives: checked only at its end, an answer
// without end grew in memory without bound. replyPassedLimit then says so.
QNetworkReply* getBounded(QNetworkAccessManager& network, const QUrl& url, qint64 limit);
// The same for a request the caller prepared (its redirect policy, its headers).
QNetworkReply* getBounded(QNetworkAccessManager& network, const QNetworkRequest& request, qint64 limit);
bool replyPassedLimit(const QNetworkReply* reply);

enum class MakerPage { Tutorials, Docs, Forum, Support, HomePage, SystemRequirements };
// The page's address: the setting "WebServices/<key>" (TutorialsPage, DocsPage, ForumPage,
// SupportPage, HomePage, SystemRequirementsPage), else the build's default.
QUrl makerPageUrl(MakerPage page);

}  // namespace kestrix
