/*
 * Fetches two JSON documents from the configuration server and judges this build and a graphics
 * driver by them. Both requests share one network manager and end in onFinished, which tells them
 * apart by the requested URL. The version reply is judged at once and ends either in signals or in
 * the failure handler. The drivers reply is only stored, and checkDriver reads it later, so the
 * download has to finish before that check can give a verdict. Reading problems are logged and
 * become a null document, which both paths treat as no answer.
 */
#include "src/app/update_check_downloader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <cstdint>

#include "sdkutils/log/log.h"
#include "src/app/build_info.h"
#include "src/ui/samples/maker_services.h"

namespace kestrix {

namespace {

// Both documents are a few kilobytes; anything far larger is not one of them.
constexpr qint64 kMaxDocumentBytes = 1 << 20;

// A missing or non-string value becomes an empty string and so a null version, which compares
// below every version that has segments.
QVersionNumber parsedVersion(const QJsonValue& value) { return QVersionNumber::fromString(value.toString()); }

// The part as a 32-bit number; 0 when it is not one or does not fit.
int64_t partNumber(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

UpdateCheckDownloader::UpdateCheckDownloader(QObject* parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)) {
    // One connection serves every request of this manager. It is direct, so onFinished runs while
    // the manager is still emitting the signal.
    connect(m_network, &QNetworkAccessManager::finished, this, &UpdateCheckDownloader::onFinished,
            Qt::DirectConnection);
}

UpdateCheckDownloader::~UpdateCheckDownloader() = default;

QVersionNumber UpdateCheckDownloader::applicationVersion() {
    const BuildInfo& build = buildInfo();
    return QVersionNumber(build.versionMajor, build.versionMinor, build.versionPatch);
}

// The wait is copied into each request, so a later setReplyWaitMs affects only requests made after
// it.
void UpdateCheckDownloader::getDocument(const QString& path) {
    QNetworkRequest request(configServerUrl(path));
    request.setTransferTimeout(m_replyWaitMs);
    getBounded(*m_network, request, kMaxDocumentBytes);
}

// onFinished recognises a reply by the file name at the end of its URL, so a path changed here or
// in checkVersion must be changed there too.
void UpdateCheckDownloader::startDriversDownload() { getDocument(QStringLiteral("/kestrix/drivers.json")); }

void UpdateCheckDownloader::checkVersion() { getDocument(QStringLiteral("/kestrix/version.json")); }

// Returns a null document for every failure, after logging it; callers need only test for that.
QJsonDocument UpdateCheckDownloader::readJsonReply(QNetworkReply* reply, const char* documentName) {
    const bool tooLarge = replyPassedLimit(reply);
    // A "not found" reply goes on to the parser, so its body decides: a page that is not JSON is
    // logged as a parse error. An oversized reply is left to the size message below.
    if (!tooLarge && reply->error() != QNetworkReply::NoError &&
        reply->error() != QNetworkReply::ContentNotFoundError) {
        logWarning("[Version check Error] %s", reply->errorString().toUtf8().constData());
        return QJsonDocument();
    }
    // The size is tested before readAll, so an oversized body is never copied or parsed.
    if (tooLarge || reply->bytesAvailable() > kMaxDocumentBytes) {
        logWarning("[Version check Error] %s is larger than %lld bytes", documentName,
                   static_cast<long long>(kMaxDocumentBytes));
        return QJsonDocument();
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        logWarning("[Version check Error] %s parse error at %d: %s", documentName, error.offset,
                   error.errorString().toUtf8().constData());
        return QJsonDocument();
    }
    return document;
}

void UpdateCheckDownloader::onFinished(QNetworkReply* reply) {
    // A server that does not answer, at every start without a network, is the log's alone: the
    // start's warnings on the status line do not count it.
    const LogOnlyScope logOnly;
    // The request keeps the URL that was asked for, even if the reply was redirected to another
    // address.
    const QString url = reply->request().url().toString();
    if (url.endsWith(QLatin1String("version.json"))) {
        handleVersionReply(reply);
    } else if (url.endsWith(QLatin1String("drivers.json"))) {
        m_drivers = readJsonReply(reply, "drivers.json");
        // Set after a failed download too: it says that the attempt is over, not that m_drivers
        // holds anything.
        m_driversReady = true;
    }
    // The manager is still emitting its signal for this reply, so the deletion waits for the event
    // loop.
    reply->deleteLater();
}

void UpdateCheckDownloader::handleVersionReply(QNetworkReply* reply) {
    // A null document yields an empty object and empty strings below, so a failed download ends in
    // checkFailed without a branch of its own.
    const QJsonDocument document = readJsonReply(reply, "version.json");
    const QJsonObject checker = document.object().value(QLatin1String("VersionChecker")).toObject();
    const QString name = checker.value(QLatin1String("Name")).toString();
    const QString last = checker.value(QLatin1String("LastVersion")).toString();
    const QString url = checker.value(QLatin1String("DownloadURL")).toString();
    const QVersionNumber version = QVersionNumber::fromString(last);
    // A version that is not a number says nothing about ours: taken as 0 it told the user that
    // this build is the latest.
    if (!document.isNull() && !name.isEmpty() && !last.isEmpty() && version.isNull())
        logWarning("[Version check Error] version.json names no version number: \"%s\"",
                   last.left(64).toUtf8().constData());
    // A missing download address does not fail the check; it is passed on as an empty string.
    if (name.isEmpty() || version.isNull()) {
        checkFailed();
        return;
    }
    // Trailing zeros say nothing: a server's "1.0.0.0" is this build's 1.0.0, not a newer one.
    if (QVersionNumber::compare(version.normalized(), applicationVersion().normalized()) <= 0)
        Q_EMIT updateNotAvailable();
    else
        Q_EMIT updateAvailable(version, name, url);
    // Comes after the signal with the result, so a listener already has the outcome. A failed
    // check does not emit it.
    Q_EMIT versionChecked();
}

void UpdateCheckDownloader::checkFailed() {
    // Counted before the handler runs, so a handler that asks for failedChecks gets the new
    // number.
    ++m_failedChecks;
    if (m_checkFailed) m_checkFailed();
}

// Compares the first three segments from left to right, and the first one that differs or holds a
// wildcard decides. Parts after a wildcard are not looked at, a fourth segment never counts, and a
// short pattern is filled with zeros: "535" means 535.0.0.
int UpdateCheckDownloader::compareVersionPattern(const QString& pattern, const QVersionNumber& version) {
    QStringList parts = pattern.split(QLatin1Char('.'));
    while (parts.size() < 3) parts.append(QStringLiteral("0"));
    for (int i = 0; i < 3; ++i) {
        const int64_t s = version.segmentAt(i);  // 0 past the last segment
        const QString& part = parts[i];
        const int x = part.indexOf(QLatin1Char('x'));
        if (x >= 0) {
            if (x == 0) return 1;
            // Everything from the first x to the end of the part counts as wildcard digits. "53x"
            // has one, giving 530 up to but not including 540: 529 is lower, 535 inside, 540
            // higher.
            const int k = part.size() - x;
            // From 10 wildcard digits on, the range holds every 32-bit segment.
            if (k > 9) return 1;
            // 64 bits are needed: the largest part, about 2.1e9, times 10^9 is about 2.1e18, which
            // still fits.
            int64_t scale = 1;
            for (int j = 0; j < k; ++j) scale *= 10;
            const int64_t v = partNumber(part.left(x));
            const int64_t low = v * scale, high = (v + 1) * scale;
            if (s < low) return 2;
            if (s >= high) return 3;
            return 1;
        }
        const int64_t c = partNumber(part);
        if (s < c) return 2;
        if (s > c) return 3;
        if (i == 2) return 0;
    }
    return 0;
}

bool UpdateCheckDownloader::matchesVersionRange(const QString& spec, const QVersionNumber& version) {
    const QStringList parts = spec.split(QLatin1Char(':'));
    if (parts.size() == 1) {
        const int r = compareVersionPattern(parts[0], version);
        return r == 0 || r == 1;
    }
    // More than one colon is no range and matches nothing.
    if (parts.size() != 2) return false;
    if (compareVersionPattern(parts[0], version) == 2) return false;
    const int high = compareVersionPattern(parts[1], version);
    // An exact upper end is excluded, but a wildcard there takes in its whole range: "470:535"
    // stops before 535.0.0, while "470:53x" still holds 535.10.
    return high == 1 || high == 2;
}

// The checks run in a fixed order and the first that applies decides: minimum, deny list, latest
// tested. The output strings are filled on the way, so recommended is set once the vendor is
// found, and latestChecked is left untouched when the result is 1 or 2.
int UpdateCheckDownloader::checkDriver(const QString& vendorKey, const QString& driverVersion,
                                       QString& recommended, QString& latestChecked) {
    if (m_drivers.isNull() || !m_drivers.object().value(QLatin1String("tamiro")).isArray())
        return logDriverCheckFailure(vendorKey, driverVersion);
    // The entry for this version: the greatest "minimum_version" above 0.0.0 and not above ours.
    const QVersionNumber ours = applicationVersion();
    QJsonObject entry;
    QVersionNumber best;
    bool found = false;
    for (const QJsonValue& value : m_drivers.object().value(QLatin1String("tamiro")).toArray()) {
        if (!value.isObject() || !value.toObject().value(QLatin1String("minimum_version")).isString())
            continue;
        const QVersionNumber minimum =
            parsedVersion(value.toObject().value(QLatin1String("minimum_version")));
        if (QVersionNumber::compare(minimum, QVersionNumber(0, 0, 0)) <= 0 ||
            QVersionNumber::compare(minimum, ours) > 0)
            continue;
        // Order in the document does not matter: for build 2.0.0, the minimums 2.1.0, 1.0.0 and
        // 1.5.0 select 1.5.0. Of two equal minimums the first stays.
        if (found && QVersionNumber::compare(minimum, best) <= 0) continue;
        best = minimum;
        entry = value.toObject();
        found = true;
    }
    if (!found) return logDriverCheckFailure(vendorKey, driverVersion);

    QJsonObject vendor;
    bool matched = false;
    for (const QJsonValue& value : entry.value(QLatin1String("for_vendor_and_os")).toArray()) {
        // The key must match exactly, including case, and the first matching entry is used.
        if (value.isObject() && value.toObject().value(QLatin1String("name")).toString() == vendorKey) {
            vendor = value.toObject();
            matched = true;
            break;
        }
    }
    if (!matched) return logDriverCheckFailure(vendorKey, driverVersion);

    recommended = vendor.value(QLatin1String("recommended")).toString();
    const QVersionNumber driver = QVersionNumber::fromString(driverVersion);
    // Without a "minimum" the comparison is with a null version, and no driver is below that.
    if (QVersionNumber::compare(driver, parsedVersion(vendor.value(QLatin1String("minimum")))) < 0) return 1;
    for (const QJsonValue& value : vendor.value(QLatin1String("denylist")).toArray()) {
        if (!value.isString()) continue;
        const QString denied = value.toString();
        // A plain entry must equal the driver in all its segments, so "1.2.3" does not refuse
        // 1.2.3.4. Entries with an x or a colon look at three segments only.
        const bool refused = denied.contains(QLatin1Char('x')) || denied.contains(QLatin1Char(':'))
                                 ? matchesVersionRange(denied, driver)
                                 : QVersionNumber::fromString(denied) == driver;
        if (refused) return 2;
    }
    latestChecked = vendor.value(QLatin1String("latest_checked")).toString();
    // Without a latest tested version no driver counts as too new. With "535.98", driver 536.0
    // gives 3.
    if (!latestChecked.isEmpty() &&
        QVersionNumber::compare(QVersionNumber::fromString(latestChecked), driver) < 0)
        return 3;
    return 0;
}

int UpdateCheckDownloader::logDriverCheckFailure(const QString& vendorKey, const QString& driverVersion) {
    // A null document is written as the word "null", so the log line shows that nothing was
    // stored.
    const QByteArray contents =
        m_drivers.isNull() ? QByteArray("null") : m_drivers.toJson(QJsonDocument::Indented);
    logWarning("Failed driver check for %s %s with json contents: %s", vendorKey.toLatin1().constData(),
               driverVersion.toLatin1().constData(), contents.constData());
    return kInternalError;
}

}  // namespace kestrix
