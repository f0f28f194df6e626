// ZMemStream: zlib compression into memory and back. The compressed bytes live in a chain
// of 2 MiB blocks and are exactly one zlib stream; two stream views share them:
//   ZStream       writes uncompressed bytes (compressed into the memory) or reads them back;
//   MemoryStream  the compressed bytes themselves.
// Writing: ZStream Open, Writes, Close; then MemoryStream Open and writeToStream.
// Reading: MemoryStream Open, readFromStream; then ZStream Open and Reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdkutils/base/pstream.h"

namespace TsUtils {

class ZMemStreamImpl;

class ZStream : public PStream {
public:
    explicit ZStream(ZMemStreamImpl* impl) : m_impl(impl) {}

    ErrorCode Open() override;
    // Finishes the zlib stream after writes.
    ErrorCode Close() override;
    ErrorCode Write(const void* source, int32_t count, int32_t& written) override;
    ErrorCode Read(void* destination, int32_t count, int32_t& read) override;
    // The remaining uncompressed size is unknown, so a stored length is checked by the bytes
    // that actually arrive.
    ErrorCode ReadCharString(CharString& text) override;
    // A position behind the current one decompresses again from the start.
    ErrorCode Seek(int64_t position) override;
    ErrorCode SeekEnd(int64_t offset) override;
    int64_t GetSize() override;
    int64_t Tell() override;
    int IsEOF() override;
    int IsOpen() override { return 1; }

private:
    ZMemStreamImpl* m_impl;
};

class MemoryStream : public PStream {
public:
    explicit MemoryStream(ZMemStreamImpl* impl) : m_impl(impl) {}

    // Rewinds to the first compressed byte.
    ErrorCode Open() override;
    ErrorCode Close() override;
    ErrorCode Write(const void* source, int32_t count, int32_t& written) override;
    ErrorCode Read(void* destination, int32_t count, int32_t& read) override;
    // Positions inside 0..size; offsets from the end are 0 or negative.
    ErrorCode Seek(int64_t position) override;
    ErrorCode SeekEnd(int64_t offset) override;
    int64_t GetSize() override;
    int64_t Tell() override;
    int IsEOF() override;
    int IsOpen() override { return 1; }

private:
    ZMemStreamImpl* m_impl;
};

class ZMemStream {
public:
    ZMemStream();
    ~ZMemStream();
    ZMemStream(const ZMemStream&) = delete;
    ZMemStream& operator=(const ZMemStream&) = delete;

    ZStream& getZStream();
    MemoryStream& getMemoryStream();

    // Copies up to n bytes read from source into the compressed memory at its position.
    ErrorCode readFromStream(PStream* source, int32_t n, int32_t& count);
    // Copies up to n compressed bytes from the memory position to target (INT32_MAX: all).
    ErrorCode writeToStream(PStream* target, int32_t n, int32_t& count);

    // Tests only: the allocator of memory blocks (null restores malloc; freed with free).
    static void setBlockAllocatorForTesting(void* (*alloc)(size_t));

private:
    ZMemStreamImpl* m_impl;
};

}  // namespace TsUtils
