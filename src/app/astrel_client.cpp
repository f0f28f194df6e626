#include "src/app/astrel_client.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kestrix {

namespace {

class OfflineAstrelClient final : public AstrelClient {
public:
    bool serviceRunning() override { return false; }
    bool checkUserLogin(QString& signInUrl) override {
        signInUrl.clear();
        return false;
    }
    QString secureBrowserUrl() override { return QString(); }
    int32_t packageCategory(const QString&) override { return -1; }
    bool importPackage(bool, const QString&, uint32_t, AstrelImportResult&) override { return false; }
    bool packageDownloadInfo(const QString&, uint32_t, AstrelDownloadInfo&) override { return false; }
    void startDownloads(const std::vector<AstrelDownloadInfo>&) override {}
    void updateDownloadProgress(std::vector<AstrelDownloadInfo>& downloads) override {
        for (AstrelDownloadInfo& d : downloads) d.failed = true;
    }
};

}  // namespace

std::shared_ptr<AstrelClient> defaultAstrelClient() { return std::make_shared<OfflineAstrelClient>(); }

bool parseAstrelImportRequest(const QString& text, AstrelImportUserParameters& request) {
    request = AstrelImportUserParameters{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject() || doc.object().isEmpty()) return false;
    const QJsonObject object = doc.object();
    if (object.value("id").isString()) request.packageId = object.value("id").toString();
    const QJsonValue options = object.value("options");
    if (options.isObject()) {
        const QJsonObject o = options.toObject();
        if (o.value("triplanarMapping").isBool()) request.triplanarMapping = o.value("triplanarMapping").toBool();
        if (o.value("realWorldScale").isBool()) request.realWorldScale = o.value("realWorldScale").toBool();
    }
    return !request.packageId.isEmpty();
}

QString astrelPackageKey(const AstrelImportUserParameters& request) {
    return request.triplanarMapping ? request.packageId + "T" : request.packageId;
}

}  // namespace kestrix
