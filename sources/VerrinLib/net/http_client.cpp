/*
 * Sends HTTP requests through libcurl and reports failures with WinINet's codes and texts. Both
 * public calls merge the caller's headers over the defaults and go through request(), which parses
 * the URL and starts a CurlStream. Starting pumps libcurl until the final status is known, so a
 * GET can return while its body is still arriving; a later read pumps again whenever the buffer
 * has run empty. The POST call drains the same kind of stream into one text and turns exceptions
 * into an error value. prepareDefaultHttpHeaders() has to run before the first request, because
 * the defaults are reached through a pointer that starts as null.
 */
#include "sources/VerrinLib/net/http_client.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/os/text_escape.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/net/detail/net_texts.h"
#include "sources/VerrinLib/platform/linux/detail/system_errors.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/utility/regexp.h"
#include "sources/VerrinLib/utility/timer.h"

namespace Verrin {

namespace {

// Indexed by the numeric value of HttpMimeType, so the order has to follow the enum: Json = 1
// picks "application/json". kCharsetNames depends on HttpCharset in the same way.
const char16_t* const kMimeNames[] = {u"application/x-www-form-urlencoded", u"application/json",
                                      u"application/octet-stream"};
const char16_t* const kCharsetNames[] = {u"US-ASCII", u"UTF-8"};

// Null until prepareDefaultHttpHeaders() runs; afterwards it points at that function's static
// pack, so nobody deletes it.
HttpHeaderPack* g_defaultHeaders = nullptr;
// Path of a PEM file, looked at when a request starts. While it is empty, CURLOPT_CAINFO is left
// alone.
std::string g_testCertificateAuthority;

// WinINet's numbers for what went wrong, which its error table has texts for.
constexpr uint32_t kInternetTimeout = 12002;
constexpr uint32_t kInternetNameNotResolved = 12007;
constexpr uint32_t kInternetCannotConnect = 12029;
constexpr uint32_t kInternetConnectionAborted = 12030;
constexpr uint32_t kInternetInvalidResponse = 12152;
constexpr uint32_t kInternetSecureChannel = 12157;
constexpr uint32_t kInternetDecoding = 12175;

// Folds libcurl's many results into the few codes above. Whatever is not listed, such as too many
// redirects, becomes kInternetInvalidResponse.
uint32_t internetCodeOf(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return kInternetNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return kInternetCannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return kInternetTimeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            return kInternetSecureChannel;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return kInternetConnectionAborted;
        case CURLE_BAD_CONTENT_ENCODING:
            return kInternetDecoding;
        default:
            return kInternetInvalidResponse;
    }
}

// libcurl's global set-up has to come before its other calls. call_once also makes streams created
// at the same moment on other threads wait until the first one has finished it.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

String fromStd(const std::string& s) { return String::fromUtf8(s.c_str(), static_cast<int>(s.size()), 0); }

// At most five digits means at most 99999, so the number fits in 32 bits before the range check.
// On false, port keeps its old value: "70000" passes the length test, fails the range test and
// leaves port untouched.
bool parsePort(StringView digits, uint16_t& port) {
    if (digits.empty() || digits.length() > 5) return false;
    int32_t value = 0;
    if (!textToInt32(String(digits), value) || value < 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

void appendJsonQuoted(std::string& out, const String& text) {
    out += '"';
    kxos::appendEscaped(out, text.toUtf8().text(), kxos::EscapeStyle::kJson);
    out += '"';
}

Stack<std::byte> bytesOf(const char* data, size_t n) {
    Stack<std::byte> bytes;
    bytes.reserve(static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) bytes.add(static_cast<std::byte>(data[i]));
    return bytes;
}

// One request on libcurl's multi interface: the body is pulled as the reader asks for it, so
// nothing more than what one transfer step delivered waits in memory.
class CurlStream final : public IHttpInputStream {
public:
    // A handle that could not be made stays null here; start() reports it, since the destructor
    // copes with either handle missing.
    CurlStream() {
        initialiseCurlOnce();
        m_multi = curl_multi_init();
        m_easy = curl_easy_init();
    }
    // The easy handle leaves the multi handle before either is cleaned up, as libcurl requires.
    // The header list goes last because the easy handle refers to it without owning it. Destroying
    // a stream part-way through a body is allowed and drops the transfer.
    ~CurlStream() override {
        if (m_easy && m_multi) curl_multi_remove_handle(m_multi, m_easy);
        if (m_easy) curl_easy_cleanup(m_easy);
        if (m_multi) curl_multi_cleanup(m_multi);
        if (m_headers) curl_slist_free_all(m_headers);
    }

    // Sends the request and pumps until the answer's status is known or the transfer ended.
    void start(const char* method, const ParsedUrl& url, const String& urlText, const HttpHeaderPack& headers,
               const Stack<std::byte>* body, int64_t timeoutMs) {
        if (!m_multi || !m_easy)
            fail(String(u"Failed to initialize Internet interface.\nError: "), kInternetInvalidResponse);
        const bool https = url.protocol == u"https";
        std::string target = url.protocol.toUtf8().text();
        target += "://";
        target += url.host.toUtf8().text();
        target += ':';
        target += std::to_string(url.port);
        // Each piece between slashes is encoded by itself so that the slashes survive. Keeping
        // empty pieces preserves a trailing slash: "/a/" splits into "", "a" and "" and is joined
        // to "/a/" again.
        const auto pieces = url.path.view().explodeCopy(u"/", StringView::ExplodeMode::KeepEmptyParts);
        for (int32_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) target += '/';
            target += urlEncode(pieces[i]).toUtf8().text();
        }
        // Unlike the path, the query goes out as written; the caller has to have encoded it
        // already.
        if (!url.query.empty()) {
            target += '?';
            target += url.query.toUtf8().text();
        }

        for (int32_t i = 0; i < headers.size(); ++i) {
            const std::string line =
                std::string(headers[i].first.toUtf8().text()) + ": " + headers[i].second.toUtf8().text();
            m_headers = curl_slist_append(m_headers, line.c_str());
        }
        // No header of curl's own beyond what HTTP needs.
        m_headers = curl_slist_append(m_headers, "Expect:");
        // With a POST body libcurl would add a form content type of its own. A name with nothing
        // after the colon removes that header, so an empty contentType really sends none.
        if (!headers.get(u"Content-Type").hasValue())
            m_headers = curl_slist_append(m_headers, "Content-Type:");

        const long timeout = static_cast<long>(timeoutMs > 0 ? timeoutMs : kDefaultHttpTimeoutMs);
        // The stall clock starts before connecting, so connecting and waiting for the status count
        // against the same limit. 300 ms becomes 300000000 ns.
        m_stallLimitNs = static_cast<int64_t>(timeout) * 1000000;
        m_lastProgressNs = monotonicNanoseconds();
        // libcurl copies string options such as this one, so target may end with this call. The
        // header list and the POST data below are not copied.
        curl_easy_setopt(m_easy, CURLOPT_URL, target.c_str());
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        // Keeps libcurl from using signals for its time-outs, which would disturb a program with
        // several threads.
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, 10L);
        // Redirects never lead from https to http.
        curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
        curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, timeout);
        // An answer that stalls for the time-out ends the transfer.
        curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // libcurl counts this limit in whole seconds, and 0 would switch it off, hence the minimum
        // of 1: 30000 ms gives 30, 300 ms gives 1. The finer limit is kept by pump().
        curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeout / 1000));
        if (!g_testCertificateAuthority.empty())
            curl_easy_setopt(m_easy, CURLOPT_CAINFO, g_testCertificateAuthority.c_str());
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CurlStream::onBody);
        // The callbacks are static and find the stream through this pointer, so the object has to
        // stay at its address while the handle is in use.
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &CurlStream::onHeader);
        curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
        if (body) {
            curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
            // The size is given explicitly, so a body may contain zero bytes.
            curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            // libcurl keeps this pointer without copying, so the body has to outlive the transfer.
            // An empty body passes "" because with a null pointer libcurl would ask a read
            // callback for the data.
            curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS,
                             body->size() > 0 ? reinterpret_cast<const char*>(body->data()) : "");
        }
        curl_multi_add_handle(m_multi, m_easy);

        while (!m_answerStarted && !m_done) pump();
        // An error counts here only if no answer had begun; a later one is left to readImpl(). A
        // transfer that ended well without m_answerStarted, such as a 304 with no body, passes as
        // a success.
        if (m_done && m_result != CURLE_OK && !m_answerStarted) {
            // Failing to reach the server names host and port; any other failure names the method
            // and the URL as the caller wrote it.
            const uint32_t code = internetCodeOf(m_result);
            if (code == kInternetNameNotResolved || code == kInternetCannotConnect)
                fail(String(u"Failed to connect to server '") + url.host + "' on port " +
                         int32ToText(url.port) + "\nError: ",
                     code);
            fail(String(u"Failed to send ") + String::fromAscii(method) + " request to " + urlText +
                     "\nError: ",
                 code);
        }
    }

    // Blocks until at least one byte is there or the transfer is over. The end is looked at only
    // when the buffer is empty, so bytes that came before a break are handed out first. With 10000
    // bytes waiting and a size of 8192, one call returns 8192 and the next 1808.
    int64_t readImpl(void* destination, int64_t size) override {
        while (m_position == m_pending.size()) {
            // Buffer and position are reset together; m_position must not pass m_pending.size(),
            // or the subtraction below would wrap around.
            m_pending.clear();
            m_position = 0;
            if (m_done) {
                // A transfer that broke off ends the stream; the reason stays as last error.
                if (m_result != CURLE_OK) Linux::setLastError(internetCodeOf(m_result));
                // Set by the read that finds nothing left, not by the one that returns the last
                // bytes, so even an empty body needs one read before eofImpl() is true.
                m_endOfData = true;
                return 0;
            }
            pump();
        }
        const size_t n = std::min(static_cast<size_t>(size), m_pending.size() - m_position);
        std::memcpy(destination, m_pending.data() + m_position, n);
        m_position += n;
        return static_cast<int64_t>(n);
    }
    bool eofImpl() override { return m_endOfData; }

    // Gives no value for a missing, empty or non-numeric header, or one beyond INT64_MAX. The
    // length is what the server announced; fewer bytes may arrive.
    Optional<int64_t> getContentLength() override {
        Optional<String> text = header("Content-Length");
        if (!text.hasValue()) return {};
        const auto utf8 = text->toUtf8();
        const char* p = utf8.text();
        if (!*p) return {};
        uint64_t value = 0;
        for (; *p; ++p) {
            // The limit is tested before multiplying, so value * 10 plus a digit of at most 9
            // cannot overflow.
            if (*p < '0' || *p > '9' || value > (UINT64_MAX - 9) / 10) return {};
            value = value * 10 + static_cast<uint64_t>(*p - '0');
        }
        if (value > static_cast<uint64_t>(INT64_MAX)) return {};
        return static_cast<int64_t>(value);
    }
    Optional<String> getETag() override { return header("ETag"); }
    int32_t getStatusCode() override {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        return static_cast<int32_t>(status);
    }

private:
    // The code is stored as last error as well as put into the text, so a caller catching the
    // exception can still ask for the number. Prefixes end in "Error: ", which the looked-up
    // message completes.
    [[noreturn]] static void fail(const String& prefix, uint32_t code) {
        Linux::setLastError(code);
        throw Exception(prefix + WinApi::getErrorMessage(code));
    }

    // One transfer step: lets libcurl work, which may call onBody() and onHeader(), then notes the
    // end of the transfer, or checks for a stall and waits. Callers loop over it until the state
    // they need is reached.
    void pump() {
        int running = 0;
        const size_t before = m_pending.size();
        const bool startedBefore = m_answerStarted;
        curl_multi_perform(m_multi, &running);
        // New body bytes or the start of the answer count as progress. Single header lines and
        // redirects do not, so a chain of redirects shares one time limit.
        if (m_pending.size() != before || m_answerStarted != startedBefore)
            m_lastProgressNs = monotonicNanoseconds();
        int left = 0;
        // The multi handle holds a single transfer, so a finished message can only be about this
        // stream.
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left))
            if (message->msg == CURLMSG_DONE) {
                m_done = true;
                m_result = message->data.result;
            }
        // Returns without waiting when there are unread bytes, so the reader gets them at once.
        if (m_done || m_position != m_pending.size()) return;
        // A peer that goes silent for the time-out ends the transfer.
        if (monotonicNanoseconds() - m_lastProgressNs > m_stallLimitNs) {
            m_done = true;
            m_result = CURLE_OPERATION_TIMEDOUT;
            return;
        }
        // Sleeps until a socket is ready, for 50 ms at most. A stall is therefore noticed about 50
        // ms after its limit at the latest, without a busy loop.
        curl_multi_poll(m_multi, nullptr, 0, 50, nullptr);
    }

    // Looks in the last response of a redirect chain (request -1) and takes the first header of
    // that name. libcurl ignores case in the name.
    Optional<String> header(const char* name) {
        curl_header* h = nullptr;
        if (curl_easy_header(m_easy, name, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h) return {};
        return String::fromUtf8(h->value, 0);
    }

    // Runs inside curl_multi_perform(). Returning anything but the full byte count would make
    // libcurl abort the transfer. A body also proves that the answer has begun, which covers a 3xx
    // status that leads nowhere else.
    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* s = static_cast<CurlStream*>(self);
        s->m_pending.append(data, size * count);
        s->m_answerStarted = true;
        return size * count;
    }
    // libcurl passes one complete header line per call, and the blank line is "\r\n", two bytes at
    // most.
    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* s = static_cast<CurlStream*>(self);
        const size_t n = size * count;
        // The blank line ends a header block; a redirect's block is followed by another.
        if (n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n')) {
            long status = 0;
            curl_easy_getinfo(s->m_easy, CURLINFO_RESPONSE_CODE, &status);
            // 1xx and 3xx are passed over because another block normally follows: 302 keeps
            // start() waiting, while 200 and 404 release it.
            if (status >= 200 && (status < 300 || status >= 400)) s->m_answerStarted = true;
        }
        return n;
    }

    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    // Owned here and lent to m_easy, so it has to live as long as the transfer.
    curl_slist* m_headers = nullptr;
    std::string m_pending;
    // Bytes of m_pending already handed to the reader.
    size_t m_position = 0;
    bool m_answerStarted = false;
    bool m_done = false;
    bool m_endOfData = false;
    // Meaningful once m_done is set; pump() writes CURLE_OPERATION_TIMEDOUT here itself on a
    // stall.
    CURLcode m_result = CURLE_OK;
    int64_t m_stallLimitNs = 0;
    int64_t m_lastProgressNs = 0;
};

// Shared path of GET and POST. parseUrl()'s own reason is dropped, so a missing port for an
// unknown protocol also reads "URL malformed". The AutoPtr owns the stream before start() runs, so
// the handles are released if that throws.
AutoPtr<CurlStream> request(const char* method, const String& url, const HttpHeaderPack& headers,
                            const Stack<std::byte>* body, int64_t timeoutMs) {
    Expected<ParsedUrl, String> parsed = parseUrl(url);
    if (!parsed) throw Exception(String(u"URL malformed: ") + url);
    AutoPtr<CurlStream> stream(new CurlStream());
    stream->start(method, parsed.value(), url, headers, body, timeoutMs);
    return stream;
}

}  // namespace

namespace Net::Detail {
void prepareDefaultHttpHeaders() {
    static HttpHeaderPack pack;
    pack.set(String(u"User-Agent"), String(u"MorvekBrevik"));
    g_defaultHeaders = &pack;
}
void setCertificateAuthorityForTests(const char* pemFile) {
    g_testCertificateAuthority = pemFile ? pemFile : "";
}
}  // namespace Net::Detail

String HttpContentType::toString() const {
    String text(kMimeNames[static_cast<int32_t>(mimeType)]);
    if (charset.hasValue()) text << u";charset=" << kCharsetNames[static_cast<int32_t>(*charset)];
    return text;
}

// Finds the first entry whose name is not smaller, which is either the one to replace or the place
// to insert.
void HttpHeaderPack::set(const String& name, const String& value) {
    int32_t at = 0;
    while (at < m_entries.size() && m_entries[at].first < name) ++at;
    if (at < m_entries.size() && m_entries[at].first == name) {
        m_entries[at].second = value;
        return;
    }
    m_entries.add(Entry(name, value));
    // The new entry walks down from the end to its place: setting B in A, C appends it as A, C, B
    // and one swap gives A, B, C.
    for (int32_t i = m_entries.size() - 1; i > at; --i) std::swap(m_entries[i], m_entries[i - 1]);
}

Optional<String> HttpHeaderPack::get(StringView name) const {
    for (const Entry& e : m_entries)
        if (e.first.view() == name) return e.second;
    return {};
}

// On equal names the other pack wins; this pack stays unchanged.
HttpHeaderPack HttpHeaderPack::merge(const HttpHeaderPack& other) const {
    HttpHeaderPack merged(*this);
    for (const Entry& e : other.m_entries) merged.set(e.first, e.second);
    return merged;
}

String HttpHeaderPack::toString() const {
    String text;
    for (const Entry& e : m_entries) text << e.first << u": " << e.second << u"\r\n";
    return text;
}

const HttpHeaderPack& defaultHttpHeaders() { return *g_defaultHeaders; }

HttpRequestBody::HttpRequestBody(Stack<std::byte> bytes, String type)
    : data(std::move(bytes)), contentType(std::move(type)) {}
HttpRequestBody::HttpRequestBody(Stack<std::byte> bytes, HttpContentType type)
    : data(std::move(bytes)), contentType(type.toString()) {}

HttpRequestBody HttpRequestBody::fromBinaryData(Stack<std::byte> bytes) {
    return HttpRequestBody(std::move(bytes), HttpContentType{HttpMimeType::OctetStream, {}});
}

HttpRequestBody HttpRequestBody::fromHtmlForm(ArrayView<const std::pair<String, String>> pairs) {
    String text;
    for (int64_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) text << u'&';
        text << urlEncode(pairs.data()[i].first, UrlEncode::SpaceAsPlus) << u'='
             << urlEncode(pairs.data()[i].second, UrlEncode::SpaceAsPlus);
    }
    // urlEncode() and the separators yield nothing but ASCII, so the '_' replacement has no
    // character to act on.
    const auto ascii = text.toAscii('_');
    return HttpRequestBody(bytesOf(ascii.text(), static_cast<size_t>(ascii.length())),
                           HttpContentType{HttpMimeType::FormUrlEncoded, HttpCharset::UsAscii});
}

// Pairs are written in the order given, and a repeated name is written again. No pairs give "{}"
// without line breaks.
HttpRequestBody HttpRequestBody::fromJsonList(ArrayView<const std::pair<String, String>> pairs) {
    std::string text = "{";
    for (int64_t i = 0; i < pairs.size(); ++i) {
        text += i == 0 ? "\n  " : ",\n  ";
        appendJsonQuoted(text, pairs.data()[i].first);
        text += ": ";
        appendJsonQuoted(text, pairs.data()[i].second);
    }
    if (pairs.size() > 0) text += "\n";
    text += "}";
    return HttpRequestBody(bytesOf(text.data(), text.size()),
                           HttpContentType{HttpMimeType::Json, HttpCharset::Utf8});
}

Expected<ParsedUrl, String> parseUrl(const String& url) {
    static const RegExp pattern(
        String(u"([a-zA-Z0-9\\.\\-]+)://([a-zA-Z0-9\\.\\-]+)(:[0-9]+)?((?:/[^/?#]+)+/?)?(\\?[^#]*)?"));
    const RegExpMatch m = pattern.match(url.view());
    if (!m) return makeUnexpected(String(u"Malformed URL"));
    ParsedUrl parsed;
    parsed.protocol = m[1].string().getLowerCase();
    parsed.host = m[2].string().getLowerCase();
    const bool explicitPort =
        m.size() > 3 && !m[3].isEmpty() && parsePort(m[3].string().splitAt(0).second, parsed.port);
    if (!explicitPort) {
        if (parsed.protocol == u"ftp")
            parsed.port = 21;
        else if (parsed.protocol == u"http")
            parsed.port = 80;
        else if (parsed.protocol == u"https")
            parsed.port = 443;
        else
            return makeUnexpected(String(u"Cannot determine port number for protocol '") + parsed.protocol +
                                  "'");
    }
    if (m.size() > 4) parsed.path = String(m[4].string());
    if (m.size() > 5 && !m[5].isEmpty()) parsed.query = String(m[5].string().splitAt(0).second);
    return parsed;
}

String urlEncode(StringView text, Flags<UrlEncode> flags) {
    const auto utf8 = String(text).toUtf8();
    static const char kHex[] = "0123456789abcdef";
    String out;
    for (const char* p = utf8.text(); *p; ++p) {
        // Without the unsigned type, bytes from 0x80 up could be negative and index kHex wrongly.
        // 0xC3 splits into 12 and 3 and becomes "%c3".
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out << static_cast<char16_t>(c);
        } else if (c == ' ' && flags.has(UrlEncode::SpaceAsPlus)) {
            // A real "+" is not in the kept set and becomes "%2b", so the two stay
            // distinguishable.
            out << u'+';
        } else {
            out << u'%' << static_cast<char16_t>(kHex[c >> 4]) << static_cast<char16_t>(kHex[c & 15]);
        }
    }
    return out;
}

IHttpInputStream::~IHttpInputStream() = default;

// Returns once the final status is known; an error status such as 404 is no exception. The caller
// owns the stream, and destroying it early closes the transfer.
AutoPtr<IHttpInputStream> makeHttpRequestGET(const String& url, const HttpHeaderPack& headers,
                                             int64_t timeoutMs) {
    AutoPtr<CurlStream> stream = request("GET", url, defaultHttpHeaders().merge(headers), nullptr, timeoutMs);
    return AutoPtr<IHttpInputStream>(stream.release());
}

Expected<String, String> makeHttpRequestPOST(const String& url, const HttpRequestBody& body,
                                             const HttpHeaderPack& headers, int64_t timeoutMs,
                                             int32_t* statusCode) {
    HttpHeaderPack merged = defaultHttpHeaders().merge(headers);
    // Set after merging, so the body's own type overrides a Content-Type from the caller's
    // headers.
    if (!body.contentType.empty()) merged.set(String(u"Content-Type"), body.contentType);
    try {
        // A malformed URL throws inside the try as well, so it comes back as an error value. The
        // stream ends within this block, before the caller's body can go away.
        AutoPtr<CurlStream> stream = request("POST", url, merged, &body.data, timeoutMs);
        std::string all;
        char chunk[16384];
        for (;;) {
            const int64_t n = stream->read(chunk, sizeof chunk);
            if (n <= 0) break;
            all.append(chunk, static_cast<size_t>(n));
        }
        // Written on success only; after an error the caller's variable keeps its old value.
        if (statusCode) *statusCode = stream->getStatusCode();
        return fromStd(all);
    } catch (const Exception& e) {
        return makeUnexpected(exceptionToString(e));
    }
}

}  // namespace Verrin
