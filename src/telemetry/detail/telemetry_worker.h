// The upload worker of the usage-statistics sender: one HTTPS POST per message on the sender's
// thread, failures logged and dropped.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
// Declared only: the slot's list is handed over as it arrives, not queued, so no meta-type of
// it is registered here.
class QSslError;

namespace kestrix::detail {

class TelemetryWorker : public QObject {
    Q_OBJECT
public:
    TelemetryWorker();
    ~TelemetryWorker() override;

    // Ends the worker's uploads, on its thread: those in flight get up to boundMs to finish
    // (the last events of a run are sent just before it ends), the rest are aborted without a
    // log line; then done runs there.
    void finish(int boundMs, std::function<void()> done);

public Q_SLOTS:
    void send(int msgId, QByteArray data);

private Q_SLOTS:
    void onFinished(QNetworkReply* reply);
    void onSslErrors(QNetworkReply* reply, QList<QSslError> errors);

private:
    QNetworkAccessManager* network = nullptr;
    QMap<QNetworkReply*, QPair<int, QByteArray>> pendingReplies;
    QSet<int> pendingIds;
    QMutex pendingMutex;
    void end();

    QUrl m_sinkUrl;
    bool m_abandoning = false;
    std::function<void()> m_done;  // set while the worker is ending
};

}  // namespace kestrix::detail
