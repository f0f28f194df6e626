// Tests: a loopback HTTPS statistics server. It checks each upload as the real one would
// (method, path, the three headers against the body, the body as one envelope with its record)
// and keeps what arrived; it answers as the test asks, failures included. Its certificates
// come from a test authority made with openssl when the sink starts; trust() adds that
// authority to this process's default TLS configuration only, until the sink goes.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrix::testing {

enum class SinkAnswer {
    Ok,           // 200, empty body
    ErrorText,    // 500 with a text body
    ErrorLate,    // ... a tenth of a second after the request came, well inside the end of uploads
    ErrorBinary,  // 500 with bytes that are no text
    ErrorHuge,    // 500 with 1 MiB of body
    ErrorWide,    // 500 with a long text of two-byte characters after one of one byte
    Malformed,    // bytes that are no HTTP reply
    Drop,         // the connection closed after the request's headers, without a reply
    Stall,        // no reply until the sink stops or the client gives up
    Untrusted,    // the handshake offers a certificate of no trusted authority
    WrongName,    // ... one of the test authority for another host name
};

struct SinkArrival {
    std::string method, path, contentType, contentLength, contentHash;
    std::string body;
    bool headersMatchBody = false;  // length and hash are those of the body
    bool parsed = false;            // one TelemetricsMessage with one event, its record unpacked
    std::string typeUrl;
    int64_t seconds = 0;
    int32_t nanos = -1;
    int eventCount = 0;
    int typeCount = 0;
    std::string recordText;  // the unpacked record's text form
    std::string sessionId, sceneId;
    bool noSave = false;  // of a scene save
};

class TelemetrySink {
public:
    explicit TelemetrySink(const std::string& folder);
    ~TelemetrySink();
    // Adds the test authority to the default TLS configuration of this process; the sink takes
    // it out again when it goes.
    void trust() const;
    std::string baseUrl() const;
    void answer(SinkAnswer mode);

    std::vector<SinkArrival> arrivals() const;
    size_t arrivalCount() const;
    // Requests whose headers arrived, answered or not.
    int requestsSeen() const { return m_requestsSeen; }
    int connectionsClosedByPeer() const { return m_closedByPeer; }
    // Completed TLS handshakes, the worker's bare pre-connection among them.
    int handshakes() const { return m_handshakes; }
    bool ready() const { return m_port != 0; }

private:
    void serve();
    void handle(int fd);

    std::string m_folder;
    int m_listen = -1;
    int m_port = 0;
    void* m_trusted = nullptr;  // SSL_CTX*
    void* m_untrusted = nullptr;
    void* m_wrongName = nullptr;
    mutable QList<QSslCertificate> m_trustedAuthority;
    std::atomic<SinkAnswer> m_mode{SinkAnswer::Ok};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requestsSeen{0};
    std::atomic<int> m_closedByPeer{0};
    std::atomic<int> m_handshakes{0};
    mutable std::mutex m_mutex;
    std::vector<SinkArrival> m_arrivals;
    std::vector<std::thread> m_connections;
    std::thread m_thread;
};

}  // namespace kestrix::testing
