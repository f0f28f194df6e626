/*
 * Keeps two JSON documents in one folder, presets fetched from a server and the user's own
 * options, and loads one named member of either into a property list. download takes the address
 * from documentUrl, waits for the answer, checks it and only then replaces the cached file, so a
 * failed fetch leaves the earlier copy for apply. saveCustom first has ensureCustomDocument
 * provide a readable file, then rewrites one member of it. No parsed document is kept between
 * calls: apply and saveCustom read the file again each time.
 */
#include "src/ui/window/render_quality_presets.h"

#include <rapidjson/document.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThread>
#include <memory>

#include "platform/os/user_folders.h"
#include "sdkutils/log/log.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/scene_changes/config_json.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/samples/maker_services.h"

namespace kestrix {

namespace {

// Starts with the slash that documentUrl strips from the end of the server, so the joined address
// has exactly one between them.
const char* const kDocumentPath = "/kestrix/render_quality_presets.json";
// The document is a few kilobytes; an answer far larger is not one, and is not held in memory.
constexpr qint64 kMaxDocumentBytes = 1 << 20;

// The Custom preset keeps only the quality options.
class QualityOptionsFilter : public nebx::PropertyList::SaveFilter {
public:
    bool accept(const nebx::Property& property) const override {
        return isQualityPresetOptionName(property.description().name.c_str());
    }
};

bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// False with the reason when the file was not written.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString& error) {
    // QSaveFile writes to a temporary file and puts it in place of the target on commit, so a
    // failure at any step leaves the previous document whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    // A short write is a failure too. The reason is read before the write is cancelled.
    if (file.write(bytes) != bytes.size()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (file.commit()) return true;
    error = file.errorString();
    return false;
}

}  // namespace

// One of the four names at the top level is enough, in this exact case, and its value is not
// looked at: {"High": 1} passes here, and apply later skips it as it is not an object.
bool isUsablePresetsDocument(const QByteArray& body) {
    nebx::JsonDocument doc;
    if (!nebx::parseRapidJSONDoc(doc, body.constData(), size_t(body.size()), "presets").isOk()) return false;
    if (!doc.IsObject()) return false;
    for (const char* name : {"Low", "Medium", "High", "Ultra"})
        if (doc.HasMember(name)) return true;
    return false;
}

RenderQualityPresets::RenderQualityPresets(const QString& folder) : m_folder(folder) {
    // The same per-user data folder as the program's other files: Qt's own takes a HOME that is
    // unset or relative as it is, and would put the cache under "/" or the current folder.
    if (m_folder.isEmpty())
        m_folder =
            QString::fromStdString(kxos::localAppDataFolder()) + QStringLiteral("/Morvek Group/Kestrix");
}

QString RenderQualityPresets::defaultServer() {
    return QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/quality_presets"))
        .toString();
}

QString RenderQualityPresets::presetsPath() const {
    return m_folder + QStringLiteral("/render_quality_presets.json");
}
// Kept apart from the downloaded document, so that a download, which replaces its file whole,
// leaves the user's own values alone.
QString RenderQualityPresets::customPath() const {
    return m_folder + QStringLiteral("/custom_quality_preset.json");
}

// Returns an empty, invalid URL when the server can't be used, which download takes as its sign to
// stop. A blank server means the folder beside the executable.
QUrl RenderQualityPresets::documentUrl() const {
    QString server = m_server.trimmed();
    if (server.isEmpty()) server = defaultServer();
    while (server.endsWith(QLatin1Char('/'))) server.chop(1);
    QUrl url(server + QLatin1String(kDocumentPath), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A server typed without a scheme ends here: "myhost" parses as a relative path with no host.
    // Only a file address may lack one.
    if (!url.isValid() || (scheme != QLatin1String("file") && url.host().isEmpty())) {
        logWarning("The render quality presets server \"%s\" is not a valid address.",
                   server.toUtf8().constData());
        return QUrl();
    }
    // Changing the scheme keeps an explicit port, so http on port 8080 of a remote host becomes
    // https on 8080. Loopback hosts stay on http.
    if (scheme == QLatin1String("http") && !isLoopback(url.host())) {
        // A server elsewhere is asked over TLS, never in the clear.
        url.setScheme(QStringLiteral("https"));
    } else if (scheme != QLatin1String("file") && scheme != QLatin1String("http") &&
               scheme != QLatin1String("https")) {
        logWarning(
            "The render quality presets are not fetched from \"%s\": only file, http and https addresses are.",
            server.toUtf8().constData());
        return QUrl();
    }
    return url;
}

// Blocks until the document has arrived or the time is up, and returns true only once the new copy
// is on disk.
bool RenderQualityPresets::download(int timeoutMs) {
    // The wait below runs events, which may ask for another download: the first one finishes.
    if (m_downloading) return false;
    const QUrl url = documentUrl();
    if (!url.isValid()) return false;
    // Every path from here must reach the reset below the block, or all later downloads would be
    // refused.
    m_downloading = true;
    QByteArray body;
    bool received = false;
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        // Declared after the manager, so the reply is destroyed before the manager that made it.
        std::unique_ptr<QNetworkReply> reply(getBounded(manager, request, kMaxDocumentBytes));
        QElapsedTimer waited;
        waited.start();
        // With a timeout of 0 the loop is never entered. Each pass may sleep 10 ms, so the wait
        // can run slightly over.
        while (!reply->isFinished() && waited.elapsed() <= timeoutMs - 1) {
            // The reply makes progress only while events run. User input is held back, so clicks
            // and keys are not handled in the middle of the wait.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (!reply->isFinished()) QThread::msleep(10);
        }
        // Tested before success, so that an oversized answer is never read into body even if it
        // finished without error. Exactly 1048576 bytes still passes the second test.
        if (replyPassedLimit(reply.get()) ||
            (reply->isFinished() && reply->bytesAvailable() > kMaxDocumentBytes)) {
            logWarning(
                "The render quality presets from %s are larger than %lld bytes; the cached copy stays.",
                url.toString().toUtf8().constData(), static_cast<long long>(kMaxDocumentBytes));
            reply->abort();
        } else if (reply->isFinished() && reply->error() == QNetworkReply::NoError) {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // A file address has no HTTP status, so a missing one counts as success. An empty 204
            // answer gets through here but fails the document check below.
            received = !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
            body = reply->readAll();
        } else if (!reply->isFinished()) {
            logInfo("The render quality presets did not arrive within %d ms.", timeoutMs);
            reply->abort();
        } else {
            logInfo("The render quality presets could not be fetched: %s",
                    reply->errorString().toUtf8().constData());
        }
    }
    m_downloading = false;
    if (!received) return false;
    if (!isUsablePresetsDocument(body)) {
        logWarning("The render quality presets from %s are not a presets document; the cached copy stays.",
                   url.toString().toUtf8().constData());
        return false;
    }
    QDir().mkpath(m_folder);  // a folder that cannot be made fails the write, with its reason
    QString error;
    if (writeAtomically(presetsPath(), body, error)) return true;
    logError("Failed to write the render quality presets to %s (%s)", presetsPath().toUtf8().constData(),
             error.toUtf8().constData());
    return false;
}

// Fails only if the file can't be loaded or isn't a JSON object, and sets error only then. An
// absent name, or one whose value is not an object, returns true and leaves options untouched. The
// values written by saveCustom are found under the name "Custom" with custom set.
bool RenderQualityPresets::apply(const QString& name, bool custom, nebx::PropertyList& options,
                                 QString& error) const {
    const QString path = custom ? customPath() : presetsPath();
    nebx::JsonDocument doc;
    const TsUtils::ErrorCode result = nebx::loadRapidJSONDocFromFile(doc, path.toUtf8().constData());
    if (!result.isOk()) {
        error = QString::fromUtf8(result.toString().c_str());
        return false;
    }
    if (!doc.IsObject()) {
        error = QStringLiteral("The render quality presets file %1 does not hold a JSON object").arg(path);
        return false;
    }
    const QByteArray member = name.toUtf8();
    auto it = doc.FindMember(member.constData());
    if (it != doc.MemberEnd() && it->value.IsObject()) options.loadFromJson(it->value);
    return true;
}

// Returns true when the custom file holds a JSON object, creating it as {} if absent. Valid JSON
// of another kind, such as [], is moved aside like a broken file.
bool RenderQualityPresets::ensureCustomDocument() {
    const QString path = customPath();
    nebx::JsonDocument doc;
    if (QFileInfo::exists(path)) {
        if (nebx::loadRapidJSONDocFromFile(doc, path.toUtf8().constData()).isOk() && doc.IsObject())
            return true;
        // Never overwrite what the user may still want: it goes aside first.
        QString aside = path + QStringLiteral(".bak");
        // Looks for the first free name: with .bak and .bak1 taken, the file becomes .bak2, so
        // earlier backups survive.
        for (int n = 1; QFileInfo::exists(aside); ++n) aside = path + QStringLiteral(".bak%1").arg(n);
        if (!QFile::rename(path, aside)) {
            logError("Failed to move the unreadable custom quality preset %s aside",
                     path.toUtf8().constData());
            return false;
        }
        m_lastBackup = aside;
        logWarning("The custom quality preset %s could not be read; it was kept as %s.",
                   path.toUtf8().constData(), aside.toUtf8().constData());
    }
    QDir().mkpath(m_folder);
    QString error;
    if (writeAtomically(path, QByteArrayLiteral("{}"), error)) return true;
    logError("Failed to open file %s for writing (%s)", path.toUtf8().constData(),
             error.toUtf8().constData());
    return false;
}

bool RenderQualityPresets::saveCustom(const nebx::PropertyList* options, bool saveValues) {
    if (!ensureCustomDocument()) return false;
    const QByteArray path = customPath().toUtf8();
    nebx::JsonDocument doc;
    if (!nebx::loadRapidJSONDocFromFile(doc, path.constData()).isOk() || !doc.IsObject()) return false;
    // Without values to save, the call has only made sure that a readable document exists.
    if (!saveValues || !options) return true;
    auto it = doc.FindMember("Custom");
    if (it == doc.MemberEnd()) {
        doc.AddMember("Custom", rapidjson::Value(rapidjson::kObjectType), doc.GetAllocator());
        // Adding a member can reallocate the object's storage and invalidate iterators, so the new
        // member is looked up again.
        it = doc.FindMember("Custom");
    }
    // Empties the member first, so options from an earlier save don't linger, and turns a value of
    // another type into an object. Other members of the document are kept.
    it->value.SetObject();
    const QualityOptionsFilter filter;
    options->saveToJson(it->value, doc.GetAllocator(), &filter);
    const TsUtils::ErrorCode saved = nebx::saveRapidJSONDocToFile(path.constData(), doc);
    if (!saved.isOk()) {
        logError("%s", saved.toString().c_str());
        return false;
    }
    return true;
}

}  // namespace kestrix
