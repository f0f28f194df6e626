// multipart/form-data: composing a client body, parsing a received one, finding the boundary.
#include "utils/morvek_networking/include/morvek_networking/multipart_form.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utils/morvek_networking/include/morvek_networking_private/crt_string.h"

namespace Morvek {

using Networking::crtString;

struct MultipartFormRequest::Part {
    Buffer bytes;  // header lines, the empty line, the data
    Part* next = nullptr;
};

namespace {

// The boundary generator: xorshift64 restarted from one seed at every generation, so the same
// form composes the same body.
constexpr uint64_t kBoundarySeed = 0x9E3779B97F4A7C15ull;
constexpr uint32_t kBoundaryMultiplier = 0x2545F491u;

uint32_t nextBoundaryWord(uint64_t& state) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>(state * kBoundaryMultiplier);
}

bool contains(const char* haystack, size_t haystackLength, const char* needle, size_t needleLength) {
    return haystackLength >= needleLength &&
           memmem(haystack, haystackLength, needle, needleLength) != nullptr;
}

}  // namespace

MultipartFormRequest::~MultipartFormRequest() {
    while (m_first) {
        Part* next = m_first->next;
        delete m_first;
        m_first = next;
    }
    std::free(m_boundary);
}

MultipartFormRequest::Part* MultipartFormRequest::appendRecord(const Headers* headers) {
    auto* part = new Part;
    if (headers) {
        for (Headers::const_iterator it = headers->enumerate(); !it.atEnd(); it.next()) {
            part->bytes.appendf("%s: %s\r\n", it.keyName(), it.value());
        }
    }
    part->bytes.append("\r\n", 2);
    if (m_last) {
        m_last->next = part;
    } else {
        m_first = part;
    }
    m_last = part;
    return part;
}

void MultipartFormRequest::appendPart(const Headers* headers, Buffer& data) {
    appendRecord(headers)->bytes.appendBuf(data);
}

void MultipartFormRequest::appendPart(const Headers* headers, const void* data, unsigned length) {
    Part* part = appendRecord(headers);
    if (data) part->bytes.append(data, length);
}

void MultipartFormRequest::setBoundary(const char* text) {
    std::free(m_boundary);
    m_boundary = text ? strdup(text) : nullptr;
}

bool MultipartFormRequest::boundaryAppearsInContent(const char* candidate, size_t length) const {
    if (contains(preamble.c_str(), preamble.length(), candidate, length)) return true;
    if (contains(epilogue.c_str(), epilogue.length(), candidate, length)) return true;
    for (Part* p = m_first; p; p = p->next) {
        const size_t size = p->bytes.getLength();
        if (size < length) continue;
        const auto* bytes = static_cast<const char*>(p->bytes.pullup(SIZE_MAX));
        if (bytes && contains(bytes, size, candidate, length)) return true;
    }
    return false;
}

void MultipartFormRequest::getRequestBody(Buffer& body, TsUtils::CharString* contentType) {
    if (!m_boundary) {
        uint64_t state = kBoundarySeed;
        char candidate[64];
        for (;;) {
            const uint32_t a = nextBoundaryWord(state);
            const uint32_t b = nextBoundaryWord(state);
            const uint32_t c = nextBoundaryWord(state);
            const int length = std::snprintf(candidate, sizeof candidate, "----C%x%x%xN", a, b, c);
            if (!boundaryAppearsInContent(candidate, static_cast<size_t>(length))) break;
        }
        m_boundary = strdup(candidate);
    }
    body.freeBuffer();
    if (!preamble.empty()) body.append(preamble.c_str(), preamble.length());
    for (Part* p = m_first; p; p = p->next) {
        body.appendf("\r\n--%s\r\n", m_boundary);
        body.appendBuf(p->bytes);
    }
    body.appendf("\r\n--%s--\r\n", m_boundary);
    if (!epilogue.empty()) body.append(epilogue.c_str(), epilogue.length());
    if (contentType) {
        const std::string text = std::string("multipart/form-data; boundary=") + m_boundary;
        *contentType = crtString(text.c_str(), text.size());
    }
}

MultipartForm::~MultipartForm() {
    while (firstItem) {
        Item* next = firstItem->next;
        delete firstItem;
        firstItem = next;
    }
}

void MultipartForm::append(Item* item) {
    if (m_lastItem) {
        m_lastItem->next = item;
    } else {
        firstItem = item;
    }
    m_lastItem = item;
}

const unsigned char* MultipartForm::getDataBytes(const Item* item) const {
    if (!m_dataBase || !item || item->dataLength == 0) return nullptr;
    return m_dataBase + item->dataOffset;
}

mvbool MultipartForm::parse(Buffer& body, const char* boundary) {
    m_body.moveAssign(&body);
    const size_t total = m_body.getLength();
    if (total > 0x7FFFFFFF || !boundary) return false;
    const size_t boundaryLength = std::strlen(boundary);
    const auto* all = static_cast<const char*>(m_body.pullup(SIZE_MAX));
    if (!all) return false;
    const char* const end = all + total;

    // The preamble: whole lines up to the first one that begins with "--" and the boundary.
    std::string pre;
    const char* p = all;
    for (;;) {
        const char* eol = static_cast<const char*>(memmem(p, static_cast<size_t>(end - p), "\r\n", 2));
        if (!eol) return false;
        const size_t lineLength = static_cast<size_t>(eol - p);
        if (lineLength >= 2 + boundaryLength && p[0] == '-' && p[1] == '-' &&
            std::memcmp(p + 2, boundary, boundaryLength) == 0) {
            if (lineLength != 2 + boundaryLength) return false;
            p = eol + 2;
            break;
        }
        if (!pre.empty()) pre += '\n';
        pre.append(p, lineLength);
        p = eol + 2;
    }
    preamble = crtString(pre.c_str(), pre.size());

    // The rest, contiguous already, is the data base the items' offsets count from.
    m_dataBase = reinterpret_cast<const unsigned char*>(p);
    const char* const base = p;
    std::string delimiter = "\r\n--";
    delimiter += boundary;
    for (;;) {
        auto* item = new Item;
        item->headers.setUnquoteValuesIfNeeded();
        bool ok = true;
        for (;;) {
            const char* eol = static_cast<const char*>(memmem(p, static_cast<size_t>(end - p), "\r\n", 2));
            if (!eol || std::memchr(p, '\0', static_cast<size_t>(eol - p))) {
                ok = false;
                break;
            }
            if (eol == p) {
                p += 2;
                break;
            }
            const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(eol - p)));
            if (!colon || colon == p) {
                ok = false;
                break;
            }
            const char* value = colon + 1;
            while (value < eol && (*value == ' ' || *value == '\t')) ++value;
            item->headers.set(p, static_cast<int>(colon - p), value, static_cast<int>(eol - value), false);
            if (item->headers.hasErrorMark()) {
                ok = false;
                break;
            }
            p = eol + 2;
        }
        // The data runs to the next delimiter that still has room for its line end.
        const char* found = nullptr;
        if (ok) {
            const auto* hit = static_cast<const char*>(
                memmem(p, static_cast<size_t>(end - p), delimiter.data(), delimiter.size()));
            if (hit && static_cast<size_t>(end - hit) >= delimiter.size() + 2) found = hit;
            ok = found != nullptr;
        }
        bool closing = false;
        const char* q = found ? found + delimiter.size() : nullptr;
        if (ok) {
            if (end - q >= 4 && q[0] == '-' && q[1] == '-') {
                closing = true;
                q += 2;
            }
            ok = end - q >= 2 && q[0] == '\r' && q[1] == '\n';
        }
        if (!ok) {
            delete item;
            return false;
        }
        item->dataOffset = p - base;
        item->dataLength = found - p;
        append(item);
        p = q + 2;
        if (closing) break;
    }
    if (p < end) epilogue = crtString(p, static_cast<size_t>(end - p));
    return true;
}

MultipartContentType parseMultipartContentType(const char* contentType, TsUtils::CharString& boundary) {
    static const char kPrefix[] = "multipart/form-data;";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    if (!contentType || std::strncmp(contentType, kPrefix, kPrefixLength) != 0) {
        return MultipartContentType::kNotMultipart;
    }
    const char* p = contentType + kPrefixLength;
    while (*p == ' ') ++p;
    // Parameters are tried at their starts; a semicolon inside quotes does not start one.
    while (*p && std::strncmp(p, "boundary=", 9) != 0) {
        bool quoted = false;
        for (; *p; ++p) {
            if (*p == '"') quoted = !quoted;
            if (*p == ';' && !quoted) break;
        }
        if (!*p) break;
        ++p;
        while (*p == ' ') ++p;
    }
    if (!*p) return MultipartContentType::kMalformed;
    p += 9;
    const bool quoted = *p == '"';
    if (quoted) ++p;
    const char* stop = std::strchr(p, ';');
    const char* valueEnd = stop ? stop : p + std::strlen(p);
    if (stop) {
        while (valueEnd > p && valueEnd[-1] == ' ') --valueEnd;
    }
    if (quoted) {
        if (valueEnd == p || valueEnd[-1] != '"') return MultipartContentType::kMalformed;
        --valueEnd;
    }
    if (valueEnd == p) return MultipartContentType::kMalformed;
    boundary = crtString(p, static_cast<size_t>(valueEnd - p));
    return MultipartContentType::kMultipart;
}

}  // namespace Morvek
