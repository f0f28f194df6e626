// multipart/form-data bodies: MultipartFormRequest composes one for a client request,
// MultipartForm parses the one a server request received, in place, and
// parseMultipartContentType finds the boundary in a request's Content-Type.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "utils/morvek_networking/include/morvek_networking/buffer.h"
#include "utils/morvek_networking/include/morvek_networking/headers.h"

namespace Morvek {

class MORVEK_API MultipartFormRequest {
public:
    MultipartFormRequest() = default;
    MultipartFormRequest(const MultipartFormRequest&) = delete;
    MultipartFormRequest& operator=(const MultipartFormRequest&) = delete;
    ~MultipartFormRequest();

    // One "name: value\r\n" line per header (none for null headers), "\r\n", then the data:
    // moved out of a Buffer (left empty), or copied.
    void appendPart(const Headers* headers, Buffer& data);
    void appendPart(const Headers* headers, const void* data, unsigned length);
    // A copy of text, or none (a boundary is then generated) for null.
    void setBoundary(const char* text);
    const char* boundary() const { return m_boundary; }
    // Replaces body with the composed form; the parts' bytes are moved into it, so a second call
    // gives the delimiters around empty parts. contentType, when given, receives the header value.
    void getRequestBody(Buffer& body, TsUtils::CharString* contentType);

    TsUtils::CharString preamble;  // put in front of the first delimiter
    TsUtils::CharString epilogue;  // put after the closing delimiter

private:
    struct Part;
    Part* appendRecord(const Headers* headers);
    bool boundaryAppearsInContent(const char* candidate, size_t length) const;

    Part* m_first = nullptr;
    Part* m_last = nullptr;
    char* m_boundary = nullptr;
};

// A parsed multipart body. The items point into the body by offset from the data base.
class MORVEK_API MultipartForm {
public:
    struct Item {
        Headers headers;  // with unquoted values
        int64_t dataOffset = -1;
        int64_t dataLength = -1;
        Item* next = nullptr;
    };

    MultipartForm() = default;
    MultipartForm(const MultipartForm&) = delete;
    MultipartForm& operator=(const MultipartForm&) = delete;
    ~MultipartForm();

    // Takes body's bytes and parses them with boundary; false for a malformed body (the form
    // is then to be discarded).
    mvbool parse(Buffer& body, const char* boundary);
    // The item's data; null without a data base, for a null item or empty data.
    const unsigned char* getDataBytes(const Item* item) const;

    TsUtils::CharString preamble;  // the lines before the first delimiter, joined with "\n"
    TsUtils::CharString epilogue;  // the bytes after the closing delimiter line
    Item* firstItem = nullptr;

private:
    void append(Item* item);

    Item* m_lastItem = nullptr;
    Buffer m_body;
    const unsigned char* m_dataBase = nullptr;
};

enum class MultipartContentType {
    kNotMultipart,  // not multipart/form-data with parameters
    kMalformed,     // multipart/form-data without a usable boundary
    kMultipart,
};
// Looks at a Content-Type value for "multipart/form-data;" and its boundary parameter.
MORVEK_API MultipartContentType parseMultipartContentType(const char* contentType,
                                                          TsUtils::CharString& boundary);

}  // namespace Morvek
