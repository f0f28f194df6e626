// The library's core: the error object and the strings it hands out.
#include "utils/morvek_networking/include/morvek_networking/err.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdkutils/base/string_format.h"
#include "utils/morvek_networking/include/morvek_networking_private/crt_string.h"
#include "utils/morvek_networking/include/morvek_networking_private/err_private.h"

namespace Morvek {

namespace {

// The longest text a setter formats, and the part of it a record keeps.
constexpr int kFormatLimit = 2046;
constexpr int kMessageLimit = 510;

void* (*g_recordAlloc)(size_t) = std::malloc;

struct CodeMeaning {
    int32_t code;
    const char* meaning;
};

constexpr CodeMeaning kCodeMeanings[] = {
    {-800, "the HTTP server could not take its listening address"},
    {-801, "connecting to a server failed"},
    {-802, "the object is in the wrong state for the call, or a search for a free resource ran out"},
    {-803, "an operating-system or run-time call failed"},
    {-804, "the library or the object is shutting down or has ended"},
    {-805, "a prerequisite is missing: not initialised, not connected, callback not provided"},
    {-806, "name look-up failed for now; it may work later"},
    {-807, "name look-up cannot serve this address family or socket type"},
    {-808, "the name exists but has no address"},
    {-809, "the host name is unknown"},
    {-810, "any other look-up failure, or the server socket could not be bound"},
    {-811, "the operation was rejected or cannot be handled"},
    {-812, "an OpenSSL call failed"},
    {-813, "a file or directory could not be used"},
    {-814, "already done: the thing to start exists already"},
    {-815, "an argument is invalid"},
    {-816, "a port number is invalid"},
    {-817, "the named item does not exist"},
    {-818, "not implemented"},
    {-819, "a size or version does not match"},
    {-820, "the configuration or the order of calls does not allow the operation"},
    {-821, "the peer broke the protocol or sent data that does not parse"},
    {-823, "the remote side reported a failure"},
    {-824, "the service refused a connecting client"},
    {-826, "a UDP socket operation failed, or sending an asset file block by block failed"},
    {-827, "the connection was refused, most likely by a local firewall"},
    {-828, "an application error without a library code"},
    {-829, "a synchronisation error between the two sides of a conversation"},
};

// One allocation holds the record and its location text, so the record owns the text and the
// chain's ordinary release (the record's free function) frees both.
TsUtils::ErrorRecord* newRecord(int32_t code, const char* file, int line, const char* message) {
    char location[1024];
    int locationLength = -1;
    if (file) {
        locationLength = TsUtils::formatString(location, sizeof(location), "%s:%d", file, line);
        if (locationLength < 0) locationLength = static_cast<int>(std::strlen(location));
    }
    size_t extra = locationLength >= 0 ? static_cast<size_t>(locationLength) + 1 : 0;
    auto* r = static_cast<TsUtils::ErrorRecord*>(g_recordAlloc(sizeof(TsUtils::ErrorRecord) + extra));
    if (!r) return nullptr;
    if (locationLength >= 0) {
        char* text = reinterpret_cast<char*>(r + 1);
        std::memcpy(text, location, extra);
        r->location = text;
    } else {
        r->location = nullptr;
    }
    TsUtils::boundedStrCopy(r->message, message, kMessageLimit + 1);
    r->code = code;
    r->cause = nullptr;
    r->freeFunction = std::free;
    r->refCount = 1;
    return r;
}

}  // namespace

namespace Networking {

void setErrRecordAllocatorForTesting(void* (*allocate)(size_t)) {
    g_recordAlloc = allocate ? allocate : std::malloc;
}

TsUtils::CharString crtString(const char* text, size_t length) {
    TsUtils::CharString s;
    if (!text || length == 0) return s;
    s.initData(static_cast<int64_t>(length) + 1, std::realloc, std::free);
    char* chars = s.detach();
    if (!chars) return TsUtils::CharString();
    std::memcpy(chars, text, length);
    chars[length] = '\0';
    return s;
}

TsUtils::CharString crtString(const char* text) { return crtString(text, text ? std::strlen(text) : 0); }

}  // namespace Networking

const char* errCodeMeaning(int32_t code) {
    for (const CodeMeaning& entry : kCodeMeanings) {
        if (entry.code == code) return entry.meaning;
    }
    return nullptr;
}

Err::Err() = default;
Err::Err(const Err& other) = default;
Err& Err::operator=(const Err& other) = default;
Err::~Err() = default;

Err Err::Make(int32_t code, const char* file, int line, const char* fmt, ...) {
    Err err;
    if (code == 0) return err;
    va_list args;
    va_start(args, fmt);
    err.setErrorVA(code, file, line, fmt, args);
    va_end(args);
    return err;
}

mvbool Err::setError(int32_t code, const char* file, int line, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    mvbool result = setErrorVA(code, file, line, fmt, args);
    va_end(args);
    return result;
}

mvbool Err::setErrorVA(int32_t code, const char* file, int line, const char* fmt, va_list args) {
    m_code = code;
    if (code == 0) {
        m_chain.clear();
        return true;
    }
    char message[kFormatLimit + 1];
    if (fmt) {
        TsUtils::formatStringV(message, sizeof(message), fmt, args);
    } else {
        std::strcpy(message, "unspecified error");
    }
    TsUtils::ErrorRecord* r = newRecord(code, file, line, message);
    // Without a record the code still tells the caller what failed; the older chain stays.
    if (r) {
        r->cause = m_chain.take();
        m_chain = TsUtils::ErrorCode(r);
    }
    return false;
}

mvbool Err::setError(int32_t code, const TsUtils::ErrorCode& ec) {
    if (code == 0 && ec.isOk()) {
        m_code = 0;
        m_chain.clear();
        return true;
    }
    m_code = code == 0 ? ErrCode::kRejected : code;
    m_chain = ec;
    return false;
}

mvbool Err::setApplicationError(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    setErrorVA(ErrCode::kApplicationError, nullptr, -1, fmt, args);
    va_end(args);
    return false;
}

const char* Err::getErrMsg() const {
    if (m_code == 0) return nullptr;
    const TsUtils::ErrorRecord* head = m_chain.first();
    return head ? head->message : "";
}

TsUtils::CharString Err::getFullErrMsg() const {
    if (m_code == 0) return TsUtils::CharString();
    const TsUtils::ErrorRecord* head = m_chain.first();
    const char* location = head && head->location ? head->location : "(null)";
    const char* message = head ? head->message : "";
    // A location of up to 1023 characters, the code and a message of up to 510.
    char text[1600];
    int length = TsUtils::formatString(text, sizeof(text), "%s [%d] %s", location, m_code, message);
    if (length < 0) length = static_cast<int>(std::strlen(text));
    return Networking::crtString(text, static_cast<size_t>(length));
}

bool Err::needReport() {
    if (m_flags & kReported) return false;
    m_flags |= kReported;
    return true;
}

}  // namespace Morvek

// ---------------------------------------------------------------- buffers

#include <event2/buffer.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <new>
#include <vector>

#include "sdkutils/base/pstream.h"
#include "sdkutils/base/string_builder.h"
#include "utils/morvek_networking/include/morvek_networking/buffer.h"

extern "C" MORVEK_API void internalEvbufferFree(evbuffer* buffer) noexcept {
    if (buffer) evbuffer_free(buffer);
}

namespace Morvek {
namespace {

constexpr size_t kAllBytes = SIZE_MAX;
// The most of a block that one stream write takes.
constexpr size_t kStreamSlice = 0x80000;
// What pullupNullTerminated peeks to find the last byte.
constexpr int kTerminatorPeek = 16;

// The blocks covering the first length bytes, in order; false when libevent cannot give them.
bool peekBlocks(evbuffer* buffer, size_t length, std::vector<evbuffer_iovec>& blocks) {
    const int count = evbuffer_peek(buffer, ev_ssize_t(length), nullptr, nullptr, 0);
    if (count <= 0) return false;
    blocks.resize(size_t(count));
    const int filled = evbuffer_peek(buffer, ev_ssize_t(length), nullptr, blocks.data(), count);
    if (filled <= 0) return false;
    blocks.resize(size_t(filled < count ? filled : count));
    // The last block is cut so that the walk never goes past length.
    size_t total = 0;
    for (evbuffer_iovec& block : blocks) {
        if (block.iov_len > length - total) block.iov_len = length - total;
        total += block.iov_len;
    }
    return true;
}

enum class Walk { Done, NoBlocks, Failed };

// Walks the bytes block by block; write returns false to fail the walk.
template <class Write>
Walk walkBlocks(evbuffer* buffer, Write&& write) {
    if (!buffer) return Walk::Done;
    const size_t length = evbuffer_get_length(buffer);
    if (length == 0) return Walk::Done;
    std::vector<evbuffer_iovec> blocks;
    if (!peekBlocks(buffer, length, blocks)) return Walk::NoBlocks;
    for (const evbuffer_iovec& block : blocks) {
        if (block.iov_len == 0) break;
        if (!write(static_cast<const uint8_t*>(block.iov_base), block.iov_len)) return Walk::Failed;
    }
    return Walk::Done;
}

}  // namespace

void Buffer::addData(mvbool atEnd, const void* data, size_t size) {
    if (size == 0 || !data) return;
    if (!m_buffer) m_buffer = evbuffer_new();
    if (!m_buffer) return;
    if (atEnd)
        evbuffer_add(m_buffer, data, size);
    else
        evbuffer_prepend(m_buffer, data, size);
}

void Buffer::addData(mvbool atEnd, Buffer& src) {
    if (!src.m_buffer || &src == this) return;
    if (!m_buffer) {
        m_buffer = src.m_buffer;
    } else {
        if (atEnd)
            evbuffer_add_buffer(m_buffer, src.m_buffer);
        else
            evbuffer_prepend_buffer(m_buffer, src.m_buffer);
        evbuffer_free(src.m_buffer);
    }
    src.m_buffer = nullptr;
}

int Buffer::appendf(const char* fmt, ...) {
    if (!fmt) return -1;
    TsUtils::StringBuilder text(1024, 0.0f);
    va_list args;
    va_start(args, fmt);
    text.appendFormatV(fmt, args);
    va_end(args);
    const int64_t length = text.length();
    if (length > 0) append(text.buffer(), size_t(length));
    return int(length);
}

void Buffer::drain(size_t n) {
    if (!m_buffer || n == 0) return;
    if (n == kAllBytes) {
        freeBuffer();
        return;
    }
    evbuffer_drain(m_buffer, n);
}

void Buffer::freeBuffer() {
    if (m_buffer) evbuffer_free(m_buffer);
    m_buffer = nullptr;
}

size_t Buffer::getLength() const { return m_buffer ? evbuffer_get_length(m_buffer) : 0; }

mvbool Buffer::isEmpty() const { return getLength() == 0; }

void Buffer::moveAssign(Buffer* src) {
    if (src == this) return;
    freeBuffer();
    if (!src) return;
    m_buffer = src->m_buffer;
    src->m_buffer = nullptr;
}

void Buffer::replaceWith(const Buffer* src) {
    if (src == this) return;
    freeBuffer();
    if (!src || src->isEmpty()) return;
    m_buffer = evbuffer_new();
    if (m_buffer) {
        Buffer* self = this;
        walkBlocks(src->m_buffer, [self](const uint8_t* data, size_t length) {
            return evbuffer_add(self->m_buffer, data, length) == 0;
        });
    }
}

void* Buffer::pullup(size_t n) {
    if (!m_buffer || n == 0) return nullptr;
    if (n == kAllBytes) return evbuffer_pullup(m_buffer, -1);
    if (n > getLength()) return nullptr;
    return evbuffer_pullup(m_buffer, ev_ssize_t(n));
}

char* Buffer::pullupNullTerminated() {
    if (!m_buffer) return nullptr;
    evbuffer_iovec blocks[kTerminatorPeek];
    const int count = evbuffer_peek(m_buffer, -1, nullptr, blocks, kTerminatorPeek);
    bool terminated = false;
    if (count >= 1 && count < kTerminatorPeek) {
        const evbuffer_iovec& last = blocks[count - 1];
        terminated = last.iov_len > 0 && static_cast<const char*>(last.iov_base)[last.iov_len - 1] == '\0';
    }
    if (!terminated) {
        const char zero = '\0';
        evbuffer_add(m_buffer, &zero, 1);
    }
    return static_cast<char*>(static_cast<void*>(evbuffer_pullup(m_buffer, -1)));
}

void* Buffer::expandToContiguousBlock(size_t n) {
    freeBuffer();
    if (n == 0) return nullptr;
    m_buffer = evbuffer_new();
    if (!m_buffer) return nullptr;
    evbuffer_iovec block;
    if (evbuffer_reserve_space(m_buffer, ev_ssize_t(n), &block, 1) != 1 || block.iov_len < n) return nullptr;
    block.iov_len = n;
    if (evbuffer_commit_space(m_buffer, &block, 1) != 0) return nullptr;
    return evbuffer_pullup(m_buffer, -1);
}

mvbool Buffer::readBlocks(BlockCallback callback, void* user, unsigned blockSize) const {
    const size_t slice = blockSize == 0 ? size_t(0x80000000u) : size_t(blockSize);
    bool stopped = false;
    const Walk walk = walkBlocks(m_buffer, [&](const uint8_t* data, size_t length) {
        for (size_t offset = 0; offset < length && !stopped; offset += slice) {
            const size_t size = length - offset < slice ? length - offset : slice;
            stopped = !callback(data + offset, unsigned(size), user);
        }
        return !stopped;
    });
    return walk != Walk::NoBlocks;
}

mvbool Buffer::saveTo(Err& err, TsUtils::PStream* stream) const {
    if (err.isError()) return false;
    TsUtils::ErrorCode failure;
    const Walk walk = walkBlocks(m_buffer, [&](const uint8_t* data, size_t length) {
        for (size_t offset = 0; offset < length; offset += kStreamSlice) {
            const size_t size = length - offset < kStreamSlice ? length - offset : kStreamSlice;
            failure = stream->WriteBuffer(data + offset, int32_t(size));
            if (failure) return false;
        }
        return true;
    });
    if (walk == Walk::NoBlocks)
        return MV_SET_ERROR(err, ErrCode::kSystemCallFailed, "could not obtain all extents for buffer");
    if (walk == Walk::Failed) {
        err.setError(ErrCode::kSystemCallFailed, failure);
        return false;
    }
    return true;
}

int Buffer::saveTo(FILE* file) const {
    int error = 0;
    const Walk walk = walkBlocks(m_buffer, [&](const uint8_t* data, size_t length) {
        if (std::fwrite(data, 1, length, file) == length) return true;
        error = errno ? errno : EIO;
        return false;
    });
    return walk == Walk::NoBlocks ? EINVAL : error;
}

int Buffer::saveToNative(int fd) const {
    int error = 0;
    const Walk walk = walkBlocks(m_buffer, [&](const uint8_t* data, size_t length) {
        const ssize_t written = ::write(fd, data, length);
        if (written == ssize_t(length)) return true;
        error = written < 0 ? errno : EIO;
        return false;
    });
    return walk == Walk::NoBlocks ? EINVAL : error;
}

RefCountedBuffer* RefCountedBuffer::New() {
    void* memory = std::malloc(sizeof(RefCountedBuffer));
    return memory ? new (memory) RefCountedBuffer() : nullptr;
}

void RefCountedBuffer::addRefCount(int n) { m_refCount.fetch_add(n, std::memory_order_relaxed); }

void RefCountedBuffer::DoDeleteRef(RefCountedBuffer*& p) {
    RefCountedBuffer* object = p;
    p = nullptr;
    if (!object) return;
    // The holder that drops the last reference sees every other holder's writes.
    if (object->m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    object->buf.freeBuffer();
    object->~RefCountedBuffer();
    std::free(object);
}

}  // namespace Morvek
