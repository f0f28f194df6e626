// The maker's web services as this build reaches them: one configuration server, which serves
// the sample-scene list, the sample archives with their scene-changes files, version.json and
// drivers.json, and the web pages the program links to. Every address is a setting of the
// group "WebServices" in the settings file; KESTRIX_CONFIG_SERVER, when set, replaces the
// server's (tests point it at a loopback server).
#pragma once

#include <QString>
#include <QUrl>

namespace kestrix {

// The server's base address without a trailing "/": the environment, else the setting
// "WebServices/ConfigServer", else "http://config.morvek.example".
QString configServerBase();
// The server's address of a path that starts with "/", such as "/kestrix/version.json".
QUrl configServerUrl(const QString& path);

enum class MakerPage { Tutorials, Docs, Forum, Support, HomePage, SystemRequirements };
// The page's address: the setting "WebServices/<key>" (TutorialsPage, DocsPage, ForumPage,
// SupportPage, HomePage, SystemRequirementsPage), else the build's default.
QUrl makerPageUrl(MakerPage page);

}  // namespace kestrix
