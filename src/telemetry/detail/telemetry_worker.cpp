#include "src/telemetry/detail/telemetry_worker.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "platform/os/text_escape.h"
#include "sdkutils/log/log.h"
#include "src/telemetry/telemetry_envelope.h"
#include "src/telemetry/telemetry_server.h"
#include "src/telemetry/usage_opt_in.h"

namespace kestrix::detail {

namespace {

// Of a failed upload's reply, the bytes the log gets: a sink's refusal says why in a few words.
constexpr int kLoggedBodyBytes = 512;

// Qt names the address in its error texts, with the password an address may carry for the
// statistics server: the log gets the address without it.
QString withoutPassword(QString text, const QUrl& url) {
    if (url.password().isEmpty()) return text;
    const QString bare = url.toString(QUrl::RemovePassword);
    for (const QString& named :
         {url.toString(), QString::fromLatin1(url.toEncoded()), QUrl::fromPercentEncoding(url.toEncoded())})
        text.replace(named, bare);
    return text;
}

}  // namespace

TelemetryWorker::TelemetryWorker() : network(new QNetworkAccessManager(this)), m_sinkUrl(telemetrySinkUrl()) {
    connect(network, &QNetworkAccessManager::sslErrors, this, &TelemetryWorker::onSslErrors);
    connect(network, &QNetworkAccessManager::finished, this, &TelemetryWorker::onFinished);
    // The first upload then finds its connection ready; a user who agrees later connects with it.
    if (readUsageStatisticsOptIn()) {
        const QUrl server = telemetryServerUrl();
        // A plain-HTTP address (a proxy or test server) would fail a handshake nobody asked for.
        if (server.scheme() == QLatin1String("http"))
            network->connectToHost(server.host(), quint16(server.port(80)));
        else
            network->connectToHostEncrypted(server.host(), quint16(server.port(443)),
                                            QSslConfiguration::defaultConfiguration());
    }
}

TelemetryWorker::~TelemetryWorker() = default;

void TelemetryWorker::finish(int boundMs, std::function<void()> done) {
    m_done = std::move(done);
    if (pendingReplies.isEmpty()) return end();
    QTimer::singleShot(boundMs, this, [this] { end(); });
}

void TelemetryWorker::end() {
    if (!m_done) return;
    m_abandoning = true;
    const QList<QNetworkReply*> replies = pendingReplies.keys();
    for (QNetworkReply* reply : replies) reply->abort();
    pendingReplies.clear();
    pendingIds.clear();
    std::exchange(m_done, {})();
}

void TelemetryWorker::send(int msgId, QByteArray data) {
    QNetworkRequest request(m_sinkUrl);
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, data.size());
    request.setRawHeader("X-Content-Hash", QByteArray::fromStdString(telemetryContentHashText(
                                               data.constData(), size_t(data.size()))));
    pendingIds.insert(msgId);
    QNetworkReply* reply = network->post(request, data);
    pendingReplies.insert(reply, qMakePair(msgId, data));
}

void TelemetryWorker::onFinished(QNetworkReply* reply) {
    if (reply->error() != QNetworkReply::NoError && !m_abandoning) {
        // The sink's words, not whatever page a proxy in the way sends: the log keeps a line
        // whole, so only the body's start goes in.
        const QByteArray body = reply->readAll();
        // Cut between characters: the sink's words may be UTF-8.
        const int shown =
            int(kxos::utf8Prefix(std::string_view(body.constData(), size_t(body.size())), kLoggedBodyBytes));
        logDev("[Telemetry Error] %s %.*s%s",
               withoutPassword(reply->errorString(), reply->url()).toLatin1().constData(), shown,
               body.constData(), shown < body.size() ? " ..." : "");
    }
    const auto entry = pendingReplies.find(reply);
    if (entry != pendingReplies.end()) {
        {
            QMutexLocker lock(&pendingMutex);
            pendingIds.remove(entry->first);
        }
        pendingReplies.erase(entry);
    }
    reply->deleteLater();
    // The last upload of an ending worker ends it, outside the network manager's signal.
    if (m_done && pendingReplies.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { end(); }, Qt::QueuedConnection);
}

void TelemetryWorker::onSslErrors(QNetworkReply* reply, QList<QSslError> errors) {
    // Never ignored: the handshake fails and the upload is lost.
    for (const QSslError& error : errors)
        logDev("[Telemetry Error][SSL] %s", error.errorString().toLatin1().constData());
    onFinished(reply);
}

}  // namespace kestrix::detail

#include "moc_telemetry_worker.cpp"
