/*
 * Adapts the toolkit's file classes, which return ErrorCode, to OpenEXR's stream interfaces, which
 * expect exceptions. Both streams turn a failed call into Iex::IoExc. The output stream also keeps
 * its first failure, so that after OpenEXR has unwound, close() can still return the original
 * error. A writer therefore has to call close() to learn the outcome, since the destructor merely
 * logs it. The remaining functions put typed attributes into a header and prepare the library.
 */
#include "sdkutils/bitmaps/exr/exr_streams.h"

#include <Iex.h>
#include <ImfBoxAttribute.h>
#include <ImfDoubleAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfIntAttribute.h>
#include <ImfThreading.h>
#include <ImfVecAttribute.h>

#include <climits>
#include <mutex>

#include "sdkutils/base/sysinfo.h"
#include "sdkutils/base/system_reason.h"
#include "sdkutils/bitmaps/writers/image_writer_options.h"

namespace TsUtils {

namespace {

// What went wrong: the system's words for a write it refused ("No space left on device"), else
// the whole chain.
std::string errorText(const ErrorCode& error) {
    const CharString reason = systemReasonOf(error);
    return reason.empty() ? std::string(error.toString().c_str()) : std::string(reason.c_str());
}

// The prefix is expected to end in an open parenthesis, which the default suffix closes.
[[noreturn]] void throwIo(const char* prefix, const ErrorCode& error, const char* suffix = ")") {
    throw Iex::IoExc(std::string(prefix) + errorText(error) + suffix);
}

// The stream's error as it is reported (text: the failed step and why) before the chain it
// came with, which is taken.
ErrorCode outputError(const std::string& text, ErrorCode& error) {
    // The code is read first because wrapError takes over the error.
    const int32_t code = error.getCode();
    return wrapError(error, "EXROutputStream", code, "%s", text.c_str());
}

}  // namespace

// ---- Input -------------------------------------------------------------------------------------

EXRInputStream::EXRInputStream(const char* fileName, int32_t bufferSize) : Imf::IStream(fileName) {
    ErrorCode error = m_file.OpenFile(fileName, PFileStream::kGenericRead, PFileStream::kFileShareRead, 0);
    if (error.isError()) throwIo("Failed to open EXR file (", error);
    m_active = &m_file;
    if (bufferSize > 0) {
        m_buffered.init(PBufferedStream::kModeRead, &m_file, static_cast<uint32_t>(bufferSize));
        m_active = &m_buffered;
    }
}

EXRInputStream::~EXRInputStream() = default;

// Follows OpenEXR's contract: a failure throws, and false means that the end of the file has been
// reached, not that the read went wrong.
bool EXRInputStream::read(char c[], int n) {
    if (n < 0) throw Iex::IoExc("EXR file read failed (negative byte count)");
    ErrorCode error = m_active->ReadBuffer(c, n);
    if (error.isError()) throwIo("EXR file read failed (", error);
    return !m_active->IsEOF();
}

uint64_t EXRInputStream::tellg() { return static_cast<uint64_t>(m_active->Tell()); }

void EXRInputStream::seekg(uint64_t pos) {
    // OpenEXR positions are unsigned but Seek takes a signed value. Without this check 2^63 would
    // turn negative in the cast.
    ErrorCode error = pos > uint64_t(INT64_MAX) ? makeError("PStream::Seek", -1, "Seek position out of range")
                                                : m_active->Seek(static_cast<int64_t>(pos));
    if (error.isError()) throwIo("Seek input  EXR file failed (", error);
}

// ---- Output ------------------------------------------------------------------------------------

EXROutputStream::EXROutputStream(const char* fileName) : Imf::OStream(fileName) {
    ErrorCode error =
        m_file.OpenFile(fileName, PFileStream::kGenericWrite, PFileStream::kFileShareRead, 0x23);
    if (error.isError()) throwIo("Failed to create EXR file (", error);
    // The buffer is attached after the open has succeeded, so it does not wrap a file that failed
    // to open.
    m_buffered.init(PBufferedStream::kModeWrite, &m_file, kBufferSize);
}

// An exception leaving a destructor would end the program, so an error from this late close goes
// to the debug log. After close() there is nothing left to do.
EXROutputStream::~EXROutputStream() {
    if (m_closed) return;
    debugPrintf("[EXROutputStream::~EXROutputStream] closing buffered stream without error checking\n");
    ErrorCode error = m_buffered.Close();
    if (error.isError())
        debugPrintf("[EXROutputStream::~EXROutputStream] error closing buffered stream: %s\n",
                    error.toString().c_str());
}

// Common exit for failed writes, seeks and flushes. Later failures, such as those met while
// OpenEXR unwinds, still throw but do not replace the first, which is the real cause. A full disk
// gives "Write to EXR file failed (No space left on device)".
void EXROutputStream::fail(const char* what, ErrorCode& error) {
    // Built before outputError, which takes the error away; the exception needs the same text.
    const std::string text = std::string(what) + errorText(error) + ")";
    if (!m_failed) m_firstError = outputError(text, error);
    m_failed = true;
    throw Iex::IoExc(text);
}

// OpenEXR's write has no return value, so a short write must become an error here: 100 of 4096
// bytes without an error code still throws. A negative count is refused before it reaches the
// buffer.
void EXROutputStream::write(const char c[], int n) {
    int32_t written = 0;
    ErrorCode error = n < 0 ? makeError("PStream::WriteBuffer", -1, "negative byte count")
                            : m_buffered.Write(c, n, written);
    if (error.isOk() && written < n)
        error = makeError("PStream::WriteBuffer", -1, "%i of %i bytes written", written, n);
    if (error.isError()) fail("Write to EXR file failed (", error);
}

uint64_t EXROutputStream::tellp() { return static_cast<uint64_t>(m_buffered.Tell()); }

void EXROutputStream::seekp(uint64_t pos) {
    // Same range check as for input, but the failure goes through fail() so that close() can
    // report it.
    ErrorCode error = pos > uint64_t(INT64_MAX) ? makeError("PStream::Seek", -1, "Seek position out of range")
                                                : m_buffered.Seek(static_cast<int64_t>(pos));
    if (error.isError()) fail("Seek output EXR file failed (", error);
}

void EXROutputStream::flush() {
    ErrorCode error = m_buffered.Flush();
    if (error.isError()) fail("Write to EXR file failed (", error);
}

// Returns the outcome of the whole output and does not throw.
ErrorCode EXROutputStream::close() {
    if (m_closed) return m_firstError;
    // Set before closing, so the destructor does not close a second time, even if Close fails.
    m_closed = true;
    ErrorCode error = m_buffered.Close();
    // Close has run by now even after an earlier failure, but that earlier error takes precedence
    // over its result.
    if (m_failed) return m_firstError;
    if (error.isError()) return outputError("Write to EXR file failed (" + errorText(error) + ")", error);
    return error;
}

// ---- Attributes and set-up ---------------------------------------------------------------------

// OpenEXR refuses to replace an attribute by one of another type; the old one goes first.
void addIntAttribute(Imf::Header& header, const char* name, int32_t value) {
    // Erasing a name that the header lacks does nothing, so no lookup is needed first.
    header.erase(name);
    header.insert(name, Imf::IntAttribute(value));
}

// Pairs each float of the camera record with its attribute name. The array size is part of the
// return type: a longer list does not compile, while a shorter one would leave zeroed entries at
// the end.
std::array<NamedFloat, 9> cameraFloatAttributes(const CameraRecord& c) {
    return {{{"cameraAperture", c.aperture},
             {"cameraFov", c.fieldOfView},
             {"cameraTargetDistance", c.targetDistance},
             {"cameraNearRange", c.nearRange},
             {"cameraFarRange", c.farRange},
             {"cameraNearClip", c.nearClip},
             {"cameraFarClip", c.farClip},
             {"cameraFocalLength", c.focalLength},
             {"cameraFNumber", c.fNumber}}};
}

void addFloatAttribute(Imf::Header& header, const char* name, float value) {
    header.erase(name);
    header.insert(name, Imf::FloatAttribute(value));
}

// kind selects the attribute type and also how many doubles are read, 1 to 4, so values must hold
// at least that many. The old attribute is erased inside each case, so an unknown kind returns
// false and leaves the header as it was.
bool addDoubleTupleAttribute(Imf::Header& header, const char* name, int32_t kind, const double* values) {
    switch (kind) {
        case 1:
            header.erase(name);
            header.insert(name, Imf::DoubleAttribute(values[0]));
            return true;
        case 2:
            header.erase(name);
            header.insert(name, Imf::V2dAttribute(Imath::V2d(values[0], values[1])));
            return true;
        case 3:
            header.erase(name);
            header.insert(name, Imf::V3dAttribute(Imath::V3d(values[0], values[1], values[2])));
            return true;
        case 4:
            header.erase(name);
            // The box is stored in single precision, minimum corner first: 0, 0, 31, 23 becomes
            // (0, 0) to (31, 23).
            header.insert(name,
                          Imf::Box2fAttribute(Imath::Box2f(Imath::V2f(float(values[0]), float(values[1])),
                                                           Imath::V2f(float(values[2]), float(values[3])))));
            return true;
        default:
            return false;
    }
}

// May be called repeatedly and from several threads; latecomers wait until the first call is done.
// The count itself is not used: asking for it makes OpenEXR set up its global thread pool.
void initOpenEXR() {
    static std::once_flag once;
    std::call_once(once, [] { (void)Imf::globalThreadCount(); });
}

// Never returns null, so the result can go straight into a string or a format call. The text
// belongs to the exception and must be used while that is alive.
const char* exrExceptionText(const std::exception& e) {
    const char* text = e.what();
    return text ? text : "NULL";
}

}  // namespace TsUtils
