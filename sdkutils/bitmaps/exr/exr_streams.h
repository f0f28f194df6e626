// OpenEXR reads and writes through these adapters onto the utility streams, so that file
// names, buffering and error texts are those of the rest of the code. OpenEXR expects its
// streams to throw: every failure here becomes an Iex::IoExc, which the readers and savers
// turn back into ErrorCodes. Only the EXR sources include this header.
#pragma once

#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfTiledInputFile.h>

#include <array>
#include <cstdint>
#include <string>

#include "sdkutils/base/buffered_stream.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/file_stream.h"

namespace TsUtils {

class EXRInputStream : public Imf::IStream {
public:
    // bufferSize 0 reads the file directly. Throws when the file cannot be opened.
    EXRInputStream(const char* fileName, int32_t bufferSize);
    ~EXRInputStream() override;

    bool isMemoryMapped() const override { return false; }
    // Exactly n bytes; true while the stream is not at its end afterwards.
    bool read(char c[], int n) override;
    uint64_t tellg() override;
    void seekg(uint64_t pos) override;
    void clear() override {}

private:
    PFileStream m_file;
    PBufferedStream m_buffered;
    PStream* m_active = nullptr;
};

class EXROutputStream : public Imf::OStream {
public:
    static constexpr uint32_t kBufferSize = 0x80000;

    // Creates or truncates the file. Throws when it cannot be created.
    explicit EXROutputStream(const char* fileName);
    // Closes what is still open; a failure there is only logged.
    ~EXROutputStream() override;

    void write(const char c[], int n) override;
    uint64_t tellp() override;
    void seekp(uint64_t pos) override;
    // Writes what is buffered; throws on failure.
    void flush();

    // Writes what is buffered and closes the file, for callers that must know that the
    // file is complete. OpenEXR swallows stream errors in its destructors, so a failure
    // that happened there is reported here too.
    ErrorCode close();
    bool hasFailed() const { return m_failed; }

private:
    [[noreturn]] void fail(const char* what, ErrorCode& error);

    PFileStream m_file;
    PBufferedStream m_buffered;
    ErrorCode m_firstError;
    bool m_failed = false;
    bool m_closed = false;
};

// The file classes build their adapter before the OpenEXR file and destroy it after.
class EXRIStreamHolder {
public:
    EXRIStreamHolder(const char* fileName, int32_t bufferSize) : m_stream(fileName, bufferSize) {}
    EXRInputStream& stream() { return m_stream; }

private:
    EXRInputStream m_stream;
};

class EXROStreamHolder {
public:
    explicit EXROStreamHolder(const char* fileName) : m_stream(fileName) {}
    EXROutputStream& stream() { return m_stream; }

private:
    EXROutputStream m_stream;
};

class EXRInputFile : public EXRIStreamHolder, public Imf::InputFile {
public:
    EXRInputFile(const char* fileName, int32_t bufferSize, int threads)
        : EXRIStreamHolder(fileName, bufferSize), Imf::InputFile(stream(), threads) {}
};

class EXRTiledInputFile : public EXRIStreamHolder, public Imf::TiledInputFile {
public:
    EXRTiledInputFile(const char* fileName, int32_t bufferSize, int threads)
        : EXRIStreamHolder(fileName, bufferSize), Imf::TiledInputFile(stream(), threads) {}
};

// The open file of a tile loader.
class CachedTiledInputFile : public EXRTiledInputFile {
public:
    using EXRTiledInputFile::EXRTiledInputFile;
    int32_t inUse = 0;
};

class EXROutputFile : public EXROStreamHolder, public Imf::OutputFile {
public:
    EXROutputFile(const char* fileName, const Imf::Header& header, int threads)
        : EXROStreamHolder(fileName), Imf::OutputFile(stream(), header, threads) {}
};

// Typed attributes into a header; an attribute of the same name is replaced.
void addIntAttribute(Imf::Header& header, const char* name, int32_t value);
void addFloatAttribute(Imf::Header& header, const char* name, float value);
// kind 1 a double, 2 a double 2-vector, 3 a double 3-vector, 4 a float box from (min x,
// min y, max x, max y); false (nothing inserted) for any other kind.
bool addDoubleTupleAttribute(Imf::Header& header, const char* name, int32_t kind, const double* values);

struct CameraRecord;
struct NamedFloat {
    const char* name;
    float value;
};
// The camera's float attributes by their EXR names.
std::array<NamedFloat, 9> cameraFloatAttributes(const CameraRecord& camera);

// Once per process: starts OpenEXR's global thread pool. The readers call it first.
void initOpenEXR();

// The exception's text, or "NULL" when it has none.
const char* exrExceptionText(const std::exception& e);

}  // namespace TsUtils
