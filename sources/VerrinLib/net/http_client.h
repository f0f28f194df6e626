// A small synchronous HTTP client: GET answers its body as a stream read as it arrives, POST
// sends a body and answers the whole response as text. Every request carries the library's
// default headers merged with the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

enum class HttpMimeType : int32_t { FormUrlEncoded = 0, Json = 1, OctetStream = 2 };
enum class HttpCharset : int32_t { UsAscii = 0, Utf8 = 1 };

struct VERRIN_API HttpContentType {
    HttpMimeType mimeType;
    Optional<HttpCharset> charset;
    // "application/json;charset=UTF-8".
    String toString() const;
};

// Request headers sorted by name (ordinal, case matters), each name once.
class VERRIN_API HttpHeaderPack {
public:
    using Entry = std::pair<String, String>;

    // Inserts the entry or replaces the value of an equal name.
    void set(const String& name, const String& value);
    Optional<String> get(StringView name) const;
    int32_t size() const { return m_entries.size(); }
    const Entry& operator[](int32_t i) const { return m_entries[i]; }
    // A copy into which every entry of the other is set.
    HttpHeaderPack merge(const HttpHeaderPack& other) const;
    // "name: value\r\n" for every entry in name order.
    String toString() const;

private:
    Stack<Entry> m_entries;
};

// The process-wide default headers: "User-Agent" = "MorvekBrevik".
VERRIN_API const HttpHeaderPack& defaultHttpHeaders();

struct VERRIN_API HttpRequestBody {
    Stack<std::byte> data;
    String contentType;  // empty: no Content-Type header

    HttpRequestBody(Stack<std::byte> bytes, String type);
    HttpRequestBody(Stack<std::byte> bytes, HttpContentType type);

    static HttpRequestBody fromBinaryData(Stack<std::byte> bytes);
    // name=value pairs joined by "&", both encoded with spaces as "+".
    static HttpRequestBody fromHtmlForm(ArrayView<const std::pair<String, String>> pairs);
    // One flat JSON object of text values, escaped as JSON requires.
    static HttpRequestBody fromJsonList(ArrayView<const std::pair<String, String>> pairs);
};

struct VERRIN_API ParsedUrl {
    String protocol;  // lower case
    String host;      // lower case
    String path;      // as written: empty or starting with "/"
    String query;     // after "?", without it
    uint16_t port = 0;
};

enum class UrlEncode : uint32_t { SpaceAsPlus = 1 };

VERRIN_API Expected<ParsedUrl, String> parseUrl(const String& url);
// UTF-8 bytes with letters, digits and "-._~" kept and everything else as "%xx".
VERRIN_API String urlEncode(StringView text, Flags<UrlEncode> flags = {});

class VERRIN_API IHttpInputStream : public Io::BinaryInputStream {
public:
    ~IHttpInputStream() override;
    virtual Optional<int64_t> getContentLength() = 0;
    virtual Optional<String> getETag() = 0;
    // The answer's HTTP status (error pages are delivered as bodies too).
    virtual int32_t getStatusCode() = 0;
};

// The time-out argument, in milliseconds, bounds the connection set-up and any wait for the
// next bytes of the answer; 0 or less takes kDefaultHttpTimeoutMs. A failure throws Exception.
inline constexpr int64_t kDefaultHttpTimeoutMs = 30000;
VERRIN_API AutoPtr<IHttpInputStream> makeHttpRequestGET(const String& url, const HttpHeaderPack& headers,
                                                        int64_t timeoutMs = 0);
// The whole answer as text, or the error text. statusCode, when given, receives the status.
VERRIN_API Expected<String, String> makeHttpRequestPOST(const String& url, const HttpRequestBody& body,
                                                        const HttpHeaderPack& headers, int64_t timeoutMs = 0,
                                                        int32_t* statusCode = nullptr);

}  // namespace Verrin
