// PFileStream: the stream over one open file.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/pstream.h"

namespace TsUtils {

class PFileStream : public PStream {
public:
    // Access rights and share mode keep the values file formats and callers pass around.
    static constexpr uint32_t kGenericRead = 0x80000000u;
    static constexpr uint32_t kGenericWrite = 0x40000000u;
    static constexpr uint32_t kFileShareRead = 0x1u;
    static constexpr uint32_t kFileShareWrite = 0x2u;

    // Flag bits. The low two bits are the mode: for Open 0 or 1 open an existing file, 2 opens
    // or creates, 3 creates or truncates; for Create 1 appends, anything else truncates.
    static constexpr int32_t kFlagAppend = 1;
    static constexpr int32_t kFlagOpenAlways = 2;
    static constexpr int32_t kFlagCreateAlways = 3;
    static constexpr int32_t kFlagSequentialScan = 4;
    static constexpr int32_t kFlagWriteThrough = 8;
    static constexpr int32_t kFlagCreateNew = 0x10;  // fails when the file exists; wins over the mode

    PFileStream() = default;
    ~PFileStream() override;
    PFileStream(const PFileStream&) = delete;
    PFileStream& operator=(const PFileStream&) = delete;

    ErrorCode Open() override;
    ErrorCode Close() override;
    ErrorCode Flush() override;
    ErrorCode Write(const void* source, int32_t count, int32_t& written) override;
    ErrorCode Read(void* destination, int32_t count, int32_t& read) override;
    ErrorCode Seek(int64_t position) override;
    ErrorCode SeekOff(int64_t offset) override;
    // Offset from the end: 0 or negative to land inside the file.
    ErrorCode SeekEnd(int64_t offset) override;
    int64_t GetSize() override;
    ErrorCode Truncate() override;
    int64_t Tell() override;
    int IsEOF() override;
    int IsOpen() override { return m_openCount; }

    virtual ErrorCode OpenFile(const char* name, uint32_t access, uint32_t shareMode, int32_t flags);
    // The size of the named file without opening it; -1 when it is not found.
    virtual int64_t GetSizeOfFile(const char* name);
    virtual ErrorCode SetFileName(const char* name, uint32_t access, uint32_t shareMode, int32_t flags);
    // Makes or appends to a file for reading and writing; a null name keeps the stored one.
    virtual ErrorCode Create(const char* name, int32_t flags);

private:
    ErrorCode openWith(const char* location, int openFlags, int32_t flags, bool toEnd);

    int32_t m_openCount = 0;
    CharString m_fileName;
    uint32_t m_access = kGenericRead | kGenericWrite;
    uint32_t m_shareMode = kFileShareRead;  // no share modes on Linux: kept, not enforced
    int32_t m_flags = kFlagOpenAlways;
    int m_fd = -1;
};

}  // namespace TsUtils
