// What the service's front, its gRPC services and its control interface share: the catalogue,
// the scenario knobs, the recorded requests and the import-request streams of the registered
// importers. Every member is safe to call from any thread.
#pragma once

#include <grpcpp/support/status.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "asset_service_control.pb.h"
#include "tools/asset_service/catalogue.h"
#include "v1beta2/import_api.pb.h"

namespace grpc {
class ServerContext;
}

namespace kxasset {

namespace control = kestrix::asset_service;
using ImportMessage = content::v1beta2::WaitForImportResponse;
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

    // One importer's open import-request stream.
    struct Stream {
        std::string importerId, name;
        uint32_t processId = 0;
        std::string registration;
        bool connected = true;
        std::deque<std::pair<int64_t, ImportMessage>> queue;  // due time, message
        bool ended = false;
        grpc::Status endStatus;
    };
    std::shared_ptr<Stream> openStream(const content::v1beta2::WaitForImportRequest& registration);
    void closeStream(const std::shared_ptr<Stream>& stream);
    enum class Next { Message, Ended, Idle };
    // The stream's next due message, its end, or Idle after waiting up to timeoutMs.
    Next next(Stream& stream, ImportMessage& message, grpc::Status& end, int timeoutMs);

    // Queues the message on the streams of that importer (empty: every open stream) or of that
    // process, due after delayMs; the number of streams reached.
    int pushToImporter(const std::string& importerId, const ImportMessage& message, int delayMs = 0);
    int pushToProcess(uint32_t processId, const ImportMessage& message, int delayMs);
    int endStreams(const std::string& importerId, const grpc::Status& status);
    void renameImporter(const std::string& importerId, const std::string& name);
    // The open streams, in registration order.
    std::vector<Stream> importers() const;

private:
    template <class Match>
    int push(Match match, const ImportMessage& message, int delayMs);

    const Catalogue m_catalogue;
    const std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    control::Behaviour m_behaviour;
    std::vector<control::Record> m_records;
    std::vector<std::shared_ptr<Stream>> m_streams;  // every registration, in order
};

}  // namespace kxasset
