/*
 * Wraps zlib's inflate and deflate as input and output streams. Reading pulls compressed blocks
 * from the source into one buffer and hands out decompressed bytes from a second one; writing
 * gathers bytes in an input buffer and compresses each time it is full. A null zlib state marks a
 * stream as uninitialised, either because it was built without a partner stream or, for output,
 * because it has been closed. Compressed data is complete only after a successful close(), which
 * writes the end of the zlib stream.
 */
#include "sources/VerrinLib/io/deflate_stream.h"

#include <zlib.h>

#include <cstring>

#include "sources/VerrinLib/common/exception.h"

namespace Verrin::Io {

namespace {

z_stream& zlibOf(void* state) { return *static_cast<z_stream*>(state); }

// Serves both classes, so their two kBufferSize constants must stay equal: each class uses its own
// as the capacity of these buffers.
std::byte* allocateBuffer() {
    return static_cast<std::byte*>(verrinMalloc(DeflateInputStream::kBufferSize, 1));
}

void freeBuffer(std::byte*& buffer) {
    if (buffer) Detail::verrinFreeNonNull(buffer);
    buffer = nullptr;
}

z_stream* newZlibState() {
    auto* z = static_cast<z_stream*>(verrinMalloc(sizeof(z_stream), alignof(z_stream)));
    // zlib reads the allocator fields during initialisation, and zeros select its default ones.
    // The zero avail_in also makes the first refill() fetch input.
    std::memset(z, 0, sizeof(z_stream));
    return z;
}

}  // namespace

DeflateInputStream::DeflateInputStream(AutoPtr<BinaryInputStream> source)
    : m_source(std::move(source)), m_input(allocateBuffer()), m_output(allocateBuffer()) {
    if (!m_source) return;
    z_stream* z = newZlibState();
    if (inflateInit_(z, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
        Detail::verrinFreeNonNull(z);
        // The destructor does not run when a constructor throws, so the buffers are released by
        // hand.
        freeBuffer(m_input);
        freeBuffer(m_output);
        throw Exception(u"Error while uncompressing data");
    }
    m_zlib = z;
}

DeflateInputStream::DeflateInputStream(const Path& path)
    : DeflateInputStream(AutoPtr<BinaryInputStream>(makeAutoPtr<FileInputStream>(path).release())) {}

DeflateInputStream::~DeflateInputStream() {
    if (m_zlib) {
        z_stream& z = zlibOf(m_zlib);
        if (z.avail_in > 0) {
            try {
                // Must come before the buffers are freed, since next_in points into m_input. Input
                // is also left over here when the reader stops before the end of the data.
                m_source->putBack(z.next_in, z.avail_in);
            } catch (const std::exception& e) {
                logDroppedStreamError("Verrin::Io::DeflateInputStream::~DeflateInputStream", e.what());
            }
        }
        inflateEnd(&z);
        Detail::verrinFreeNonNull(m_zlib);
    }
    freeBuffer(m_input);
    freeBuffer(m_output);
}

// Fills the output buffer completely unless the compressed data ends first. Both counters are zero
// until the block is finished, so after an exception no part of a broken block is delivered.
void DeflateInputStream::refill() {
    z_stream& z = zlibOf(m_zlib);
    m_produced = m_delivered = 0;
    z.next_out = reinterpret_cast<Bytef*>(m_output);
    z.avail_out = kBufferSize;
    while (z.avail_out > 0 && !m_streamEnd) {
        if (z.avail_in == 0) {
            const int64_t n = m_source->read(m_input, kBufferSize);
            z.next_in = reinterpret_cast<Bytef*>(m_input);
            z.avail_in = static_cast<uInt>(n);
        }
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            m_streamEnd = true;
        else if (result != Z_OK)  // a source that ends early gives Z_BUF_ERROR here
            throw Exception(u"Error while uncompressing data");
    }
    m_produced = kBufferSize - static_cast<int32_t>(z.avail_out);
}

// Copies from the current block and refills until the request is met or the data ends. The end is
// noted only when a read comes up short: after reading exactly 10 of 10 bytes eof() is still
// false, and the next read returns 0 and sets it.
int64_t DeflateInputStream::readImpl(void* destination, int64_t size) {
    if (!m_zlib) throw Exception(u"Using uninitialized ZipInputStream");
    if (size <= 0) return 0;
    auto* out = static_cast<std::byte*>(destination);
    int64_t copied = 0;
    for (;;) {
        const int64_t n = std::min<int64_t>(size - copied, m_produced - m_delivered);
        std::memcpy(out + copied, m_output + m_delivered, static_cast<size_t>(n));
        m_delivered += static_cast<int32_t>(n);
        copied += n;
        if (copied == size) return size;
        if (m_streamEnd) break;
        refill();
        // The previous block may have ended exactly with the data before zlib reported the end;
        // this refill then finds the end and produces nothing.
        if (m_produced == 0) break;
    }
    m_end = true;
    return copied;
}

bool DeflateInputStream::eofImpl() {
    if (!m_zlib) throw Exception(u"Using uninitialized ZipInputStream");
    return m_end;
}

DeflateOutputStream::DeflateOutputStream(AutoPtr<BinaryOutputStream> destination)
    : m_destination(std::move(destination)), m_input(allocateBuffer()) {
    if (!m_destination) return;
    z_stream* z = newZlibState();
    if (deflateInit_(z, Z_DEFAULT_COMPRESSION, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
        Detail::verrinFreeNonNull(z);
        freeBuffer(m_input);
        throw Exception(u"Error while compressing data");
    }
    m_zlib = z;
    m_output = allocateBuffer();
}

DeflateOutputStream::DeflateOutputStream(const Path& path)
    : DeflateOutputStream(AutoPtr<BinaryOutputStream>(makeAutoPtr<FileOutputStream>(path).release())) {}

DeflateOutputStream::~DeflateOutputStream() {
    if (m_zlib) {
        try {
            close();
        } catch (const std::exception& e) {
            logDroppedStreamError("Verrin::Io::DeflateOutputStream::~DeflateOutputStream", e.what());
        }
    }
    release();
    freeBuffer(m_input);
}

void DeflateOutputStream::check() const {
    if (!m_zlib) throw Exception(u"Using uninitialized ZipOutputStream");
}

// Feeds the held bytes to zlib and passes on whatever comes out. A completely filled output buffer
// may mean that more is waiting, so the loop runs until space is left over; by then all the input
// has been consumed.
void DeflateOutputStream::compress(int mode) {
    z_stream& z = zlibOf(m_zlib);
    z.next_in = reinterpret_cast<Bytef*>(m_input);
    z.avail_in = static_cast<uInt>(m_held);
    int result = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(m_output);
        z.avail_out = kBufferSize;
        result = deflate(&z, mode);
        // Other results are not errors at this point: after an exactly filled buffer the extra
        // round may have nothing to do and gives Z_BUF_ERROR.
        if (result == Z_STREAM_ERROR) throw Exception(u"Error while compressing data");
        const int64_t produced = kBufferSize - static_cast<int64_t>(z.avail_out);
        if (produced > 0) m_destination->writeImpl(m_output, produced);
        m_total += produced;
    } while (z.avail_out == 0);
    m_held = 0;
    if (mode == Z_FINISH && result != Z_STREAM_END) throw Exception(u"Error while compressing data");
}

void DeflateOutputStream::writeImpl(const void* source, int64_t size) {
    check();
    const auto* in = static_cast<const std::byte*>(source);
    while (size > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(size, kBufferSize - m_held));
        std::memcpy(m_input + m_held, in, static_cast<size_t>(n));
        m_held += n;
        in += n;
        size -= n;
        // Compressing as soon as the buffer is full leaves room for the next round. A write of
        // 300000 bytes to an empty buffer compresses two blocks of 131072 and holds 37856.
        if (m_held == kBufferSize) compress(Z_NO_FLUSH);
    }
}

void DeflateOutputStream::flush() {
    check();
    m_destination->flush();
}

int64_t DeflateOutputStream::close() {
    check();
    try {
        compress(Z_FINISH);
        m_destination->flush();
        // Destroying a file stream closes its file; a failed close must be reported here.
        if (auto* file = dynamic_cast<FileOutputStream*>(m_destination.get()); file && file->isOpen())
            file->close();
    } catch (...) {
        release();
        throw;
    }
    // Read before release(), which sets the total back to zero.
    const int64_t total = m_total;
    release();
    return total;
}

// Can run repeatedly: close() calls it and the destructor calls it again. It leaves m_input to the
// destructor.
void DeflateOutputStream::release() noexcept {
    if (m_zlib) {
        deflateEnd(&zlibOf(m_zlib));
        Detail::verrinFreeNonNull(m_zlib);
        m_zlib = nullptr;
    }
    m_destination.reset();
    freeBuffer(m_output);
    m_held = 0;
    m_total = 0;
}

}  // namespace Verrin::Io
