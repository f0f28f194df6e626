// The update check: version.json names the latest release and its download page, and
// drivers.json says per application version, graphics vendor and system which driver
// versions are supported, recommended, tested and refused. Both come from the maker's
// configuration server (src/ui/samples/maker_services.h); everything runs on the GUI thread.
#pragma once

#include <functional>

#include <QJsonDocument>
#include <QObject>
#include <QVersionNumber>

#include "src/app/app_services.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace kestrix {

class UpdateCheckDownloader : public QObject, public UpdateChecker {
    Q_OBJECT

public:
    explicit UpdateCheckDownloader(QObject* parent = nullptr);
    ~UpdateCheckDownloader() override;

    // The build's version, which the reply's "LastVersion" and the drivers document's
    // "minimum_version" are compared with.
    static QVersionNumber applicationVersion();

    // ---- UpdateChecker
    // GET drivers.json; the reply is kept for checkDriver.
    void startDriversDownload() override;
    bool driversDocumentReceived() override { return m_driversReady; }
    // 0 fine, 1 below the minimum, 2 refused by the deny list, 3 newer than the latest
    // tested version, 4 no judgement possible.
    int checkDriver(const QString& vendorKey, const QString& driverVersion, QString& recommended,
                    QString& latestChecked) override;
    // GET version.json; returns at once.
    void checkVersion() override;

    // 0 equal, 1 inside the pattern's wildcard range, 2 the version is lower, 3 higher.
    static int compareVersionPattern(const QString& pattern, const QVersionNumber& version);
    // One pattern, or "low:high" (low included, high excluded).
    static bool matchesVersionRange(const QString& spec, const QVersionNumber& version);

    // How long a document may keep silent before its request is given up as failed, in
    // milliseconds; a stalled server otherwise left a user who asked without any answer.
    void setReplyWaitMs(int ms) { m_replyWaitMs = ms; }

    // Called when a check gets no usable answer: no network, an error status, silence past the
    // wait, or not the document with a version. A plain handler, not a signal: the class's
    // signals and slots are what its callers and saved connections expect.
    void setCheckFailedHandler(std::function<void()> handler) { m_checkFailed = std::move(handler); }
    // How many checks of this object have failed so far.
    int failedChecks() const { return m_failedChecks; }

    QNetworkAccessManager* networkAccess() const { return m_network; }
    const QJsonDocument& driversDocument() const { return m_drivers; }

Q_SIGNALS:
    void versionChecked();
    void updateAvailable(QVersionNumber version, QString name, QString url);
    void updateNotAvailable();

private Q_SLOTS:
    void onFinished(QNetworkReply* reply);

private:
    QJsonDocument readJsonReply(QNetworkReply* reply, const char* documentName);
    void handleVersionReply(QNetworkReply* reply);
    int logDriverCheckFailure(const QString& vendorKey, const QString& driverVersion);
    void getDocument(const QString& path);
    void checkFailed();

    QNetworkAccessManager* m_network;
    QJsonDocument m_drivers;
    bool m_driversReady = false;
    int m_replyWaitMs = 30000;
    std::function<void()> m_checkFailed;
    int m_failedChecks = 0;
};

}  // namespace kestrix
