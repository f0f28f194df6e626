// The maker's sample scenes: the list from the configuration server, one record per sample
// with its download state, and the downloads, each on a DownloadThread of its own. A sample's
// folder under the download folder holds its tsscene (unpacked from a 7-Zip archive by the
// project's own decoder, 7zdec, beside the executable) and its .kestrix scene-changes file,
// which is what the application opens.
//
// Threads: the list, startDownload, cancelDownload and the manager's end run on the GUI
// thread. A record's name, texts, URL and paths are fixed when the list is read; only its
// state and progress change afterwards, as atomics, so the GUI thread reads whole snapshots
// (sample()) while a download runs. A record is claimed by one thread at a time.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

class QNetworkAccessManager;

namespace kestrix {

enum SampleSceneState : int {
    kSampleError = -1,
    kSampleNotDownloaded = 0,
    kSampleDownloading = 1,
    kSampleWritingToDisk = 2,
    kSampleCleaningUp = 3,
    kSampleUnzipping = 4,
    kSampleReady = 5,
};

// One sample scene of the maker's list, passed by value.
struct SampleSceneData {
    QString name;  // as the list gives it, for display
    QString creator;
    QString size;
    QString thumbnail;  // Base64 of a PNG picture
    QString downloadURL;
    int state = kSampleNotDownloaded;
    int progress = 0;  // per cent
    int index = -1;
    QString scenePath;  // the sample's .kestrix once known (Ready, or its download begun)

    // The archive's file name up to its first ".": ".../Atrium.r2.7z" gives "Atrium".
    QString archiveBaseName() const;
};

// Registers SampleSceneData under the name "SampleSceneData" once and returns its id.
int registerSampleSceneDataMetaType();

// The folder name a sample's display name becomes: separators, ":", control characters and
// leading or trailing dots and spaces replaced or removed; empty when nothing usable remains
// (also for "." and "..").
QString sampleFolderName(const QString& name);

// The waits of the list fetch and the downloads, in milliseconds.
struct SampleSceneTimings {
    int sleepMs = 10;            // between polls of a transfer
    int listWaitMs = 5000;       // the list fetch gives up after this
    int decoderWaitMs = 600000;  // the decoder is killed after this
    int scenePolls = 300;        // checks for the unpacked scene ...
    int scenePollMs = 1000;      // ... this far apart
    int stallMs = 60000;         // a transfer that brings nothing for this long has failed
};

class TamiroSampleSceneManager;

class DownloadThread : public QThread {
    Q_OBJECT

public:
    DownloadThread(TamiroSampleSceneManager* manager, int index, bool sceneChangesOnly);
    int sampleIndex() const { return m_index; }

protected:
    void run() override;

private:
    TamiroSampleSceneManager* m_manager;
    int m_index = -1;
    bool m_sceneChangesOnly = false;
};

class TamiroSampleSceneManager : public QObject {
    Q_OBJECT

public:
    // The one manager, made when there is none.
    static TamiroSampleSceneManager* instance();
    static bool exists();
    // Cancels every active download, one after the other, and clears the instance.
    ~TamiroSampleSceneManager() override;

    // Kept while a download runs: its thread reads the folder (a home window built again
    // during a download sets it once more).
    void setDownloadFolder(const QString& folder);
    const QString& downloadFolder() const { return m_downloadFolder; }
    // The decoder program; by default 7zdec beside the executable.
    void setDecoderPath(const QString& path) { m_decoderPath = path; }
    QString decoderPath() const;
    // The scenes that came with the program: by default the folder samples beside the executable.
    void setBundledFolder(const QString& folder) { m_bundledFolder = folder; }
    QString bundledFolder() const;
    // The absolute paths of the bundled folder's scene files (*.tsscene, not its subfolders), in
    // the order of their names; none when the folder is missing. A scene-changes file beside a
    // scene is found by the scene's loading.
    QStringList bundledScenes() const;
    void setTimings(const SampleSceneTimings& timings) { m_timings = timings; }
    const SampleSceneTimings& timings() const { return m_timings; }

    // Blocking, at most about listWaitMs; pending events other than input are handled
    // meanwhile. Failures are logged and leave the list empty; false when no list was read.
    bool fetchSampleSceneList();
    int sampleCount() const { return static_cast<int>(m_records.size()); }
    // A snapshot of the record; a default record (index -1) outside the list.
    SampleSceneData sample(int index) const;
    // Both files of the sample on disk: the record becomes Ready.
    bool checkDownloaded(int index);
    // A new thread for the sample; it does nothing when the sample is already being fetched,
    // nor after its download failed.
    void startDownload(int index, bool sceneChangesOnly);
    // The user's new request after a failed download: the record leaves Error, so that the
    // download starts afresh (the network may be back); false when it was not in Error.
    bool clearError(int index);
    // Blocks until the sample's thread has ended.
    void cancelDownload(int index);
    int activeDownloadCount() const;
    // download folder/<folder name>/
    QString sceneFolder(const SampleSceneData& data) const;
    // "Delete from disk": removes the sample's folder (only a direct child of the download
    // folder) and makes the record NotDownloaded.
    bool deleteFromDisk(int index);
    // Tests of the views: puts a record in a state without a download.
    void setSampleStateForTesting(int index, int state, int progress);

Q_SIGNALS:
    void sampleSceneDataUpdated(int index);
    void errorDuringDownload(QString errorString);

private:
    friend class DownloadThread;
    struct Record {
        SampleSceneData fixed;  // state, progress and scenePath unused here
        QString folderName;
        std::atomic<int> state{kSampleNotDownloaded};
        std::atomic<int> progress{0};
        std::atomic<bool> scenePathKnown{false};
    };
    TamiroSampleSceneManager();

    Record* record(int index) const;
    QString archivePath(const Record& r) const;
    QString scenePath(const Record& r) const;
    QString sceneChangesPath(const Record& r) const;
    // Whether path (existing or not) lies directly below the canonical download folder.
    bool isInsideDownloadFolder(const QString& folder) const;
    void setState(int index, int state);
    void reportError(int index, const QString& message);
    QString stalledMessage() const;
    // On the download thread.
    bool downloadScene(int index, DownloadThread* thread, QNetworkAccessManager& network);
    bool unpackArchive(int index, const QString& archive, const QString& folder, DownloadThread* thread);
    bool downloadSceneChanges(int index, DownloadThread* thread, QNetworkAccessManager& network);
    void removeActive(DownloadThread* thread);

    QNetworkAccessManager* m_network = nullptr;
    std::deque<Record> m_records;
    mutable std::mutex m_activeLock;  // std::mutex: visible to the thread sanitizer
    std::vector<DownloadThread*> m_active;
    QString m_downloadFolder;
    QString m_decoderPath;
    QString m_bundledFolder;
    SampleSceneTimings m_timings;
};

}  // namespace kestrix

// Known to Qt by the name "SampleSceneData" only, registered on first use.
QT_BEGIN_NAMESPACE
template <>
struct QMetaTypeId<kestrix::SampleSceneData> {
    enum { Defined = 1 };
    static int qt_metatype_id() { return kestrix::registerSampleSceneDataMetaType(); }
};
QT_END_NAMESPACE
