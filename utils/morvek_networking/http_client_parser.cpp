// The client's response parser and the reading of redirect targets.
#include <event2/buffer.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utils/morvek_networking/include/morvek_networking/address_and_port.h"
#include "platform/os/text_escape.h"
#include "utils/morvek_networking/include/morvek_networking_private/http_client_private.h"

namespace Morvek::Networking {

namespace {

// Turns the bytes of an evbuffer into calls on a ResponseSink, and splits redirect targets into
// their parts. feed() is a state machine over the status line, the header lines, a body in one of
// its framings and the end; its state lives in the members, so a response may arrive cut at any
// byte. startBody() picks the framing when the blank line ends the headers. The sink hears of
// headers, then body pieces, then completion, and may stop the parser at each call. finish() is
// for the peer's close, which is what ends a body of unknown length.
bool isTokenChar(unsigned char c) { return c > 32 && c < 127 && !std::strchr("()<>@,;:\\\"/[]?={}", c); }

// Strict unsigned decimal of at most 19 digits.
bool parseDecimal(const char* text, size_t length, uint64_t& out) {
    // Nineteen digits stay below 10^19, which fits in 64 bits (about 1.8 * 10^19), so the loop
    // needs no overflow check.
    if (length == 0 || length > 19) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        // Signs, blanks and lists fail as well ("+5", "5, 5"), and out is then left untouched.
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + uint64_t(text[i] - '0');
    }
    out = value;
    return true;
}

bool sameTextNoCase(const char* a, const char* b) { return kxos::asciiCaseCompare(a, b) == 0; }

// One line without its end; false while none is complete. broken is set for a line too long.
bool readLine(evbuffer* input, std::string& line, bool& broken) {
    const evbuffer_ptr eol = evbuffer_search_eol(input, nullptr, nullptr, EVBUFFER_EOL_LF);
    if (eol.pos < 0) {
        // Without a line feed the whole buffer belongs to this one line, so a peer that never ends
        // its line is cut off at the limit.
        broken = evbuffer_get_length(input) > ResponseParser::kMaxLine;
        return false;
    }
    if (size_t(eol.pos) > ResponseParser::kMaxLine) {
        broken = true;
        return false;
    }
    line.resize(size_t(eol.pos));
    // The copy takes the text and the drain after it the line feed, so the next read starts on the
    // following line.
    if (eol.pos) evbuffer_remove(input, line.data(), size_t(eol.pos));
    evbuffer_drain(input, 1);
    // One carriage return is dropped, so "\r\n" and a bare "\n" both end a line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

void ResponseParser::reset() {
    m_state = kStatusLine;
    m_begun = false;
    m_status = -1;
    m_headerCount = 0;
    m_remaining = 0;
    m_headers.clear();
}

// Order matters: 204 and 304 have no body whatever their headers say, chunked wins over a
// Content-Length, and with neither the body runs until the close. On false, outcome says whether
// the response is broken or the sink stopped.
bool ResponseParser::startBody(ResponseSink& sink, Outcome& outcome) {
    const bool noBody = m_status == 204 || m_status == 304;
    const Headers::const_iterator te = m_headers.find("transfer-encoding", -1);
    const Headers::const_iterator cl = m_headers.find(Atom(Atom::kContentLength).asName(), 0);
    State next = kUntilClose;
    if (noBody) {
        next = kDone;
    } else if (!te.atEnd()) {
        // A list such as "gzip, chunked" is refused, since no other coding is undone here.
        if (!sameTextNoCase(te.value(), "chunked")) {
            outcome = kBroken;
            return false;
        }
        next = kChunkSize;
    } else if (!cl.atEnd()) {
        uint64_t length = 0;
        if (!parseDecimal(cl.value(), std::strlen(cl.value()), length)) {
            outcome = kBroken;
            return false;
        }
        m_remaining = length;
        // Length 0 must skip kBodyByLength: that state waits for at least one byte, and none need
        // come.
        next = length ? kBodyByLength : kDone;
    }
    m_state = next;
    if (!sink.onResponseHeaders(m_status, m_headers)) {
        outcome = kStopped;
        return false;
    }
    return true;
}

// Loops until a state lacks bytes, the input is broken or the sink stops, so one call can deliver
// several responses.
ResponseParser::Outcome ResponseParser::feed(evbuffer* input, ResponseSink& sink) {
    std::string line;
    bool broken = false;
    for (;;) {
        switch (m_state) {
            case kStatusLine: {
                if (evbuffer_get_length(input)) m_begun = true;
                if (!readLine(input, line, broken)) return broken ? kBroken : kNeedMore;
                // "HTTP/1.x NNN reason"
                if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 ||
                    !std::isdigit((unsigned char)line[7]) || line[8] != ' ' ||
                    !std::isdigit((unsigned char)line[9]) || !std::isdigit((unsigned char)line[10]) ||
                    !std::isdigit((unsigned char)line[11]) || (line.size() > 12 && line[12] != ' '))
                    return kBroken;
                // The checks above put three digits at offsets 9 to 11: "HTTP/1.1 200 OK" gives
                // 200. "099" passes them and is refused below.
                m_status = std::atoi(line.substr(9, 3).c_str());
                if (m_status < 100) return kBroken;
                // An interim answer comes back to kStatusLine without reset(), so its headers are
                // dropped here.
                m_headers.clear();
                m_headerCount = 0;
                m_state = kHeaderLines;
                break;
            }
            case kHeaderLines: {
                if (!readLine(input, line, broken)) return broken ? kBroken : kNeedMore;
                if (line.empty()) {
                    // An interim answer is followed by the real one.
                    if (m_status < 200 && m_status != 101) {
                        m_state = kStatusLine;
                        break;
                    }
                    Outcome outcome = kNeedMore;
                    if (!startBody(sink, outcome)) return outcome;
                    break;
                }
                const size_t colon = line.find(':');
                // The count goes up only for lines with a name; exactly kMaxHeaders of them are
                // accepted.
                if (colon == std::string::npos || colon == 0 || ++m_headerCount > kMaxHeaders) return kBroken;
                // A blank is no token character, so "Name : x" and continuation lines that start
                // with a blank are refused.
                for (size_t i = 0; i < colon; ++i)
                    if (!isTokenChar((unsigned char)line[i])) return kBroken;
                // Blanks around the value go, those inside stay: "X:  a b " gives "a b". A value
                // of blanks alone becomes empty.
                size_t begin = colon + 1;
                size_t end = line.size();
                while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
                while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
                // Values are later read as C strings, where a zero byte would hide the rest.
                if (line.find('\0') != std::string::npos) return kBroken;
                m_headers.set(line.c_str(), int(colon), line.c_str() + begin, int(end - begin), false);
                break;
            }
            case kBodyByLength:
            case kChunkData:
            case kUntilClose: {
                const size_t available = evbuffer_get_length(input);
                if (!available) return kNeedMore;
                size_t take = available;
                // What lies beyond m_remaining belongs to the chunk's line end or to the next
                // response, so it stays in the buffer.
                if (m_state != kUntilClose && uint64_t(take) > m_remaining) take = size_t(m_remaining);
                const uint8_t* data = static_cast<const uint8_t*>(evbuffer_pullup(input, ssize_t(take)));
                // Draining invalidates the pulled-up pointer, so the bytes are copied first. The
                // sink is then called with buffer and state already moved on.
                std::string copy(reinterpret_cast<const char*>(data), take);
                evbuffer_drain(input, take);
                if (m_state != kUntilClose) {
                    m_remaining -= take;
                    if (m_remaining == 0) m_state = m_state == kBodyByLength ? kDone : kChunkDataEnd;
                }
                if (!sink.onResponseBody(reinterpret_cast<const uint8_t*>(copy.data()), copy.size()))
                    return kStopped;
                break;
            }
            case kChunkSize: {
                if (!readLine(input, line, broken)) return broken ? kBroken : kNeedMore;
                // Chunk extensions are ignored: "1A;x=y" gives "1A", which is 1 * 16 + 10 = 26.
                const size_t end = line.find_first_of("; \t");
                const std::string digits = line.substr(0, end);
                // Fifteen hex digits are 60 bits, so the sum cannot overflow.
                if (digits.empty() || digits.size() > 15) return kBroken;
                uint64_t size = 0;
                for (char c : digits) {
                    if (!std::isxdigit((unsigned char)c)) return kBroken;
                    size =
                        size * 16 +
                        uint64_t(std::isdigit((unsigned char)c) ? c - '0' : (kxos::asciiLower(c) - 'a' + 10));
                }
                m_remaining = size;
                m_state = size ? kChunkData : kTrailers;
                break;
            }
            case kChunkDataEnd: {
                if (!readLine(input, line, broken)) return broken ? kBroken : kNeedMore;
                // Text here means that the data was longer than its announced size.
                if (!line.empty()) return kBroken;
                m_state = kChunkSize;
                break;
            }
            case kTrailers: {
                if (!readLine(input, line, broken)) return broken ? kBroken : kNeedMore;
                // Trailer lines are read and dropped; the empty one ends the response.
                if (!line.empty()) break;
                m_state = kDone;
                break;
            }
            case kDone: {
                // The reset comes before the sink is told, so the parser is ready for the next
                // response whatever the sink answers.
                reset();
                if (!sink.onResponseComplete()) return kStopped;
                break;
            }
        }
    }
}

// A close completes a body that runs until it. Between responses it is no error, but in the middle
// of one it gives kBroken.
ResponseParser::Outcome ResponseParser::finish(ResponseSink& sink) {
    if (m_state == kUntilClose || m_state == kDone) {
        reset();
        return sink.onResponseComplete() ? kNeedMore : kStopped;
    }
    return atResponseStart() ? kNeedMore : kBroken;
}

// A location without an http scheme is returned whole as the path, with absolute false. On false,
// out may be partly filled and must not be used.
bool parseRedirectLocation(const char* location, RedirectTarget& out) {
    out = RedirectTarget();
    if (!location || !*location) return false;
    const char* rest = nullptr;
    if (kxos::asciiCaseCompare(location, "https://", 8) == 0) {
        out.tls = true;
        rest = location + 8;
    } else if (kxos::asciiCaseCompare(location, "http://", 7) == 0) {
        rest = location + 7;
    }
    if (!rest) {
        out.path = location;
        return true;
    }
    out.absolute = true;
    const char* slash = std::strchr(rest, '/');
    if (!slash || slash == rest) return false;
    int port = -1;
    if (!parseServerWithPort(rest, slash, out.host, port)) return false;
    if (port == -1) port = out.tls ? 443 : 80;
    if (port < 1 || port > 65535) return false;
    out.port = port;
    out.path = slash;
    return true;
}

}  // namespace Morvek::Networking
