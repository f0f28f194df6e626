// The library's byte streams: input with put-back, output, their seekable forms, and the
// streams over files, caller-owned memory and other streams. Failures throw Verrin::Exception;
// a read reports the end of data by delivering fewer bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/io/path.h"

namespace Verrin::Io {

enum class SeekOrigin : int32_t { Begin = 0, Current = 1, End = 2 };

class VERRIN_API BinaryInputStream : public Polymorphic {
public:
    BinaryInputStream() = default;
    BinaryInputStream(const BinaryInputStream&) = delete;
    BinaryInputStream& operator=(const BinaryInputStream&) = delete;
    virtual ~BinaryInputStream();

    // Put-back bytes first, then readImpl; records and returns the count delivered.
    int64_t read(void* destination, int64_t size);
    bool eof() { return m_putBackCount == 0 && eofImpl(); }
    // Returns the last bytes the last read delivered, so that the next read delivers them again.
    virtual void putBack(const void* source, int64_t size);
    virtual int64_t readImpl(void* destination, int64_t size) = 0;
    virtual bool eofImpl() = 0;

    int64_t lastReadCount() const { return m_lastRead; }
    bool holdsPutBack() const { return m_putBackCount > 0; }

protected:
    // Serves the put-back bytes only; the count copied.
    int64_t readPutBack(void* destination, int64_t size);
    void setLastReadCount(int64_t count) { m_lastRead = count; }

private:
    std::byte* m_putBack = nullptr;
    int64_t m_putBackCount = 0;
    int64_t m_putBackCapacity = 0;
    int64_t m_putBackPosition = 0;
    int64_t m_lastRead = 0;
};

class VERRIN_API SeekableBinaryInputStream : public BinaryInputStream {
public:
    // Seeks back instead of holding the bytes.
    void putBack(const void* source, int64_t size) override;
    virtual int64_t tellg() = 0;
    void seekg(int64_t offset, SeekOrigin origin) { seekgImpl(offset, origin); }
    virtual void seekgImpl(int64_t offset, SeekOrigin origin) = 0;
};

class VERRIN_API BinaryOutputStream : public Polymorphic {
public:
    BinaryOutputStream() = default;
    BinaryOutputStream(const BinaryOutputStream&) = delete;
    BinaryOutputStream& operator=(const BinaryOutputStream&) = delete;
    virtual ~BinaryOutputStream();

    void write(const void* source, int64_t size) {
        if (source && size > 0) writeImpl(source, size);
    }
    virtual void flush() {}
    // Writes everything or throws.
    virtual void writeImpl(const void* source, int64_t size) = 0;
};

class VERRIN_API SeekableBinaryOutputStream : public BinaryOutputStream {
public:
    virtual int64_t tellp() = 0;
    void seekp(int64_t offset, SeekOrigin origin) { seekpImpl(offset, origin); }
    virtual void seekpImpl(int64_t offset, SeekOrigin origin) = 0;
};

VERRIN_API void readRequired(BinaryInputStream& stream, void* destination, int64_t size);
inline BinaryOutputStream& flush(BinaryOutputStream& stream) {
    stream.flush();
    return stream;
}

class VERRIN_API FileStreamBase {
public:
    FileStreamBase(const FileStreamBase&) = delete;
    FileStreamBase& operator=(const FileStreamBase&) = delete;
    virtual ~FileStreamBase();

    bool isOpen() const { return m_file != nullptr; }
    // Throws "Failed to close the file: ..." when the system's close fails (the file counts as
    // closed all the same).
    void close();
    const Path& fileName() const;

protected:
    enum class Mode { Read, Write, Append, InPlace };
    FileStreamBase() = default;
    FileStreamBase(FileStreamBase&& o) noexcept;
    void moveFrom(FileStreamBase& o) noexcept;
    void openFile(const Path& path, Mode mode);
    FILE* handle() const;  // throws while closed
    [[noreturn]] void throwAccess() const;
    void closeQuietly() noexcept;

    Path m_path;
    FILE* m_file = nullptr;
    int64_t m_size = 0;
};

// The stream base comes first so that an owner holding the stream by its base pointer frees
// the block it was allocated as.
class VERRIN_API FileInputStream : public SeekableBinaryInputStream, public FileStreamBase {
public:
    FileInputStream() = default;
    explicit FileInputStream(const Path& path) { open(path); }
    FileInputStream(FileInputStream&& o) noexcept : FileStreamBase(std::move(o)) {}
    FileInputStream& operator=(FileInputStream&& o) noexcept;
    void open(const Path& path) { openFile(path, Mode::Read); }

    // A read error throws the file-access exception: it must not pass for the end of the data.
    int64_t readImpl(void* destination, int64_t size) override;
    bool eofImpl() override;
    int64_t tellg() override;
    void seekgImpl(int64_t offset, SeekOrigin origin) override;

private:
    FILE* openHandle() const;
};

class VERRIN_API FileOutputStream : public SeekableBinaryOutputStream, public FileStreamBase {
public:
    // InPlace keeps the content and writes at the position, neither truncating nor appending.
    enum class Open : uint32_t { Append = 1, Overwrite = 2, InPlace = 4 };

    FileOutputStream() = default;
    explicit FileOutputStream(const Path& path, Flags<Open> flags = {}) { open(path, flags); }
    FileOutputStream(FileOutputStream&& o) noexcept : FileStreamBase(std::move(o)) {}
    FileOutputStream& operator=(FileOutputStream&& o) noexcept;
    void open(const Path& path, Flags<Open> flags = {});

    void flush() override;
    void writeImpl(const void* source, int64_t size) override;
    int64_t tellp() override;
    void seekpImpl(int64_t offset, SeekOrigin origin) override;
};

// The output of a whole file that never loses the file it replaces: the bytes go to a new
// temporary beside the target, which commit renames over it once every write, the flush, the
// sync and the close succeeded. Any failure, and destruction without commit, removes the
// temporary and leaves the target as it was; a symbolic link keeps its link.
class VERRIN_API ReplacingFileOutputStream : public SeekableBinaryOutputStream {
public:
    explicit ReplacingFileOutputStream(const Path& path);
    ~ReplacingFileOutputStream() override;

    void commit();
    // Flushes, syncs and closes the temporary, which commit then only renames: a caller
    // replacing several files syncs them all before the first takes its name. A failure
    // removes the temporary and throws; nothing may be written afterwards.
    void prepareCommit();
    bool isOpen() const { return m_file != nullptr; }
    void flush() override;
    void writeImpl(const void* source, int64_t size) override;
    int64_t tellp() override;
    void seekpImpl(int64_t offset, SeekOrigin origin) override;

private:
    FILE* handle() const;
    void abandon() noexcept;

    Path m_path;
    void* m_file = nullptr;  // the platform's replacement file
};

class VERRIN_API MemoryInputStream : public SeekableBinaryInputStream {
public:
    MemoryInputStream() = default;
    MemoryInputStream(const void* data, int64_t size)
        : m_data(static_cast<const std::byte*>(data)), m_size(size) {}
    // Rebinds at position 0 with the end flag cleared; held put-back bytes stay.
    void set(const void* data, int64_t size);

    int64_t readImpl(void* destination, int64_t size) override;
    bool eofImpl() override;
    int64_t tellg() override;
    void seekgImpl(int64_t offset, SeekOrigin origin) override;

private:
    void check() const;

    const std::byte* m_data = nullptr;
    int64_t m_size = 0;
    int64_t m_position = 0;
    bool m_end = false;
};

class VERRIN_API MemoryOutputStream : public SeekableBinaryOutputStream {
public:
    MemoryOutputStream() = default;
    MemoryOutputStream(void* data, int64_t capacity);

    void writeImpl(const void* source, int64_t size) override;
    int64_t tellp() override;
    void seekpImpl(int64_t offset, SeekOrigin origin) override;
    void flush() override;

private:
    void check() const;

    std::byte* m_data = nullptr;
    int64_t m_capacity = 0;
    int64_t m_position = 0;
};

// Non-owning adapters: every operation goes to the target, which must outlive them. They let
// an owner that insists on owning its source or destination (a compressing stream) use a
// stream the caller keeps.
class VERRIN_API ForwardingBinaryInputStream : public BinaryInputStream {
public:
    explicit ForwardingBinaryInputStream(BinaryInputStream& target) : m_target(target) {}
    void putBack(const void* source, int64_t size) override { m_target.putBack(source, size); }
    int64_t readImpl(void* destination, int64_t size) override { return m_target.read(destination, size); }
    bool eofImpl() override { return m_target.eof(); }

private:
    BinaryInputStream& m_target;
};

class VERRIN_API ForwardingSeekableBinaryInputStream : public SeekableBinaryInputStream {
public:
    explicit ForwardingSeekableBinaryInputStream(SeekableBinaryInputStream& target) : m_target(target) {}
    void putBack(const void* source, int64_t size) override { m_target.putBack(source, size); }
    int64_t readImpl(void* destination, int64_t size) override { return m_target.read(destination, size); }
    bool eofImpl() override { return m_target.eof(); }
    int64_t tellg() override { return m_target.tellg(); }
    void seekgImpl(int64_t offset, SeekOrigin origin) override { m_target.seekgImpl(offset, origin); }

private:
    SeekableBinaryInputStream& m_target;
};

class VERRIN_API ForwardingBinaryOutputStream : public BinaryOutputStream {
public:
    explicit ForwardingBinaryOutputStream(BinaryOutputStream& target) : m_target(target) {}
    void flush() override { m_target.flush(); }
    void writeImpl(const void* source, int64_t size) override { m_target.write(source, size); }

private:
    BinaryOutputStream& m_target;
};

class VERRIN_API ForwardingSeekableBinaryOutputStream : public SeekableBinaryOutputStream {
public:
    explicit ForwardingSeekableBinaryOutputStream(SeekableBinaryOutputStream& target) : m_target(target) {}
    void flush() override { m_target.flush(); }
    void writeImpl(const void* source, int64_t size) override { m_target.write(source, size); }
    int64_t tellp() override { return m_target.tellp(); }
    void seekpImpl(int64_t offset, SeekOrigin origin) override { m_target.seekpImpl(offset, origin); }

private:
    SeekableBinaryOutputStream& m_target;
};

// A failure that a destructor cannot report: a development-log line on channel "error".
void logDroppedStreamError(const char* function, const char* what) noexcept;

using StreamProgress = Function<void(int64_t total)>;

// Copies the input to its end in chunks of 64 KiB; stops also when a read delivers nothing.
// Returns the total copied.
VERRIN_API int64_t forwardStreamTo(BinaryInputStream& in, BinaryOutputStream& out,
                                   const StreamProgress& progress);
VERRIN_API int64_t forwardStreamTo(BinaryInputStream& in, BinaryOutputStream& out);
// Saves the input as the file: a failure leaves no new file and an older one as it was.
VERRIN_API int64_t forwardStreamToFile(BinaryInputStream& in, const Path& path,
                                       const StreamProgress& progress);
VERRIN_API int64_t forwardStreamToFile(BinaryInputStream& in, const Path& path);

}  // namespace Verrin::Io
