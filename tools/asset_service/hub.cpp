#include "tools/asset_service/hub.h"

#include <grpcpp/server_context.h>

#include <algorithm>
#include <iterator>
#include <thread>

namespace kxasset {

Hub::Hub(Catalogue catalogue)
    : m_catalogue(std::move(catalogue)), m_start(std::chrono::steady_clock::now()) {}

int64_t Hub::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
        .count();
}

void Hub::setBehaviour(const control::Behaviour& behaviour) {
    std::lock_guard lock(m_mutex);
    m_behaviour = behaviour;
}

control::Behaviour Hub::behaviour() const {
    std::lock_guard lock(m_mutex);
    return m_behaviour;
}

grpc::Status Hub::fault(const std::string& method) const {
    control::Fault found;
    {
        std::lock_guard lock(m_mutex);
        for (const control::Fault& f : m_behaviour.faults())
            if (f.method() == method) found = f;
    }
    if (found.delay_ms() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(found.delay_ms()));
    if (found.code() <= 0 || found.code() > 16) return grpc::Status::OK;
    return grpc::Status(grpc::StatusCode(found.code()), found.message());
}

void Hub::record(const std::string& method, const grpc::ServerContext& context,
                 const google::protobuf::Message& request) {
    control::Record r;
    r.set_method(method);
    r.set_request_type(request.GetTypeName());
    request.SerializeToString(r.mutable_request());
    for (const auto& [key, value] : context.client_metadata()) {
        control::MetadataEntry* e = r.add_metadata();
        e->set_key(std::string(key.data(), key.size()));
        e->set_value(std::string(value.data(), value.size()));
    }
    r.set_peer(context.peer());
    r.set_time_ms(nowMs());
    std::lock_guard lock(m_mutex);
    m_records.push_back(std::move(r));
}

void Hub::recordHttp(const std::string& method, const std::string& target, const Headers& headers,
                     const std::string& body, const std::string& peer) {
    control::Record r;
    r.set_method("HTTP " + method + " " + target);
    r.set_request(body);
    for (const auto& [key, value] : headers) {
        control::MetadataEntry* e = r.add_metadata();
        e->set_key(key);
        e->set_value(value);
    }
    r.set_peer(peer);
    r.set_time_ms(nowMs());
    std::lock_guard lock(m_mutex);
    m_records.push_back(std::move(r));
}

void Hub::readRecords(control::GetRecordsResponse& out, bool clear) {
    std::lock_guard lock(m_mutex);
    for (const control::Record& r : m_records) *out.add_records() = r;
    for (const auto& s : m_streams) {
        control::Importer* i = out.add_importers();
        i->set_importer_id(s->importerId);
        i->set_name(s->name);
        i->set_process_id(s->processId);
        i->set_connected(s->connected);
        i->set_registration(s->registration);
    }
    if (clear) {
        m_records.clear();
        m_streams.erase(std::remove_if(m_streams.begin(), m_streams.end(),
                                       [](const auto& s) { return !s->connected || s->ended; }),
                        m_streams.end());
    }
}

std::shared_ptr<Hub::Stream> Hub::openStream(const content::v1beta2::WaitForImportRequest& registration) {
    auto stream = std::make_shared<Stream>();
    stream->importerId = registration.importer().importer_id();
    stream->name = registration.importer().name();
    stream->processId = registration.importer().process_id();
    registration.SerializeToString(&stream->registration);
    std::lock_guard lock(m_mutex);
    m_streams.push_back(stream);
    return stream;
}

void Hub::closeStream(const std::shared_ptr<Stream>& stream) {
    std::lock_guard lock(m_mutex);
    stream->connected = false;
    stream->queue.clear();
}

Hub::Next Hub::next(Stream& stream, ImportMessage& message, grpc::Status& end, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    const int64_t limit = nowMs() + timeoutMs;
    for (;;) {
        if (stream.ended) {
            end = stream.endStatus;
            return Next::Ended;
        }
        const int64_t now = nowMs();
        int64_t wake = limit;
        if (!stream.queue.empty()) {
            if (stream.queue.front().first <= now) {
                message = std::move(stream.queue.front().second);
                stream.queue.pop_front();
                return Next::Message;
            }
            wake = std::min(wake, stream.queue.front().first);
        }
        if (now >= limit) return Next::Idle;
        m_changed.wait_for(lock, std::chrono::milliseconds(wake - now));
    }
}

template <class Match>
int Hub::push(Match match, const ImportMessage& message, int delayMs) {
    int reached = 0;
    {
        std::lock_guard lock(m_mutex);
        const int64_t due = nowMs() + std::max(0, delayMs);
        for (const auto& s : m_streams) {
            if (!s->connected || s->ended || !match(*s)) continue;
            // Keep the queue in due order: a later push with a shorter delay goes first.
            auto at = s->queue.end();
            while (at != s->queue.begin() && std::prev(at)->first > due) --at;
            s->queue.insert(at, {due, message});
            ++reached;
        }
    }
    m_changed.notify_all();
    return reached;
}

int Hub::pushToImporter(const std::string& importerId, const ImportMessage& message, int delayMs) {
    return push([&](const Stream& s) { return importerId.empty() || s.importerId == importerId; }, message,
                delayMs);
}

int Hub::pushToProcess(uint32_t processId, const ImportMessage& message, int delayMs) {
    return push([&](const Stream& s) { return s.processId == processId; }, message, delayMs);
}

int Hub::endStreams(const std::string& importerId, const grpc::Status& status) {
    int ended = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& s : m_streams) {
            if (!s->connected || s->ended || (!importerId.empty() && s->importerId != importerId)) continue;
            s->ended = true;
            s->endStatus = status;
            ++ended;
        }
    }
    m_changed.notify_all();
    return ended;
}

void Hub::renameImporter(const std::string& importerId, const std::string& name) {
    std::lock_guard lock(m_mutex);
    for (const auto& s : m_streams)
        if (s->importerId == importerId) s->name = name;
}

std::vector<Hub::Stream> Hub::importers() const {
    std::vector<Stream> out;
    std::lock_guard lock(m_mutex);
    for (const auto& s : m_streams)
        if (s->connected && !s->ended) out.push_back(*s);
    return out;
}

}  // namespace kxasset
