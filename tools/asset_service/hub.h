// What the service's front, its gRPC services and its control interface share: the catalogue,
// the scenario knobs, the recorded requests, the import-request streams of the registered
// importers, the availability streams and the simulated downloads. Every member is safe to call
// from any thread.
#pragma once

#include <grpcpp/support/status.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "asset_service_control.pb.h"
#include "tools/asset_service/catalogue.h"
#include "v1beta2/application_state_types.pb.h"
#include "v1beta2/import_api.pb.h"
#include "v1beta2/packages_api.pb.h"

namespace grpc {
class ServerContext;
}

namespace kxasset {

namespace control = kestrix::asset_service;
using ImportMessage = content::v1beta2::WaitForImportResponse;
using AvailabilityMessage = content::v1beta2::WaitForAvailabilityStatusChangeResponse;
using Headers = std::vector<std::pair<std::string, std::string>>;

class Hub {
public:
    explicit Hub(Catalogue catalogue);

    const Catalogue& catalogue() const { return m_catalogue; }
    int64_t nowMs() const;

    void setBehaviour(const control::Behaviour& behaviour);
    control::Behaviour behaviour() const;
    // Waits the method's delay; then its error status, or OK to answer normally.
    grpc::Status fault(const std::string& method) const;

    void record(const std::string& method, const grpc::ServerContext& context,
                const google::protobuf::Message& request);
    void recordHttp(const std::string& method, const std::string& target, const Headers& headers,
                    const std::string& body, const std::string& peer);
    void readRecords(control::GetRecordsResponse& out, bool clear);

    // One open server stream: the messages queued for it in due order, and its end.
    template <class Message>
    struct Feed {
        bool connected = true;
        std::deque<std::pair<int64_t, Message>> queue;  // due time, message
        bool ended = false;
        grpc::Status endStatus;
    };
    // One importer's open import-request stream.
    struct Stream : Feed<ImportMessage> {
        std::string importerId, name;
        uint32_t processId = 0;
        std::string registration;
    };
    using AvailabilityStream = Feed<AvailabilityMessage>;

    std::shared_ptr<Stream> openStream(const content::v1beta2::WaitForImportRequest& registration);
    // A new availability stream; the ends of the downloads running now are queued on it.
    std::shared_ptr<AvailabilityStream> openAvailabilityStream();
    template <class Message>
    void closeStream(Feed<Message>& stream);
    enum class Next { Message, Ended, Idle };
    // The stream's next due message, its end, or Idle after waiting up to timeoutMs.
    template <class Message>
    Next next(Feed<Message>& stream, Message& message, grpc::Status& end, int timeoutMs);

    // Queues the message on the streams of that importer (empty: every open stream) or of that
    // process, due after delayMs; the number of streams reached.
    int pushToImporter(const std::string& importerId, const ImportMessage& message, int delayMs = 0);
    int pushToProcess(uint32_t processId, const ImportMessage& message, int delayMs);
    int endStreams(const std::string& importerId, const grpc::Status& status);
    void renameImporter(const std::string& importerId, const std::string& name);
    // The open streams, in registration order.
    std::vector<Stream> importers() const;

    int pushAvailability(const AvailabilityMessage& message);
    int endAvailabilityStreams(const grpc::Status& status);

    // The package's availability now: its catalogue state, changed by the downloads that ended.
    int availability(const Package& package);
    // Starts a download of the revision unless one of the package runs; its events go to the
    // availability streams, its progress to downloads(). The running download's end: when
    // (as nowMs() counts) and its availability status.
    struct DownloadEnd {
        int64_t atMs = 0;
        int status = 0;
    };
    DownloadEnd startDownload(const Package& package, uint32_t revision);
    // The package's running download, its bytes done and total; false when none runs.
    bool progress(const Package& package, uint32_t& done, uint32_t& total);
    // The downloads running now, in the order they started.
    std::vector<content::v1beta2::DownloadingPackageState> downloads();

private:
    struct Download {
        std::string packageId;
        uint32_t revision = 0, total = 0;
        int64_t startMs = 0, endMs = 0;
        AvailabilityMessage end;
    };
    template <class Match>
    int push(Match match, const ImportMessage& message, int delayMs);
    // Ends the downloads whose time is up; the lock is held.
    void settleDownloads(int64_t now);
    int queueAvailability(const AvailabilityMessage& message, int64_t due);

    const Catalogue m_catalogue;
    const std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    control::Behaviour m_behaviour;
    std::vector<control::Record> m_records;
    std::vector<std::shared_ptr<Stream>> m_streams;                          // every registration, in order
    std::vector<std::shared_ptr<AvailabilityStream>> m_availabilityStreams;  // the open ones
    std::vector<Download> m_downloads;
    std::map<std::string, int> m_availability;  // by package id, once a download of it ended
};

}  // namespace kxasset
