/*
 * Supplies a client that refuses all work, and turns dragged JSON text into an import request. The
 * parser checks size, syntax, id and options in that order and hands over a request only when all
 * of them pass. The key made from such a request then tells a triplanar import of a package from a
 * plain one.
 */
#include "src/app/astrel_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace kestrix {

namespace {

class OfflineAstrelClient final : public AstrelClient {
public:
    bool serviceRunning() override { return false; }
    QString browserUrl() override { return QString(); }
    QString secureBrowserUrl() override { return QString(); }
    bool checkUserLogin(QString& loginUrl) override {
        loginUrl.clear();
        return false;
    }
    bool isServiceOnline(int) override { return false; }
    void updateImporter(QString) override {}
    int packageCategory(const QString&) override { return 0; }
    bool importPackage(bool, const QString&, int, AstrelImportResult&) override { return false; }
    bool packageDownloadInfo(const QString&, int, AstrelDownloadInfo&) override { return false; }
    bool startDownloads(std::vector<AstrelDownloadInfo>&) override { return false; }
    // Sets an error on each download, so a caller that polls for progress sees a failure instead
    // of waiting for bytes that never come.
    void updateDownloadProgress(std::vector<AstrelDownloadInfo>& downloads) override {
        for (AstrelDownloadInfo& d : downloads) d.errorText = "The asset service is offline";
    }
};

}  // namespace

std::shared_ptr<AstrelClient> defaultAstrelClient() { return std::make_shared<OfflineAstrelClient>(); }

bool parseAstrelImportRequest(const std::string& text, AstrelImportUserParameters& request) {
    // Cleared before the first check, so each early return leaves an empty request.
    request = AstrelImportUserParameters{};
    // A request is small; anything larger is not the asset library's.
    if (text.empty() || text.size() > 64 * 1024) return false;
    QJsonParseError error{};
    // The size limit above keeps the cast to int within range.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text.data(), int(text.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject root = doc.object();
    const QJsonValue id = root.value("id");
    if (!id.isString() || id.toString().isEmpty()) return false;
    // Filled apart from the caller's request, so bad options found after a valid id leave nothing
    // half read.
    AstrelImportUserParameters parsed;
    parsed.packageId = id.toString();
    if (root.contains("options")) {
        // The library sends booleans; a request with other member types is not one of its own.
        const QJsonValue options = root.value("options");
        if (!options.isObject()) return false;
        const QJsonObject o = options.toObject();
        for (const char* name : {"triplanarMapping", "realWorldScale"})
            if (o.contains(name) && !o.value(name).isBool()) return false;
        // A member that is absent counts as false.
        parsed.triplanarMapping = o.value("triplanarMapping").toBool(false);
        parsed.realWorldScale = o.value("realWorldScale").toBool(false);
    }
    request = std::move(parsed);
    return true;
}

// Package "abc" gives "abc", or "abcT" with triplanar mapping, so both kinds can be in one scene.
// Revision and real-world scale do not enter the key.
QString astrelPackageKey(const AstrelImportUserParameters& request) {
    return request.triplanarMapping ? request.packageId + "T" : request.packageId;
}

}  // namespace kestrix
