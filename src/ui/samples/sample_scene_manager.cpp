#include "src/ui/samples/sample_scene_manager.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>

#include "sdkutils/log/log.h"
#include "src/ui/samples/maker_services.h"

namespace kestrix {

namespace {

TamiroSampleSceneManager* s_instance = nullptr;

// The list carries Base64 thumbnails; a few megabytes at most. The scene-changes file is read
// whole before it is saved.
constexpr qint64 kMaxListBytes = 32ll << 20;
constexpr qint64 kMaxSceneChangesBytes = 256ll << 20;
// The archive reply buffers at most this much between two writes to disk.
constexpr qint64 kReadBufferBytes = 8ll << 20;
constexpr int kMaxFolderNameLength = 120;

bool isRunningState(int state) { return state >= kSampleDownloading && state <= kSampleUnzipping; }

// Sleeps ms in steps, false as soon as the thread is asked to stop.
bool sleepUnlessInterrupted(QThread* thread, int ms, int step) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (thread->isInterruptionRequested()) return false;
        QThread::msleep(
            static_cast<unsigned long>(std::max<qint64>(1, std::min<qint64>(step, ms - timer.elapsed()))));
    }
    return !thread->isInterruptionRequested();
}

}  // namespace

int registerSampleSceneDataMetaType() {
    // The dummy pointer makes this the type's own registration rather than an alias of it.
    static const int id = qRegisterMetaType<SampleSceneData>(
        "SampleSceneData", reinterpret_cast<SampleSceneData*>(quintptr(-1)));
    return id;
}

QString SampleSceneData::archiveBaseName() const {
    return downloadURL.split(QLatin1Char('/')).last().split(QLatin1Char('.')).first();
}

QString sampleFolderName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
                            c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
        out += unsafe ? QLatin1Char('_') : c;
    }
    auto trimmable = [](QChar c) { return c == QLatin1Char('.') || c.isSpace(); };
    while (!out.isEmpty() && trimmable(out.front())) out.remove(0, 1);
    while (!out.isEmpty() && trimmable(out.back())) out.chop(1);
    if (out.size() > kMaxFolderNameLength) {
        out.truncate(kMaxFolderNameLength);
        while (!out.isEmpty() && trimmable(out.back())) out.chop(1);
    }
    return out;
}

// ---- DownloadThread

DownloadThread::DownloadThread(TamiroSampleSceneManager* manager, int index, bool sceneChangesOnly)
    : QThread(manager), m_manager(manager), m_index(index), m_sceneChangesOnly(sceneChangesOnly) {
    setObjectName(QStringLiteral("SampleDownload"));
}

void DownloadThread::run() {
    TamiroSampleSceneManager::Record* r = m_manager->record(m_index);
    if (r) {
        // The record belongs to the one thread that moves it out of a resting state: a second
        // request for the same sample finds it taken and does nothing.
        bool claimed = false;
        int state = r->state.load();
        if (!m_sceneChangesOnly) {
            claimed =
                state == kSampleNotDownloaded && r->state.compare_exchange_strong(state, kSampleDownloading);
        } else {
            while (!isRunningState(state) && !claimed)
                claimed = r->state.compare_exchange_weak(state, kSampleDownloading);
        }
        if (claimed) {
            Q_EMIT m_manager->sampleSceneDataUpdated(m_index);
            QNetworkAccessManager network;
            const bool ok = m_sceneChangesOnly ? m_manager->downloadSceneChanges(m_index, this, network)
                                               : m_manager->downloadScene(m_index, this, network);
            if (ok) {
                m_manager->setState(m_index, kSampleReady);
            } else if (r->state.load() != kSampleError) {
                m_manager->setState(m_index, kSampleNotDownloaded);
            }
        }
    }
    m_manager->removeActive(this);
}

// ---- TamiroSampleSceneManager

TamiroSampleSceneManager::TamiroSampleSceneManager() {
    registerSampleSceneDataMetaType();
    s_instance = this;
}

TamiroSampleSceneManager* TamiroSampleSceneManager::instance() {
    if (!s_instance) new TamiroSampleSceneManager();
    return s_instance;
}

bool TamiroSampleSceneManager::exists() { return s_instance != nullptr; }

TamiroSampleSceneManager::~TamiroSampleSceneManager() {
    std::vector<DownloadThread*> running;
    {
        std::lock_guard<std::mutex> lock(m_activeLock);
        running = m_active;
    }
    for (DownloadThread* thread : running) cancelDownload(thread->sampleIndex());
    // Threads of the same sample that cancel did not find by its index.
    for (QObject* child : children())
        if (auto* thread = qobject_cast<DownloadThread*>(child)) {
            thread->requestInterruption();
            thread->wait();
        }
    if (s_instance == this) s_instance = nullptr;
}

void TamiroSampleSceneManager::setDownloadFolder(const QString& folder) {
    if (folder == m_downloadFolder) return;
    if (activeDownloadCount() > 0) {
        logWarning("Sample scene: the download folder stays %s while downloads run.",
                   m_downloadFolder.toUtf8().constData());
        return;
    }
    m_downloadFolder = folder;
}

QString TamiroSampleSceneManager::decoderPath() const {
    return m_decoderPath.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/7zdec")
                                   : m_decoderPath;
}

QString TamiroSampleSceneManager::bundledFolder() const {
    return m_bundledFolder.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/samples")
                                     : m_bundledFolder;
}

QStringList TamiroSampleSceneManager::bundledScenes() const {
    const QDir folder(bundledFolder());
    QStringList scenes;
    if (!folder.exists()) return scenes;
    for (const QFileInfo& file :
         folder.entryInfoList({QStringLiteral("*.tsscene")}, QDir::Files | QDir::Readable, QDir::Name))
        scenes << file.absoluteFilePath();
    return scenes;
}

TamiroSampleSceneManager::Record* TamiroSampleSceneManager::record(int index) const {
    if (index < 0 || index >= static_cast<int>(m_records.size())) return nullptr;
    return const_cast<Record*>(&m_records[static_cast<size_t>(index)]);
}

SampleSceneData TamiroSampleSceneManager::sample(int index) const {
    const Record* r = record(index);
    if (!r) return SampleSceneData();
    SampleSceneData data = r->fixed;
    data.state = r->state.load();
    data.progress = r->progress.load();
    if (r->scenePathKnown.load()) data.scenePath = sceneChangesPath(*r);
    return data;
}

QString TamiroSampleSceneManager::sceneFolder(const SampleSceneData& data) const {
    return m_downloadFolder + QLatin1Char('/') + sampleFolderName(data.name) + QLatin1Char('/');
}

QString TamiroSampleSceneManager::archivePath(const Record& r) const {
    return sceneFolder(r.fixed) + r.fixed.archiveBaseName() + QStringLiteral(".7z");
}
QString TamiroSampleSceneManager::scenePath(const Record& r) const {
    return sceneFolder(r.fixed) + r.fixed.archiveBaseName() + QStringLiteral(".tsscene");
}
QString TamiroSampleSceneManager::sceneChangesPath(const Record& r) const {
    return sceneFolder(r.fixed) + r.fixed.archiveBaseName() + QStringLiteral(".kestrix");
}

bool TamiroSampleSceneManager::isInsideDownloadFolder(const QString& folder) const {
    const QString root = QFileInfo(m_downloadFolder).canonicalFilePath();
    if (root.isEmpty()) return false;
    const QFileInfo info(QDir::cleanPath(folder));
    if (info.fileName().isEmpty()) return false;
    const QString path = info.exists() ? info.canonicalFilePath()
                                       : QFileInfo(info.absolutePath()).canonicalFilePath() +
                                             QLatin1Char('/') + info.fileName();
    return path != root && QFileInfo(path).absolutePath() == root;
}

void TamiroSampleSceneManager::setState(int index, int state) {
    if (Record* r = record(index)) r->state.store(state);
    Q_EMIT sampleSceneDataUpdated(index);
}

QString TamiroSampleSceneManager::stalledMessage() const {
    return QStringLiteral("ERROR during downloading! The server sent nothing for %1 s.")
        .arg((m_timings.stallMs + 999) / 1000);
}

void TamiroSampleSceneManager::reportError(int index, const QString& message) {
    logError("Sample scene: %s", message.toUtf8().constData());
    setState(index, kSampleError);
    Q_EMIT errorDuringDownload(message);
}

int TamiroSampleSceneManager::activeDownloadCount() const {
    std::lock_guard<std::mutex> lock(m_activeLock);
    return static_cast<int>(m_active.size());
}

void TamiroSampleSceneManager::removeActive(DownloadThread* thread) {
    std::lock_guard<std::mutex> lock(m_activeLock);
    m_active.erase(std::remove(m_active.begin(), m_active.end(), thread), m_active.end());
}

bool TamiroSampleSceneManager::fetchSampleSceneList() {
    if (!m_network) m_network = new QNetworkAccessManager(this);
    // The limit holds while the list arrives: a fast answer without end would fill memory for
    // the whole wait.
    QNetworkReply* reply =
        getBounded(*m_network, configServerUrl(QStringLiteral("/kestrix/sample_scenes.json")), kMaxListBytes);
    QElapsedTimer timer;
    timer.start();
    while (!reply->isFinished()) {
        if (timer.elapsed() >= m_timings.listWaitMs) break;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(static_cast<unsigned long>(m_timings.sleepMs));
    }
    if (!reply->isFinished()) reply->abort();
    if (replyPassedLimit(reply) || reply->bytesAvailable() > kMaxListBytes) {
        logError("Couldn't fetch Sample Scenes! Reply error: the list is larger than %lld bytes",
                 static_cast<long long>(kMaxListBytes));
        reply->deleteLater();
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        logError("Couldn't fetch Sample Scenes! Reply error: %s", reply->errorString().toUtf8().constData());
        reply->deleteLater();
        return false;
    }
    const QByteArray body = reply->readAll();
    reply->deleteLater();

    rapidjson::Document document;
    // Iterative: a deeply nested answer cannot exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(body.constData(), static_cast<size_t>(body.size()));
    if (document.HasParseError()) {
        logError("Couldn't fetch Sample Scenes! Parser error: %s",
                 QByteArray::number(static_cast<int>(document.GetParseError())).constData());
        return false;
    }
    if (!document.IsObject()) return false;
    const auto scenes = document.FindMember("scenes");
    if (scenes == document.MemberEnd() || !scenes->value.IsArray()) return false;
    static const char* const kMembers[] = {"name", "creator", "size", "thumbnail", "downloadURL"};
    for (const rapidjson::Value& element : scenes->value.GetArray()) {
        if (!element.IsObject()) continue;
        QString texts[5];
        bool complete = true, strings = true;
        for (int m = 0; m < 5; ++m) {
            const auto member = element.FindMember(kMembers[m]);
            if (member == element.MemberEnd()) {
                complete = false;
                break;
            }
            if (!member->value.IsString()) {
                strings = false;
                continue;
            }
            texts[m] = QString::fromUtf8(member->value.GetString(),
                                         static_cast<int>(member->value.GetStringLength()));
        }
        if (!complete) continue;
        if (!strings) {
            logWarning("Sample scene list: an entry whose members are not all texts is skipped.");
            continue;
        }
        SampleSceneData data;
        data.name = texts[0];
        data.creator = texts[1];
        data.size = texts[2];
        data.thumbnail = texts[3];
        data.downloadURL = texts[4];
        const QString folder = sampleFolderName(data.name);
        const QUrl url(data.downloadURL);
        const QString scheme = url.scheme().toLower();
        if (folder.isEmpty()) {
            logWarning(
                "Sample scene list: the name \"%s\" gives no usable folder name; the entry is skipped.",
                data.name.toUtf8().constData());
            continue;
        }
        if (!url.isValid() || url.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            logWarning("Sample scene list: \"%s\" is not a web address; the entry is skipped.",
                       data.downloadURL.toUtf8().constData());
            continue;
        }
        if (sampleFolderName(data.archiveBaseName()) != data.archiveBaseName() ||
            data.archiveBaseName().isEmpty()) {
            logWarning(
                "Sample scene list: the archive of \"%s\" has no usable file name; the entry is skipped.",
                data.name.toUtf8().constData());
            continue;
        }
        data.index = static_cast<int>(m_records.size());
        Record& r = m_records.emplace_back();
        r.fixed = data;
        r.folderName = folder;
        checkDownloaded(data.index);
    }
    return true;
}

bool TamiroSampleSceneManager::checkDownloaded(int index) {
    Record* r = record(index);
    // A running download decides for itself.
    if (!r || isRunningState(r->state.load())) return false;
    if (!QFileInfo::exists(sceneChangesPath(*r)) || !QFileInfo::exists(scenePath(*r))) return false;
    r->scenePathKnown.store(true);
    r->state.store(kSampleReady);
    return true;
}

void TamiroSampleSceneManager::startDownload(int index, bool sceneChangesOnly) {
    if (!record(index)) return;
    auto* thread = new DownloadThread(this, index, sceneChangesOnly);
    {
        // Listed before it starts, so that its own removal at the end always finds it.
        std::lock_guard<std::mutex> lock(m_activeLock);
        m_active.push_back(thread);
    }
    thread->start(QThread::InheritPriority);
}

bool TamiroSampleSceneManager::clearError(int index) {
    Record* r = record(index);
    int state = kSampleError;
    if (!r || !r->state.compare_exchange_strong(state, kSampleNotDownloaded)) return false;
    r->progress.store(0);
    Q_EMIT sampleSceneDataUpdated(index);
    return true;
}

void TamiroSampleSceneManager::cancelDownload(int index) {
    Record* r = record(index);
    if (!r) return;
    DownloadThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_activeLock);
        for (DownloadThread* t : m_active)
            if (t->sampleIndex() == index) {
                thread = t;
                break;
            }
    }
    if (!thread) return;
    thread->requestInterruption();
    thread->quit();
    thread->wait();
    if (r->state.load() != kSampleReady) {
        r->state.store(kSampleNotDownloaded);
        r->progress.store(0);
        Q_EMIT sampleSceneDataUpdated(index);
    }
    removeActive(thread);
}

void TamiroSampleSceneManager::setSampleStateForTesting(int index, int state, int progress) {
    if (Record* r = record(index)) {
        r->progress.store(progress);
        r->state.store(state);
    }
}

bool TamiroSampleSceneManager::deleteFromDisk(int index) {
    Record* r = record(index);
    if (!r || isRunningState(r->state.load())) return false;
    const QString folder = sceneFolder(r->fixed);
    if (QFileInfo(folder).exists()) {
        if (!isInsideDownloadFolder(folder)) {
            logError("Sample scene: %s is not a folder of the download folder %s; it is not deleted.",
                     folder.toUtf8().constData(), m_downloadFolder.toUtf8().constData());
            return false;
        }
        QDir(folder).removeRecursively();
    }
    r->scenePathKnown.store(false);
    r->progress.store(0);
    setState(index, kSampleNotDownloaded);
    return true;
}

bool TamiroSampleSceneManager::downloadScene(int index, DownloadThread* thread,
                                             QNetworkAccessManager& network) {
    Record& r = *record(index);
    if (QFileInfo::exists(sceneChangesPath(r)) && QFileInfo::exists(scenePath(r))) {
        r.scenePathKnown.store(true);
        return true;
    }
    if (!QFileInfo(m_downloadFolder).isDir() && !QDir().mkpath(m_downloadFolder)) {
        reportError(index,
                    QStringLiteral("Could not create download directory (%1), probably due to access rights!")
                        .arg(m_downloadFolder));
        return false;
    }
    const QString folder = sceneFolder(r.fixed);
    if (!isInsideDownloadFolder(folder) || (!QFileInfo(folder).isDir() && !QDir().mkdir(folder))) {
        reportError(index,
                    QStringLiteral("Could not create download directory (%1), probably due to access rights!")
                        .arg(folder));
        return false;
    }

    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(r.fixed.downloadURL)));
    reply->setReadBufferSize(kReadBufferBytes);
    const QString archive = archivePath(r);
    QFile file(archive);
    auto fail = [&](const QString& message) {
        reply->abort();
        reply->deleteLater();
        file.close();
        file.remove();
        if (!message.isEmpty()) reportError(index, message);
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reply->abort();
        reply->deleteLater();
        reportError(index, QStringLiteral("Could not write .7z file (%1) to disk!").arg(archive));
        return false;
    }
    // A server that stops sending would otherwise leave the sample downloading for good.
    QElapsedTimer quiet;
    quiet.start();
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [&r, &quiet](qint64 received, qint64 total) {
            quiet.restart();
            if (total > 0)
                r.progress.store(
                    static_cast<int>(static_cast<float>(received) / static_cast<float>(total) * 100.0f));
        });
    const QString writeFailed = QStringLiteral("Could not write .7z file (%1) to disk!").arg(archive);
    while (!reply->isFinished()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        setState(index, kSampleDownloading);
        QThread::msleep(static_cast<unsigned long>(m_timings.sleepMs));
        if (thread->isInterruptionRequested()) {
            fail(QString());
            setState(index, kSampleNotDownloaded);
            return false;
        }
        if (quiet.elapsed() >= m_timings.stallMs) {
            logWarning("Sample scene: the archive %s stopped arriving.",
                       r.fixed.downloadURL.toUtf8().constData());
            return fail(stalledMessage());
        }
        if (reply->bytesAvailable() > 0 && file.write(reply->readAll()) < 0) return fail(writeFailed);
    }
    // An error page, a refused connection or a cut-off transfer is no archive: handed to the
    // decoder, it came back as an unzipping error. A reply that ended in an error after all its
    // announced bytes had arrived is still kept.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    const qint64 received = file.pos() + reply->bytesAvailable();
    const bool answered = status >= 200 && status < 300;
    if (reply->error() == QNetworkReply::NoError && !answered)
        return fail(QStringLiteral("ERROR during downloading! The server answered %1 %2.")
                        .arg(status)
                        .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    // A connection closed before the announced length can also end without an error.
    const bool cutOff = announced > 0 && received < announced;
    if (reply->error() != QNetworkReply::NoError || cutOff) {
        const QString reason =
            reply->error() != QNetworkReply::NoError
                ? reply->errorString()
                : QStringLiteral("Only %1 of its %2 bytes arrived.").arg(received).arg(announced);
        if (!answered || announced <= 0 || cutOff) {
            logWarning("Sample scene: the archive %s did not arrive whole: %s",
                       r.fixed.downloadURL.toUtf8().constData(), reason.toUtf8().constData());
            return fail(QStringLiteral("ERROR during downloading! %1").arg(reason));
        }
        logWarning(
            "Sample scene: all %lld announced bytes of the archive %s arrived, though the transfer "
            "ended with an error; it is kept: %s",
            static_cast<long long>(announced), r.fixed.downloadURL.toUtf8().constData(),
            reason.toUtf8().constData());
    }
    setState(index, kSampleWritingToDisk);
    if (file.write(reply->readAll()) < 0) return fail(writeFailed);
    reply->deleteLater();
    if (!file.flush()) return fail(writeFailed);
    file.close();
    setState(index, kSampleUnzipping);

    if (!unpackArchive(index, archive, folder, thread)) {
        QFile::remove(archive);
        return false;
    }
    // The decoder has ended; the scene must be there now, the poll is a last check.
    bool present = QFileInfo::exists(scenePath(r));
    for (int i = 0; !present && i < m_timings.scenePolls; ++i) {
        if (!sleepUnlessInterrupted(thread, m_timings.scenePollMs, m_timings.sleepMs)) {
            QFile::remove(archive);
            setState(index, kSampleNotDownloaded);
            return false;
        }
        present = QFileInfo::exists(scenePath(r));
    }
    if (!present) {
        QFile::remove(archive);
        reportError(index, QStringLiteral("TSScene unzipping failed!"));
        return false;
    }
    setState(index, kSampleCleaningUp);
    if (!QFile::remove(archive)) logError("Could not delete %s!", archive.toUtf8().constData());
    if (thread->isInterruptionRequested()) {
        setState(index, kSampleNotDownloaded);
        return false;
    }
    return downloadSceneChanges(index, thread, network);
}

bool TamiroSampleSceneManager::unpackArchive(int index, const QString& archive, const QString& folder,
                                             DownloadThread* thread) {
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        reportError(index,
                    QStringLiteral("Could not create unzip directory (%1), probably due to access rights!")
                        .arg(folder));
        return false;
    }
    const QString failed = QStringLiteral("Error during unzipping of zip file (%1)").arg(archive);
    QProcess decoder;
    decoder.setWorkingDirectory(folder);
    decoder.setProcessChannelMode(QProcess::MergedChannels);
    decoder.start(decoderPath(), {QStringLiteral("x"), archive});
    if (!decoder.waitForStarted(30000)) {
        logError("The decoder %s could not be started: %s", decoderPath().toUtf8().constData(),
                 decoder.errorString().toUtf8().constData());
        reportError(index, failed);
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (!decoder.waitForFinished(std::max(10, m_timings.sleepMs))) {
        if (decoder.state() == QProcess::NotRunning) break;
        if (thread->isInterruptionRequested()) {
            decoder.kill();
            decoder.waitForFinished(5000);
            return false;
        }
        if (timer.elapsed() >= m_timings.decoderWaitMs) {
            decoder.kill();
            decoder.waitForFinished(5000);
            logError("The decoder did not finish unpacking %s within %d s.", archive.toUtf8().constData(),
                     m_timings.decoderWaitMs / 1000);
            reportError(index, failed);
            return false;
        }
    }
    if (decoder.exitStatus() != QProcess::NormalExit || decoder.exitCode() != 0) {
        const QByteArray output = decoder.readAll();
        reportError(index, failed);
        logError("%s", output.constData());
        return false;
    }
    return true;
}

bool TamiroSampleSceneManager::downloadSceneChanges(int index, DownloadThread* thread,
                                                    QNetworkAccessManager& network) {
    Record& r = *record(index);
    setState(index, kSampleDownloading);
    r.scenePathKnown.store(true);
    QString url = r.fixed.downloadURL;
    const int dot = url.lastIndexOf(QLatin1Char('.'));
    url = (dot > url.lastIndexOf(QLatin1Char('/')) ? url.left(dot) : url) + QStringLiteral(".kestrix");

    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url)));
    QByteArray body;
    QElapsedTimer quiet;
    quiet.start();
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&quiet] { quiet.restart(); });
    while (!reply->isFinished()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(static_cast<unsigned long>(m_timings.sleepMs));
        if (thread->isInterruptionRequested()) {
            setState(index, kSampleNotDownloaded);
            reply->abort();
            reply->deleteLater();
            return false;
        }
        if (quiet.elapsed() >= m_timings.stallMs) {
            reply->abort();
            reply->deleteLater();
            reportError(index, stalledMessage());
            return false;
        }
        body += reply->readAll();
        if (body.size() > kMaxSceneChangesBytes) {
            reply->abort();
            reply->deleteLater();
            reportError(
                index,
                QStringLiteral("ERROR during downloading! %1").arg("The scene-changes file is too large."));
            return false;
        }
    }
    if (reply->error() != QNetworkReply::NoError) {
        reportError(index, QStringLiteral("ERROR during downloading! %1").arg(reply->errorString()));
        reply->deleteLater();
        return false;
    }
    body += reply->readAll();
    reply->deleteLater();
    // What the application will open must at least be JSON; a broken answer keeps the file the
    // user has.
    rapidjson::Document check;
    check.Parse<rapidjson::kParseIterativeFlag>(body.constData(), static_cast<size_t>(body.size()));
    if (check.HasParseError() || !check.IsObject()) {
        reportError(index,
                    QStringLiteral("ERROR during downloading! %1")
                        .arg(QStringLiteral("The scene-changes file %1 is not a JSON object.").arg(url)));
        return false;
    }
    const QString path = sceneChangesPath(r);
    // Written whole or not at all: a failed write keeps the file the user had.
    QSaveFile file(path);
    if (!isInsideDownloadFolder(sceneFolder(r.fixed)) || !file.open(QIODevice::WriteOnly) ||
        file.write(body) != body.size() || !file.commit()) {
        reportError(index, QStringLiteral("Could not save %1 to disk!").arg(path));
        return false;
    }
    return true;
}

}  // namespace kestrix
