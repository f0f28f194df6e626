/*
 * Asks the service to download packages and follows each one to its end by joining two sources:
 * availability events and polled application state. A request the service accepts puts a copy of
 * the entry in a pending list; the event handler then drops it when ready or moves it to a failed
 * list, and the progress update carries that outcome back to the caller's entries. Both lists are
 * shared between threads under one mutex, and the "id:revision" key ties the copies together.
 * Entries are described first, then started, then updated repeatedly.
 */
#include <grpcpp/grpcpp.h>

#include <QMutexLocker>
#include <chrono>
#include <deque>
#include <thread>

#include "sdkutils/log/log.h"
#include "src/astrel/astrel_client_impl.h"
#include "src/astrel/astrel_connection.h"
#include "v1beta2/application_state_api.grpc.pb.h"
#include "v1beta2/packages_api.grpc.pb.h"

namespace kestrix {

namespace v1 = content::v1beta2;

bool astrelDownloadComplete(const AstrelDownloadInfo& d) {
    // A total of 0 means the size is not known yet, so 0 of 0 bytes is not complete.
    return d.totalSize != 0 && d.downloadedSize >= d.totalSize;
}

namespace {

void setFailure(AstrelDownloadInfo& d, const QString& reason) {
    d.errorText = reason;
    logError("Astrel package \"%s\" (%s) failed to download: %s", d.name.toUtf8().constData(),
             d.key.toUtf8().constData(), reason.toUtf8().constData());
}

int indexOfKey(const QList<AstrelDownloadInfo>& list, const QString& key) {
    for (int i = 0; i < list.size(); ++i)
        if (list[i].key == key) return i;
    return -1;
}

}  // namespace

// True means the package still has to be downloaded. False covers both a failed lookup, which
// leaves info untouched, and a package ready to import, which has info filled in. Revision 0
// selects the current one: id "abc" at current revision 7 gives the key "abc:7".
bool AstrelClientImpl::packageDownloadInfo(const QString& packageId, int revision, AstrelDownloadInfo& info) {
    // A download's end comes on the availability stream, which the look at the package starts.
    v1::FindPackageByIdResponse response;
    if (!findPackage(packageId, revision, response)) return false;
    const v1::Package& package = response.package();
    const uint32_t rev = revision != 0 ? uint32_t(revision) : package.details().current_revision().number();
    info.key = packageId + ":" + QString::number(rev);
    info.name = QString::fromStdString(package.details().name());
    info.totalSize = uint64_t(package.details().size());
    return package.availability() != v1::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT;
}

void AstrelClientImpl::downloadWorker(AstrelDownloadInfo& entry) {
    {
        // A failure left from an earlier try has to go first, or updateDownloadProgress would
        // report it as the result of this one.
        QMutexLocker lock(&m_downloadMutex);
        for (int i = indexOfKey(m_failedDownloads, entry.key); i >= 0;
             i = indexOfKey(m_failedDownloads, entry.key))
            m_failedDownloads.removeAt(i);
    }
    QString id;
    uint32_t revision = 0;
    splitPackageKey(entry.key, id, revision);
    v1::DownloadPackageRequest request;
    request.set_id(id.toUtf8().toStdString());
    request.set_revision_number(revision);
    v1::DownloadPackageResponse response;
    grpc::ClientContext context;
    setCallLimit(context, m_settings);
    // The mutex is not held during the call, so a slow reply blocks neither the other workers nor
    // the event handler.
    const grpc::Status status = connection()->packages->DownloadPackage(&context, request, &response);
    QMutexLocker lock(&m_downloadMutex);
    if (callSucceeded(status, "DownloadPackage")) {
        m_pendingDownloads.append(entry);
        return;
    }
    setFailure(entry, QString::fromStdString(status.error_message()));
    // Replacing an existing record keeps this step from adding a second failure for the same key.
    const int failed = indexOfKey(m_failedDownloads, entry.key);
    if (failed >= 0)
        m_failedDownloads[failed] = entry;
    else
        m_failedDownloads.append(entry);
}

// True means that every request was accepted, not that the packages have arrived. Entries should
// come in with an empty errorText, since any text found at the end makes the result false.
bool AstrelClientImpl::startDownloads(std::vector<AstrelDownloadInfo>& downloads) {
    startStreams();
    // A job's streams start with its first look at a package: a download that ended before
    // the availability stream was open would be waited for until the stall time.
    for (int i = 0; i < 500 && !m_availabilityOpen; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // hardware_concurrency may return 0; a limit of at least 1 keeps front() from being called on
    // an empty deque.
    const size_t limit = std::max(1u, std::thread::hardware_concurrency());
    std::deque<std::thread> running;
    for (AstrelDownloadInfo& entry : downloads) {
        if (running.size() >= limit) {
            // Waits for the oldest thread, even if a later one has already ended. With a limit of
            // 8, the ninth entry starts once the first is done.
            running.front().join();
            running.pop_front();
        }
        // The thread holds a reference into the vector, so the vector must not be resized before
        // the joins below.
        running.emplace_back([this, &entry] { downloadWorker(entry); });
    }
    for (std::thread& t : running) t.join();
    for (const AstrelDownloadInfo& entry : downloads)
        if (!entry.errorText.isEmpty()) return false;
    return true;
}

void AstrelClientImpl::onAvailabilityChange(const v1::WaitForAvailabilityStatusChangeResponse& event) {
    QMutexLocker lock(&m_downloadMutex);
    const int index = matchingDownload(m_pendingDownloads, event);
    if (index < 0) return;
    AstrelDownloadInfo& entry = m_pendingDownloads[index];
    QString reason;
    switch (event.error_code()) {
        case v1::WaitForAvailabilityStatusChangeResponse::ERROR_CODE_INTERNAL:
            reason = "Astrel internal error";
            break;
        case v1::WaitForAvailabilityStatusChangeResponse::ERROR_CODE_PERMISSION_DENIED:
            reason = "Permission denied";
            break;
        // This code goes with events that carry no error, so the status decides. A status other
        // than ready or unable leaves the download pending.
        case v1::WaitForAvailabilityStatusChangeResponse::ERROR_CODE_INVALID:
            if (event.status() == v1::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT) {
                logInfo("Astrel package \"%s\" finished downloading", entry.name.toUtf8().constData());
                m_pendingDownloads.removeAt(index);
                return;
            }
            if (event.status() != v1::Package::PACKAGE_AVAILABILITY_STATUS_UNABLE_TO_DOWNLOAD) return;
            reason = "Unable to download";
            break;
        default:
            return;
    }
    setFailure(entry, reason);
    // entry refers into the pending list, so it is copied to the failed list before removeAt ends
    // its life there.
    m_failedDownloads.append(entry);
    m_pendingDownloads.removeAt(index);
}

void AstrelClientImpl::updateDownloadProgress(std::vector<AstrelDownloadInfo>& downloads) {
    v1::GetApplicationStateResponse response;
    grpc::ClientContext context;
    setCallLimit(context, m_settings);
    const grpc::Status status =
        connection()->state->GetApplicationState(&context, v1::GetApplicationStateRequest(), &response);
    if (!logRpcError(status, "GetApplicationState")) {
        // Without the service the downloads can no longer be followed: the wait would stand still
        // until its stall time, logging this failure at every update. Another failure may pass,
        // and the stall time still ends a download that makes no progress.
        if (status.error_code() != grpc::StatusCode::UNAVAILABLE) return;
        const QString reason =
            "the Astrel service cannot be reached: " + QString::fromStdString(status.error_message());
        QMutexLocker lock(&m_downloadMutex);
        for (AstrelDownloadInfo& entry : downloads) {
            // Finished entries keep their result, and failed ones keep their first reason.
            if (astrelDownloadComplete(entry) || !entry.errorText.isEmpty()) continue;
            setFailure(entry, reason);
            for (int i = indexOfKey(m_pendingDownloads, entry.key); i >= 0;
                 i = indexOfKey(m_pendingDownloads, entry.key))
                m_pendingDownloads.removeAt(i);
        }
        return;
    }
    const auto& progress = response.current_state().download_state().downloading_packages();
    for (AstrelDownloadInfo& entry : downloads) {
        if (astrelDownloadComplete(entry)) continue;
        bool found = false;
        for (const v1::DownloadingPackageState& p : progress) {
            if (QString::fromStdString(p.package_id()) + ":" + QString::number(p.revision_number()) !=
                entry.key)
                continue;
            // A reported total of 0 does not overwrite a size already known from the package
            // lookup.
            if (p.total_size() != 0) entry.totalSize = uint64_t(p.total_size());
            entry.downloadedSize = uint64_t(p.downloaded_size());
            found = true;
            break;
        }
        if (found) continue;
        // Both lists are searched under one lock. Otherwise the handler could move the entry from
        // pending to failed between the two searches, and the failure could be taken for a
        // finished download.
        QMutexLocker lock(&m_downloadMutex);
        if (indexOfKey(m_pendingDownloads, entry.key) >= 0) continue;
        const int failed = indexOfKey(m_failedDownloads, entry.key);
        if (failed >= 0) {
            entry.errorText = m_failedDownloads[failed].errorText;
            // Lowering the total ends the wait for this entry: a failure at 300 of 1000 bytes
            // becomes 300 of 300, which counts as complete, and errorText tells it from a success.
            entry.totalSize = entry.downloadedSize;
            m_failedDownloads.removeAt(failed);
        } else {
            // No longer in progress, pending or failed means the ready event has removed it. The
            // last poll may have seen only 900 of 1000 bytes, so the count is raised to the total.
            entry.downloadedSize = entry.totalSize;
        }
    }
}

}  // namespace kestrix
