#include "tools/asset_service/hub.h"

#include <grpcpp/server_context.h>

#include <algorithm>
#include <iterator>
#include <thread>

namespace kxasset {
namespace v1 = content::v1beta2;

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
    out.set_availability_streams(
        uint32_t(std::count_if(m_availabilityStreams.begin(), m_availabilityStreams.end(),
                               [](const auto& s) { return !s->ended; })));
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

template <class Message>
void Hub::closeStream(Feed<Message>& stream) {
    std::lock_guard lock(m_mutex);
    stream.connected = false;
    stream.queue.clear();
    std::erase_if(m_availabilityStreams, [](const auto& s) { return !s->connected; });
}

template <class Message>
Hub::Next Hub::next(Feed<Message>& stream, Message& message, grpc::Status& end, int timeoutMs) {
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

template void Hub::closeStream(Feed<ImportMessage>&);
template void Hub::closeStream(Feed<AvailabilityMessage>&);
template Hub::Next Hub::next(Feed<ImportMessage>&, ImportMessage&, grpc::Status&, int);
template Hub::Next Hub::next(Feed<AvailabilityMessage>&, AvailabilityMessage&, grpc::Status&, int);

namespace {

// Keeps the queue in due order: a later message with an earlier due time goes first.
template <class Message>
void enqueue(std::deque<std::pair<int64_t, Message>>& queue, int64_t due, const Message& message) {
    auto at = queue.end();
    while (at != queue.begin() && std::prev(at)->first > due) --at;
    queue.insert(at, {due, message});
}

}  // namespace

template <class Match>
int Hub::push(Match match, const ImportMessage& message, int delayMs) {
    int reached = 0;
    {
        std::lock_guard lock(m_mutex);
        // The clock's milliseconds are whole ones gone by: one more keeps a delay from ending
        // up to a millisecond short of what was asked.
        const int64_t due = nowMs() + (delayMs > 0 ? delayMs + 1 : 0);
        for (const auto& s : m_streams) {
            if (!s->connected || s->ended || !match(*s)) continue;
            enqueue(s->queue, due, message);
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

std::shared_ptr<Hub::AvailabilityStream> Hub::openAvailabilityStream() {
    auto stream = std::make_shared<AvailabilityStream>();
    std::lock_guard lock(m_mutex);
    for (const Download& d : m_downloads) enqueue(stream->queue, d.endMs, d.end);
    m_availabilityStreams.push_back(stream);
    return stream;
}

int Hub::queueAvailability(const AvailabilityMessage& message, int64_t due) {
    int reached = 0;
    for (const auto& s : m_availabilityStreams) {
        if (!s->connected || s->ended) continue;
        enqueue(s->queue, due, message);
        ++reached;
    }
    return reached;
}

int Hub::pushAvailability(const AvailabilityMessage& message) {
    int reached = 0;
    {
        std::lock_guard lock(m_mutex);
        reached = queueAvailability(message, nowMs());
    }
    m_changed.notify_all();
    return reached;
}

int Hub::endAvailabilityStreams(const grpc::Status& status) {
    int ended = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& s : m_availabilityStreams) {
            if (!s->connected || s->ended) continue;
            s->ended = true;
            s->endStatus = status;
            ++ended;
        }
    }
    m_changed.notify_all();
    return ended;
}

void Hub::settleDownloads(int64_t now) {
    std::erase_if(m_downloads, [&](const Download& d) {
        if (d.endMs > now) return false;
        m_availability[d.packageId] = d.end.status();
        return true;
    });
}

int Hub::availability(const Package& package) {
    std::lock_guard lock(m_mutex);
    settleDownloads(nowMs());
    for (const Download& d : m_downloads)
        if (d.packageId == package.id) return v1::Package::PACKAGE_AVAILABILITY_STATUS_DOWNLOADING;
    auto it = m_availability.find(package.id);
    return it != m_availability.end() ? it->second : package.availability;
}

Hub::DownloadEnd Hub::startDownload(const Package& package, uint32_t revision) {
    DownloadEnd out;
    {
        std::lock_guard lock(m_mutex);
        const int64_t now = nowMs();
        settleDownloads(now);
        for (const Download& d : m_downloads)
            if (d.packageId == package.id) return {d.endMs, d.end.status()};
        const uint32_t speed = m_behaviour.download_bytes_per_second()
                                   ? m_behaviour.download_bytes_per_second()
                               : package.bytesPerSecond ? package.bytesPerSecond
                                                        : m_catalogue.settings.bytesPerSecond;
        Download d;
        d.packageId = package.id;
        d.revision = revision;
        d.total = package.size;
        d.startMs = now;
        // At least a millisecond, so that a download is seen running before its end.
        d.endMs =
            now + std::max<int64_t>(1, (int64_t(package.size) * 1000 + speed - 1) / std::max(1u, speed));
        AvailabilityMessage start;
        start.set_package_id(package.id);
        start.set_revision_number(revision);
        start.set_status(v1::Package::PACKAGE_AVAILABILITY_STATUS_DOWNLOADING);
        start.set_change_self_triggered(true);
        d.end = start;
        switch (m_behaviour.download_outcome()) {
            case control::DOWNLOAD_OUTCOME_CATALOGUE:
                d.end.set_status(v1::Package::PackageAvailabilityStatus(package.downloadStatus));
                d.end.set_error_code(AvailabilityMessage::ErrorCode(package.downloadErrorCode));
                break;
            case control::DOWNLOAD_OUTCOME_READY_TO_IMPORT:
            case control::DOWNLOAD_OUTCOME_UNABLE_TO_DOWNLOAD:
                d.end.set_status(m_behaviour.download_outcome() == control::DOWNLOAD_OUTCOME_READY_TO_IMPORT
                                     ? v1::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT
                                     : v1::Package::PACKAGE_AVAILABILITY_STATUS_UNABLE_TO_DOWNLOAD);
                d.end.set_error_code(AvailabilityMessage::ErrorCode(m_behaviour.download_error_code()));
                break;
            default:
                break;
        }
        if (d.end.status() == v1::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT)
            d.end.mutable_available_import_options()->set_triplanar_mapping(true);
        queueAvailability(start, now);
        queueAvailability(d.end, d.endMs);
        out = {d.endMs, d.end.status()};
        m_downloads.push_back(std::move(d));
    }
    m_changed.notify_all();
    return out;
}

bool Hub::progress(const Package& package, uint32_t& done, uint32_t& total) {
    for (const v1::DownloadingPackageState& d : downloads()) {
        if (d.package_id() != package.id) continue;
        done = d.downloaded_size();
        total = d.total_size();
        return true;
    }
    return false;
}

std::vector<v1::DownloadingPackageState> Hub::downloads() {
    std::vector<v1::DownloadingPackageState> out;
    std::lock_guard lock(m_mutex);
    const int64_t now = nowMs();
    settleDownloads(now);
    for (const Download& d : m_downloads) {
        v1::DownloadingPackageState& state = out.emplace_back();
        state.set_package_id(d.packageId);
        state.set_revision_number(d.revision);
        state.set_total_size(d.total);
        state.set_downloaded_size(
            uint32_t(uint64_t(d.total) * uint64_t(now - d.startMs) / uint64_t(d.endMs - d.startMs)));
    }
    return out;
}

}  // namespace kxasset
