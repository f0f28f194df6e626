// Streams that decompress from a source and compress to a destination in the zlib format,
// in blocks of 128 KiB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/stream.h"

namespace Verrin::Io {

class VERRIN_API DeflateInputStream : public BinaryInputStream {
public:
    static constexpr int32_t kBufferSize = 131072;

    DeflateInputStream() = default;
    explicit DeflateInputStream(AutoPtr<BinaryInputStream> source);
    explicit DeflateInputStream(const Path& path);
    // Hands the compressed input that followed the end of the data back to the source (a
    // forwarding source passes it on to the caller's stream), then releases the source.
    ~DeflateInputStream() override;

    int64_t readImpl(void* destination, int64_t size) override;
    bool eofImpl() override;

private:
    void refill();

    AutoPtr<BinaryInputStream> m_source;
    void* m_zlib = nullptr;
    std::byte* m_input = nullptr;
    std::byte* m_output = nullptr;
    int32_t m_produced = 0;
    int32_t m_delivered = 0;
    bool m_streamEnd = false;
    bool m_end = false;
};

class VERRIN_API DeflateOutputStream : public BinaryOutputStream {
public:
    static constexpr int32_t kBufferSize = 131072;

    DeflateOutputStream() = default;
    explicit DeflateOutputStream(AutoPtr<BinaryOutputStream> destination);
    explicit DeflateOutputStream(const Path& path);
    // Finishes and releases like close, but swallows errors (logged in development): only
    // close tells a caller that the data is complete.
    ~DeflateOutputStream() override;

    // Finishes the compressed data and releases the destination; the total compressed bytes.
    // Errors of the destination and of the compressor throw. Uninitialised afterwards.
    int64_t close();
    // Flushes the destination only; held data stays uncompressed until more arrives or close.
    void flush() override;
    void writeImpl(const void* source, int64_t size) override;

private:
    void compress(int mode);
    void release() noexcept;
    void check() const;

    AutoPtr<BinaryOutputStream> m_destination;
    void* m_zlib = nullptr;
    std::byte* m_input = nullptr;
    std::byte* m_output = nullptr;
    int32_t m_held = 0;
    int64_t m_total = 0;
};

}  // namespace Verrin::Io
