// Tests: an asset-library client whose service runs and whose user is signed in, with nothing
// to import or download; a test overrides only the answers it scripts.
#pragma once

#include <vector>

#include "src/astrel/astrel_client.h"

namespace kestrix::testing {

class OnlineAstrelClient : public AstrelClient {
public:
    bool serviceRunning() override { return true; }
    QString browserUrl() override { return QString(); }
    void updateImporter(QString) override {}
    bool isServiceOnline(int) override { return serviceRunning(); }
    bool checkUserLogin(QString&) override { return true; }
    QString secureBrowserUrl() override { return QString(); }
    int32_t packageCategory(const QString&) override { return -1; }
    bool importPackage(bool, const QString&, int, AstrelImportResult&) override { return false; }
    bool packageDownloadInfo(const QString&, int, AstrelDownloadInfo&) override { return false; }
    bool startDownloads(std::vector<AstrelDownloadInfo>&) override { return true; }
    void updateDownloadProgress(std::vector<AstrelDownloadInfo>&) override {}
};

}  // namespace kestrix::testing
