/*
 * Implements byte streams over C files, files replaced as a whole, and memory blocks the caller
 * keeps. The public read and write calls handle null, empty and put-back cases first, then pass
 * the rest to the virtual readImpl and writeImpl. File streams share one open/close state, in
 * which a null m_file means closed and every operation checks it before touching the file. The
 * copy functions at the end join any input to any output, and saving to a path becomes visible
 * only through the final commit.
 */
#include "sources/VerrinLib/io/stream.h"

#include <cerrno>
#include <cstring>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/platform/linux/detail/file_calls.h"
#include "sources/VerrinLib/process_utils.h"

namespace Verrin::Io {

namespace {

// Serves the output streams, which let the C library resolve the origin; the input streams compute
// an absolute target instead. A value outside the enum leaves the switch and reaches the throw.
int whenceOf(SeekOrigin origin) {
    switch (origin) {
        case SeekOrigin::Begin:
            return SEEK_SET;
        case SeekOrigin::Current:
            return SEEK_CUR;
        case SeekOrigin::End:
            return SEEK_END;
    }
    Detail::throwStopException(__FILE__, __LINE__);
}

// The target of a seek in a block of `size` bytes at `position`.
int64_t seekTarget(int64_t offset, SeekOrigin origin, int64_t position, int64_t size) {
    switch (origin) {
        case SeekOrigin::Begin:
            return offset;
        case SeekOrigin::Current:
            return position + offset;
        case SeekOrigin::End:
            // Offsets from the end are normally negative: size 100 with offset -10 gives 90.
            return size + offset;
    }
    Detail::throwStopException(__FILE__, __LINE__);
}

// The same inside the block only, else the message.
int64_t seekInside(int64_t offset, SeekOrigin origin, int64_t position, int64_t size,
                   const char16_t* message) {
    const int64_t target = seekTarget(offset, origin, position, size);
    // A target equal to the size is valid and means just past the last byte: in a block of 8
    // bytes, 8 passes while 9 and -1 throw.
    if (target < 0 || target > size) throw Exception(message);
    return target;
}

}  // namespace

BinaryInputStream::~BinaryInputStream() {
    if (m_putBack) Detail::verrinFreeNonNull(m_putBack);
}

// Copies at most what is still held: with 10 bytes held and 4 wanted, it copies 4, moves the
// position to 4 and keeps the block for the next read.
int64_t BinaryInputStream::readPutBack(void* destination, int64_t size) {
    if (m_putBackCount == 0) return 0;
    const int64_t n = std::min(size, m_putBackCount - m_putBackPosition);
    std::memcpy(destination, m_putBack + m_putBackPosition, static_cast<size_t>(n));
    m_putBackPosition += n;
    // Once the block is drained, all four fields return to zero together, because eof() and
    // holdsPutBack() judge by the count alone.
    if (m_putBackPosition == m_putBackCount) {
        Detail::verrinFreeNonNull(m_putBack);
        m_putBack = nullptr;
        m_putBackCount = m_putBackCapacity = m_putBackPosition = 0;
    }
    return n;
}

// A null destination or a size below 1 delivers nothing, yet still records 0 as the last count, so
// a following putBack of any byte is refused.
int64_t BinaryInputStream::read(void* destination, int64_t size) {
    int64_t total = 0;
    if (destination && size > 0) {
        total = readPutBack(destination, size);
        // The source fills only the gap behind the put-back bytes: with 10 wanted and 4 held, it
        // gets destination + 4 and a size of 6. It is asked once, so a short delivery from
        // readImpl makes a short read.
        if (total < size) total += readImpl(static_cast<std::byte*>(destination) + total, size - total);
    }
    m_lastRead = total;
    return total;
}

void BinaryInputStream::putBack(const void* source, int64_t size) {
    if (!source || size <= 0) return;
    if (size > m_lastRead)
        throw Exception(
            u"Io::BinaryInputStream::putBack() - putting back more than acquired during the last read.");
    // A count above zero means the block was not drained and still has the bytes, so moving the
    // position is enough. After putting back 10 and reading 4, putting back those 4 takes the
    // position from 4 to 0.
    if (m_putBackCount > 0) {
        // The last read came wholly from these bytes.
        m_putBackPosition -= size;
        return;
    }
    if (size > m_putBackCapacity) {
        const int64_t capacity =
            Detail::grownCapacity(static_cast<int32_t>(size), static_cast<int32_t>(m_putBackCapacity));
        auto* block = static_cast<std::byte*>(verrinMalloc(static_cast<uint64_t>(capacity), 1));
        if (m_putBack) Detail::verrinFreeNonNull(m_putBack);
        m_putBack = block;
        m_putBackCapacity = capacity;
    }
    std::memcpy(m_putBack, source, static_cast<size_t>(size));
    m_putBackCount = size;
    m_putBackPosition = 0;
}

// The source is tested for null but its bytes are not compared or copied, and the limit of the
// base version is not applied; the bounds are those of seekgImpl.
void SeekableBinaryInputStream::putBack(const void* source, int64_t size) {
    if (source && size > 0) seekgImpl(-size, SeekOrigin::Current);
}

BinaryOutputStream::~BinaryOutputStream() = default;

// A short read throws after the available bytes were already consumed and stored, so the stream
// does not return to where it was. A size of 0 passes.
void readRequired(BinaryInputStream& stream, void* destination, int64_t size) {
    if (stream.read(destination, size) != size)
        throw Exception(u"Could not extract the required number of bytes from the input stream");
}

// Files.

FileStreamBase::~FileStreamBase() { closeQuietly(); }

FileStreamBase::FileStreamBase(FileStreamBase&& o) noexcept { moveFrom(o); }

// Overwrites m_file without closing it, so the caller must have closed its own file first.
// Clearing the source keeps its destructor from closing the same FILE a second time.
void FileStreamBase::moveFrom(FileStreamBase& o) noexcept {
    m_path = std::move(o.m_path);
    m_file = o.m_file;
    m_size = o.m_size;
    o.m_path.clear();
    o.m_file = nullptr;
    o.m_size = 0;
}

// Ignores the result of fclose, since destructors and the noexcept moves run through here. Code
// that must learn of a failed close calls close() instead.
void FileStreamBase::closeQuietly() noexcept {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_path.clear();
    m_size = 0;
}

FILE* FileStreamBase::handle() const {
    if (!m_file) throw Exception(u"FileStream has not been opened.");
    return m_file;
}

// Needs m_path, so it must run before anything clears the path.
void FileStreamBase::throwAccess() const { throw Exception::fileAccess(m_path); }

const Path& FileStreamBase::fileName() const {
    // Called only for its throw: a closed stream has no name to return.
    handle();
    return m_path;
}

void FileStreamBase::close() {
    FILE* file = handle();
    // The path is copied and the members are cleared before fclose, because fclose gives up the
    // FILE even when it fails. The destructor then finds nothing to close, and the message can
    // still name the file.
    const Path path = m_path;
    m_file = nullptr;
    m_path.clear();
    m_size = 0;
    if (std::fclose(file) != 0) throw Exception(u"Failed to close the file: " + path.nativeStr());
}

void FileStreamBase::openFile(const Path& path, Mode mode) {
    if (m_file)
        throw Exception(
            u"Opening an instance of FileStream that has already been opened. Current file name: " +
            m_path.nativeStr() + u" Requested file name: " + path.nativeStr());
    const String::CharBuffer<char> name = path.platformStr();
    FILE* file = mode == Mode::Read      ? Linux::openFileForReading(name.text())
                 : mode == Mode::InPlace ? Linux::openFileForUpdate(name.text())
                                         : Linux::openFileForWriting(name.text(), mode == Mode::Append);
    if (!file) throw Exception::fileAccess(path);
    // The members are set before the seeks below so that closeQuietly can release the file if one
    // of them fails.
    m_file = file;
    m_path = path;
    // Seeking to the end and asking for the position yields the size, which later bounds the input
    // seeks. All modes but Append then go back to 0; an appended file of 100 bytes starts with its
    // position at 100.
    if (!Linux::seekFile(file, 0, SEEK_END) || (m_size = Linux::tellFile(file)) < 0 ||
        (mode != Mode::Append && !Linux::seekFile(file, 0, SEEK_SET))) {
        closeQuietly();
        // closeQuietly has just emptied m_path, hence the argument rather than throwAccess().
        throw Exception::fileAccess(path);
    }
}

FileInputStream& FileInputStream::operator=(FileInputStream&& o) noexcept {
    // Without this test, assigning a stream to itself would close the very file it is about to
    // take over. Only the file part moves; the last read count of each stream stays.
    if (this != &o) {
        closeQuietly();
        moveFrom(o);
    }
    return *this;
}

// Same test as handle(), with the message that reading, eof and tellg report; seeking reports the
// one from handle().
FILE* FileInputStream::openHandle() const {
    if (!m_file) throw Exception(u"FileInputStream has not been opened.");
    return m_file;
}

int64_t FileInputStream::readImpl(void* destination, int64_t size) {
    FILE* file = openHandle();
    const Linux::FileCalls& calls = Linux::fileCalls();
    const size_t n = calls.read(destination, 1, static_cast<size_t>(size), file);
    // A short count alone is the normal end of the data. Only together with the error flag does it
    // throw.
    if (static_cast<int64_t>(n) < size && calls.error(file)) throwAccess();
    return static_cast<int64_t>(n);
}

// The C flag rises when a read runs into the end, not when the position reaches it: after reading
// exactly 5 of 5 bytes this is still false.
bool FileInputStream::eofImpl() { return std::feof(openHandle()) != 0; }

int64_t FileInputStream::tellg() { return Linux::tellFile(openHandle()); }

void FileInputStream::seekgImpl(int64_t offset, SeekOrigin origin) {
    FILE* file = handle();
    const int64_t target = seekTarget(offset, origin, Linux::tellFile(file), m_size);
    // The C library would accept a position past the end, so the bound is checked here. With a
    // size of 5, offset 1 from End gives 6 and throws; 5 itself is valid.
    if (target > m_size) {
        if (isDevelopmentEnviro())
            DebugLogger(String::fromAscii(__FILE__), __LINE__,
                        String(u"Verrin::Io::FileInputStream::seekgImpl"), String(u"error"))
                << u"Io::FileInputStream::seekg failed: desiredPosition:" << target << u", mFileSize: "
                << m_size;
        throwAccess();
    }
    if (target < 0 || !Linux::seekFile(file, target, SEEK_SET)) throwAccess();
}

FileOutputStream& FileOutputStream::operator=(FileOutputStream&& o) noexcept {
    if (this != &o) {
        closeQuietly();
        moveFrom(o);
    }
    return *this;
}

void FileOutputStream::open(const Path& path, Flags<Open> flags) {
    // Append wins over InPlace when both are set. Overwrite is not looked at, as it means the same
    // as passing no flag.
    openFile(path, flags.has(Open::Append)    ? Mode::Append
                   : flags.has(Open::InPlace) ? Mode::InPlace
                                              : Mode::Write);
}

void FileOutputStream::flush() {
    if (Linux::fileCalls().flush(handle()) != 0) throwAccess();
}

void FileOutputStream::writeImpl(const void* source, int64_t size) {
    // The item size is 1, so the result counts bytes and any smaller count is a failure.
    if (Linux::fileCalls().write(source, 1, static_cast<size_t>(size), handle()) != static_cast<size_t>(size))
        throwAccess();
}

int64_t FileOutputStream::tellp() { return Linux::tellFile(handle()); }

void FileOutputStream::seekpImpl(int64_t offset, SeekOrigin origin) {
    // No bound is checked here, unlike for input; whether a position is acceptable is up to the
    // system.
    if (!Linux::seekFile(handle(), offset, whenceOf(origin))) throwAccess();
}

// Replacing files.

ReplacingFileOutputStream::ReplacingFileOutputStream(const Path& path) : m_path(path) {
    auto* file = new Linux::ReplacementFile;
    if (!file->create(path.platformStr().text())) {
        // The destructor does not run for an object whose constructor throws, so the helper is
        // deleted by hand.
        delete file;
        throw Exception::fileAccess(path);
    }
    m_file = file;
}

ReplacingFileOutputStream::~ReplacingFileOutputStream() { abandon(); }

void ReplacingFileOutputStream::abandon() noexcept {
    // The cast is required, as deleting through a void pointer is undefined. Deleting null does
    // nothing, so this may run again after a failure or a commit.
    delete static_cast<Linux::ReplacementFile*>(m_file);
    m_file = nullptr;
}

// Tells two closed states apart: no helper at all, after a commit or a failure, and a helper whose
// file was already closed by prepareCommit.
FILE* ReplacingFileOutputStream::handle() const {
    if (!m_file) throw Exception(u"FileStream has not been opened.");
    FILE* file = static_cast<Linux::ReplacementFile*>(m_file)->file();
    if (!file) throw Exception(u"FileStream has been closed for its commit.");
    return file;
}

void ReplacingFileOutputStream::prepareCommit() {
    if (!m_file) throw Exception(u"FileStream has not been opened.");
    // On success the helper stays alive without an open file, so that commit can still do the
    // rename.
    if (!static_cast<Linux::ReplacementFile*>(m_file)->finish()) {
        abandon();
        throw Exception::fileAccess(m_path);
    }
}

void ReplacingFileOutputStream::commit() {
    if (!m_file) throw Exception(u"FileStream has not been opened.");
    // The result is kept in a local because abandon() deletes the helper. That happens on success
    // too, so a second commit throws as not opened.
    const bool done = static_cast<Linux::ReplacementFile*>(m_file)->commit();
    abandon();
    if (!done) throw Exception::fileAccess(m_path);
}

void ReplacingFileOutputStream::flush() {
    if (Linux::fileCalls().flush(handle()) != 0) {
        // Dropping the temporary at once means a later commit cannot put incomplete content in
        // place of the target. m_path survives for the message.
        abandon();
        throw Exception::fileAccess(m_path);
    }
}

void ReplacingFileOutputStream::writeImpl(const void* source, int64_t size) {
    if (Linux::fileCalls().write(source, 1, static_cast<size_t>(size), handle()) !=
        static_cast<size_t>(size)) {
        abandon();
        throw Exception::fileAccess(m_path);
    }
}

int64_t ReplacingFileOutputStream::tellp() { return Linux::tellFile(handle()); }

void ReplacingFileOutputStream::seekpImpl(int64_t offset, SeekOrigin origin) {
    // A failed seek keeps the temporary, unlike a failed write or flush.
    if (!Linux::seekFile(handle(), offset, whenceOf(origin))) throw Exception::fileAccess(m_path);
}

// Memory.

void MemoryInputStream::set(const void* data, int64_t size) {
    // Null is accepted here and refused by check() at the next use.
    m_data = static_cast<const std::byte*>(data);
    m_size = size;
    m_position = 0;
    m_end = false;
}

void MemoryInputStream::check() const {
    if (!m_data) throw Exception(u"Using uninitialized MemoryInputStream");
}

int64_t MemoryInputStream::readImpl(void* destination, int64_t size) {
    check();
    // The position stays within 0 and m_size, so the difference is what remains: at 6 of 8 bytes,
    // a read of 10 gets 2.
    const int64_t n = std::max<int64_t>(0, std::min(size, m_size - m_position));
    std::memcpy(destination, m_data + m_position, static_cast<size_t>(n));
    m_position += n;
    // As with C files, reading exactly up to the end leaves the flag down; the next read, which
    // falls short, raises it.
    if (n < size) m_end = true;
    return n;
}

bool MemoryInputStream::eofImpl() {
    check();
    return m_end;
}

int64_t MemoryInputStream::tellg() {
    check();
    return m_position;
}

void MemoryInputStream::seekgImpl(int64_t offset, SeekOrigin origin) {
    check();
    // seekInside throws before the assignment, so a refused seek changes neither the position nor
    // the end flag.
    m_position = seekInside(offset, origin, m_position, m_size,
                            u"MemoryInputStream: seeking outside memory boundaries.");
    m_end = false;
}

MemoryOutputStream::MemoryOutputStream(void* data, int64_t capacity)
    : m_data(static_cast<std::byte*>(data)), m_capacity(capacity) {
    check();
}

void MemoryOutputStream::check() const {
    if (!m_data) throw Exception(u"Using uninitialized MemoryOutputStream");
}

void MemoryOutputStream::writeImpl(const void* source, int64_t size) {
    check();
    // The part that fits is stored before the throw: writing 6 bytes into a block of 4 stores the
    // first 4 and leaves the position at 4.
    const int64_t n = std::max<int64_t>(0, std::min(size, m_capacity - m_position));
    std::memcpy(m_data + m_position, source, static_cast<size_t>(n));
    m_position += n;
    if (n < size) throw Exception(u"MemoryOutputStream: writing outside memory boundaries.");
}

int64_t MemoryOutputStream::tellp() {
    check();
    return m_position;
}

void MemoryOutputStream::seekpImpl(int64_t offset, SeekOrigin origin) {
    check();
    // The end is the capacity of the block, not the last byte written.
    m_position = seekInside(offset, origin, m_position, m_capacity,
                            u"MemoryOutputStream: seeking outside memory boundaries.");
}

void MemoryOutputStream::flush() { check(); }

void logDroppedStreamError(const char* function, const char* what) noexcept {
    try {
        if (isDevelopmentEnviro())
            DebugLogger(String::fromAscii(__FILE__), __LINE__, String::fromAscii(function), String(u"error"))
                << String::fromUtf8(what, '?');
    } catch (...) {
    }
}

// Copying.

int64_t forwardStreamTo(BinaryInputStream& in, BinaryOutputStream& out, const StreamProgress& progress) {
    constexpr int64_t kChunk = 65536;
    auto* chunk = static_cast<std::byte*>(verrinMalloc(kChunk, 1));
    int64_t total = 0;
    // The chunk is a raw block, so an exception from the input, the output or the progress
    // callback has to pass through the catch to free it.
    try {
        for (;;) {
            const int64_t n = in.read(chunk, kChunk);
            if (n > 0) {
                // n > 0 and a non-null chunk already satisfy what write() would test. Progress
                // follows the write, so the total never counts bytes the output refused.
                out.writeImpl(chunk, n);
                total += n;
                progress(total);
            }
            // A read error that delivers nothing without an end would otherwise spin for ever.
            if (n == 0 || (!in.holdsPutBack() && in.eofImpl())) break;
        }
    } catch (...) {
        Detail::verrinFreeNonNull(chunk);
        throw;
    }
    Detail::verrinFreeNonNull(chunk);
    return total;
}

int64_t forwardStreamTo(BinaryInputStream& in, BinaryOutputStream& out) {
    return forwardStreamTo(in, out, [](int64_t) {});
}

int64_t forwardStreamToFile(BinaryInputStream& in, const Path& path, const StreamProgress& progress) {
    // Created before the first read, so a target that cannot be written fails while the input is
    // still untouched.
    ReplacingFileOutputStream file(path);
    const int64_t total = forwardStreamTo(in, file, progress);
    // Reached only when the whole input was copied. If the copy throws, the destructor of `file`
    // discards the temporary instead.
    file.commit();
    return total;
}

int64_t forwardStreamToFile(BinaryInputStream& in, const Path& path) {
    return forwardStreamToFile(in, path, [](int64_t) {});
}

}  // namespace Verrin::Io
