// The asset-library import flows: dragged requests, imports with their de-duplication and
// placement, the service's own requests, the download of missing packages before a replay and
// the asset browser's usage flag.
#include "src/app/asset_library_controller.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "sdkutils/log/log.h"
#include "sdkutils/proxy/def_mesh_file.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/app_import.h"
#include "src/app/app_message_box.h"
#include "src/app/asset_library_host.h"
#include "src/app/live_link_watch.h"
#include "src/app/native_paths.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "tamiro.pb.h"

namespace kestrix {

namespace {

// Column-major 3x3 part times r (r by rows): the package turned in its own axes, the
// translation kept.
void turnPlacement(float t[12], const float r[3][3]) {
    float m[9];
    std::memcpy(m, t, sizeof m);
    for (int j = 0; j < 3; ++j)
        for (int row = 0; row < 3; ++row) {
            float v = 0.0f;
            for (int k = 0; k < 3; ++k) v += m[k * 3 + row] * r[k][j];
            t[j * 3 + row] = v;
        }
}

// Why the proxy loader would skip the geometry file, naming it; empty when its header and
// frame tables read.
QString geometryFileProblem(const QString& file) {
    const QByteArray path = file.toUtf8();  // as the import's document names it
    // A frame pattern ("shelf_####.tsmesh") names files the loader picks by the scene's frame.
    if (QFileInfo(file).fileName().contains('#')) return QString();
    std::unique_ptr<TsUtils::MeshFile> mesh(TsUtils::newMeshFile(path.constData()));
    if (!mesh) return QString("its geometry file \"%1\" is of no kind the loader reads").arg(file);
    const TsUtils::ErrorCode opened = mesh->initFromFile(path.constData());
    if (opened.isOk()) return QString();
    // The reader's first record names the file again: its causes say what is wrong.
    const TsUtils::ErrorRecord* first = opened.first();
    QString why;
    for (const TsUtils::ErrorRecord* r = first->cause ? first->cause : first; r; r = r->cause)
        why += (why.isEmpty() ? "" : ": ") + QString::fromUtf8(r->message);
    return QString("its geometry file \"%1\" cannot be read: %2").arg(file, why);
}

constexpr const char* kImportFailureTitle = "Failed to import Astrel asset";
// A quick answer shows no window; a slow one shows it this soon.
constexpr int kImportWaitViewMs = 300;

bool allZero(const float t[12]) {
    for (int i = 0; i < 12; ++i)
        if (t[i] != 0.0f) return false;
    return true;
}

}  // namespace

AstrelClient& AssetLibraryController::client() {
    if (!m_client) m_client = defaultAstrelClient();
    return *m_client;
}

bool AssetLibraryController::packageImported(const QString& key) const { return m_host.packageImported(key); }

bool AssetLibraryController::isMaterialPackage(const QString& packageId) {
    return client().packageCategory(packageId) == kAstrelMaterialCategory;
}

bool AssetLibraryController::placeAsset(const AstrelImportUserParameters& request,
                                        const AstrelImportResult& result, const float transform[12],
                                        bool recordImport, nebx::AppendedFileRecord* record, bool& recorded) {
    recorded = false;
    // An HDR environment's document holds nothing: its image becomes the environment.
    if (result.category == kAstrelHdriCategory) {
        for (const QString& file : result.textureFiles) {
            const QFileInfo image(file);
            const QString suffix = image.suffix().toLower();
            if (!(suffix == "hdr" || suffix == "exr") || !image.isFile() || !image.isReadable()) continue;
            // The renderer reads the image now, once: one that fails (cut short, damaged) would
            // leave the scene without it though the package counted as imported, and asking for
            // it again once the file is mended would do nothing.
            QString why;
            if (m_host.setEnvironmentImage(file, why)) return true;
            if (!why.isEmpty())
                logError("Astrel package \"%s\" (%s) not imported: its image \"%s\" cannot be read: %s",
                         result.name.toUtf8().constData(), request.packageId.toUtf8().constData(),
                         file.toUtf8().constData(), why.toUtf8().constData());
            return false;
        }
        logError("Astrel package \"%s\" (%s) not imported: it brings no HDR or EXR image that can be read",
                 result.name.toUtf8().constData(), request.packageId.toUtf8().constData());
        return false;
    }
    // The import's one document loads the package's geometry, material and lights.
    if (result.tsmatText.isEmpty()) return false;
    AstrelPackageInfo package;
    package.name = result.name.toStdString();
    package.key =
        (result.key.isEmpty() ? request.packageId + ":" + QString::number(request.revision) : result.key)
            .toStdString();
    package.materialFile = "astrel:" + package.key;
    package.tsmatText = result.tsmatText.toStdString();
    package.secondFile = pathToBytes(result.searchPaths).toStdString();
    package.kind = result.category;
    package.textureSizeCm[0] = result.textureWidthCm;
    package.textureSizeCm[1] = result.textureHeightCm;
    recorded = recordImport;
    return m_host.appendPackage(request, package, transform, recordImport, record);
}

AstrelPlacementTurn astrelPlacementTurn(const AstrelImportResult& result) {
    // A ceiling package is a floor asset turned over; a wall package stands up against the wall
    // (a quarter turn about X, Y up becoming Z up, then a half turn about the vertical).
    static const float halfTurnX[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    static const float quarterXHalfZ[3][3] = {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    if (result.ceiling) return halfTurnX;
    if (result.wall) return quarterXHalfZ;
    return nullptr;
}

bool AssetLibraryController::importAsset(const AstrelImportUserParameters& request, const float transform[12],
                                         bool recordImport, bool batch, nebx::AppendedFileRecord* record,
                                         bool tellService) {
    const QString key = astrelPackageKey(request);
    if (m_host.packageImported(key)) {
        // A package comes once per scene: the user who asked for it again learns why nothing came.
        if (!record)
            m_host.status(
                QString("Astrel package %1 is already in the scene: a package is imported once per scene")
                    .arg(request.packageId),
                10000, false);
        return true;
    }
    m_lastCancelled = false;
    m_lastProblem.clear();
    if (m_importing) {
        // The window runs its events while an import waits: the request came meanwhile.
        logWarning("Astrel package %s not imported: another import is under way",
                   request.packageId.toUtf8().constData());
        m_lastProblem = "Another Astrel import is under way: import this package again once it has ended.";
        return false;
    }
    AstrelImportResult result;
    const bool fetched = fetchPackage(request, tellService, !consoleMode && !record, result);
    m_lastCancelled = result.cancelled;
    // A request refused during the wait set its own problem meanwhile.
    m_lastProblem = !fetched || !result.filesResolved ? result.problem : QString();
    if (!fetched) return false;
    // Without its files the package would arrive empty and count as imported, so that asking for
    // it again once the service answers would do nothing.
    if (!result.filesResolved) {
        logError("Astrel package \"%s\" (%s) not imported: the service did not resolve its files",
                 result.name.toUtf8().constData(), request.packageId.toUtf8().constData());
        return false;
    }
    // A model whose geometry file is missing or broken would arrive without its mesh (the
    // loader skips the node with a log line) and count as imported, so that asking for it
    // again once the file is back would do nothing. A material package loads no geometry.
    if (result.category != kAstrelMaterialCategory && !result.geometryToken.isEmpty()) {
        const QString problem =
            result.geometryFile.isEmpty()
                ? QString("the service gave no path for its geometry file \"%1\"").arg(result.geometryToken)
                : geometryFileProblem(result.geometryFile);
        if (!problem.isEmpty()) {
            logError("Astrel package \"%s\" (%s) not imported: %s", result.name.toUtf8().constData(),
                     request.packageId.toUtf8().constData(), problem.toUtf8().constData());
            return false;
        }
    }

    // A material package is its material file: without it the package would arrive empty and
    // count as imported, as a model without its mesh would.
    if (result.category == kAstrelMaterialCategory && !result.materialProblem.isEmpty()) {
        logError("Astrel package \"%s\" (%s) not imported: its material file \"%s\" %s",
                 result.name.toUtf8().constData(), request.packageId.toUtf8().constData(),
                 result.materialFile.toUtf8().constData(), result.materialProblem.toUtf8().constData());
        return false;
    }

    float placement[12];
    std::memcpy(placement, transform, sizeof placement);
    if (const AstrelPlacementTurn turn = astrelPlacementTurn(result); turn && !allZero(placement))
        turnPlacement(placement, turn);
    (void)batch;  // the append has no batch form yet: each one finishes its own work
    bool recorded = false;
    if (!placeAsset(request, result, placement, recordImport, record, recorded)) return false;
    m_host.notePackageImported(key);
    if (recordImport && !recorded) {
        nebx::AppendedFileRecord r;
        // The revision imported, as an appended package records it.
        r.fileName =
            result.key.isEmpty() ? request.packageId + ":" + QString::number(request.revision) : result.key;
        r.astrel = true;
        r.triplanar = request.triplanarMapping;
        std::memcpy(r.transform, placement, sizeof placement);
        m_host.importList().push_back(r);
        m_host.telemetry().recordImportedAsset(r.fileName, true);
    } else if (record) {
        std::memcpy(record->transform, placement, sizeof placement);
    }
    return true;
}

bool AssetLibraryController::fetchPackage(const AstrelImportUserParameters& request, bool tellService,
                                          bool inWindow, AstrelImportResult& result) {
    AstrelClient& own = client();
    // An earlier import's cancel ends nothing more; one from now on, even before the thread's
    // import begins, ends this one.
    own.clearImportCancel();
    if (!inWindow) return own.importPackage(tellService, request.packageId, request.revision, result);
    // The thread shares the client and the outcome, so that neither depends on this frame.
    struct Outcome {
        std::atomic<bool> done{false};
        bool ok = false;
        AstrelImportResult result;
    };
    const std::shared_ptr<AstrelClient> importer = m_client;
    const auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    m_importing = true;
    std::thread worker([importer, outcome, request, tellService, &loop] {
        outcome->ok =
            importer->importPackage(tellService, request.packageId, request.revision, outcome->result);
        outcome->done = true;
        // The loop outlives the thread, which is joined before it goes.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    std::unique_ptr<DownloadProgressView> view;
    bool cancelled = false, ownQuit = false;
    const auto cancel = [&] {
        cancelled = true;
        view.reset();
        importer->cancelImport();
    };
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // The worker's quit ends the loop; until it comes nothing more is shown.
        if (outcome->done) return;
        if (!cancelled && !view && waited.elapsed() >= kImportWaitViewMs) {
            view = m_host.importWaitView(request.packageId);
            // The user's input may run now: the view is modal over the window.
            ownQuit = view != nullptr;
            if (view) loop.quit();
        } else if (view) {
            view->update();
            if (view->finished()) cancel();
        }
    });
    poll.start();
    while (!outcome->done) {
        // Without the modal view the window's input waits, so that nothing starts meanwhile.
        loop.exec(view ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        // Another hand ended the loops (the application quits): the import ends too.
        if (!ownQuit && !outcome->done && !cancelled) cancel();
        ownQuit = false;
    }
    poll.stop();
    view.reset();
    worker.join();
    m_importing = false;
    result = std::move(outcome->result);
    if (cancelled) {
        result.cancelled = true;
        m_host.status(QString("The import of Astrel package %1 was cancelled").arg(request.packageId), 10000,
                      false);
        return false;
    }
    return outcome->ok;
}

void AssetLibraryController::tellImportFailure(const QString& packageId) {
    if (consoleMode || m_lastCancelled) return;
    const QString why =
        m_lastProblem.isEmpty() ? QStringLiteral("Look for more information in the log.") : m_lastProblem;
    m_host.warn(kImportFailureTitle, "Failed to import Astrel asset!\n" + why + "\n\nID: " + packageId,
                false);
}

void AssetLibraryController::onImportRequest(const AstrelImportUserParameters& request) {
    const LiveLinkInfo live = m_host.liveLinkInfo();
    if (live.state == 2 || live.state == 3) {
        if (!consoleMode)
            m_host.warn("Astrel import forbidden",
                        "Importing Astrel assets is not possible while in Live Link", false);
        return;
    }
    const float none[12] = {};
    if (!importAsset(request, none, true, false, nullptr, false)) tellImportFailure(request.packageId);
}

void AssetLibraryController::ensurePackages(std::vector<AstrelDownloadInfo>& missing, int64_t totalBytes) {
    if (missing.empty()) return;
    AstrelClient& client = this->client();
    const int count = int(missing.size());
    const QString packages = count == 1 ? QStringLiteral("1 Astrel package which is")
                                        : QString("%1 Astrel packages which are").arg(count);
    const QString them = count == 1 ? QStringLiteral("it") : QStringLiteral("them");
    QString signIn;
    if (!client.checkUserLogin(signIn)) {
        if (consoleMode) {
            std::printf("Error importing Astrel assets. Login required.\n");
            std::fflush(stdout);
            return;
        }
        const QString text =
            QString(
                "The scene uses %1 missing.\nYou need to log in first before "
                "downloading %2.\n\nPress \"Log In\" to open an external browser%3.")
                .arg(packages, them,
                     signIn.isEmpty()
                         ? " and then press\n\"Sign In\" at the top right corner of the Astrel page"
                         : "");
        // "Log In" takes the accept role, "Cancel" the reject role.
        if (m_host.ask("Astrel Login Required", text, kButtonOk | kButtonCancel, kButtonCancel,
                       AppMessageKind::Warning) != kButtonOk)
            return;
        const QString url = signIn.isEmpty() ? client.secureBrowserUrl() : signIn;
        if (m_openUrl)
            m_openUrl(url);
        else
            QDesktopServices::openUrl(QUrl(url));
        return;
    }
    if (!consoleMode) {
        const QString text = QString("The scene uses %1 missing.\n\nDownload %2 MB of Astrel %3 now?")
                                 .arg(packages)
                                 .arg(double(totalBytes) / 1e6, 0, 'f', 2)
                                 .arg(count == 1 ? "package" : "packages");
        if (m_host.ask("Download missing Astrel packages?", text, kButtonYes | kButtonNo, kButtonYes,
                       AppMessageKind::Question) != kButtonYes)
            return;
    }
    // The wait ends when every package is complete, when one failed, or when none made progress
    // for the stall time: a batch run has nobody to close a dialog. The download window, when
    // the window side gives one, follows the records; closing it ends the wait too.
    std::unique_ptr<DownloadProgressView> view;
    if (!consoleMode) view = m_host.downloadView(missing);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    client.startDownloads(missing);
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    int64_t lastDone = -1;
    // Why the wait ended short, for the window: the download view closes with the wait, and the
    // scene's import then tells only that packages failed to import.
    QString problem;
    for (;;) {
        QThread::msleep(100);
        client.updateDownloadProgress(missing);
        if (view) {
            QCoreApplication::processEvents();
            if (view->finished()) {
                logInfo("The Astrel package downloads were cancelled.");
                break;
            }
        }
        bool complete = true, failed = false;
        int64_t done = 0;
        for (const AstrelDownloadInfo& d : missing) {
            // The client's rule: an entry without a size is not in yet.
            complete = complete && astrelDownloadComplete(d);
            failed = failed || !d.errorText.isEmpty();
            done += d.downloadedSize;
        }
        if (complete) break;
        if (failed) {
            logError("An Astrel package download failed.");
            for (const AstrelDownloadInfo& d : missing)
                if (!d.errorText.isEmpty())
                    problem += QString("\n%1: %2").arg(d.name.isEmpty() ? d.key : d.name, d.errorText);
            break;
        }
        if (done != lastDone) {
            lastDone = done;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() >= m_downloadStallMs) {
            logError("Astrel package downloads made no progress for %d s; giving up.",
                     int(m_downloadStallMs / 1000));
            problem =
                QString("\nThe downloads made no progress for %1 s.").arg(int(m_downloadStallMs / 1000));
            break;
        }
        if (view) {
            view->update();
            continue;
        }
        m_host.status(QString("Downloading Astrel packages: %1 of %2 MB")
                          .arg(double(done) / 1e6, 0, 'f', 2)
                          .arg(double(totalBytes) / 1e6, 0, 'f', 2),
                      1000, true);
    }
    if (!problem.isEmpty())
        m_host.warn("Astrel package download failed",
                    "The missing Astrel packages could not be downloaded:\n" + problem, false);
    TamiroTelemetry& telemetry = m_host.telemetry();
    // The next scene start tells of it.
    if (telemetry.optIn) telemetry.sceneStart().set_any_astrel_downloads(true);
}

void AssetLibraryController::onBrowserDocked(Qt::DockWidgetArea area) {
    if (FeaturesUsed* features = m_host.telemetry().markFeatures()) {
        features->set_astrel_browser_used(true);
        features->set_astrel_browser_area(uint32_t(area));
    }
}

}  // namespace kestrix
