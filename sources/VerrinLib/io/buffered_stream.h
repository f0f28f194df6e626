// Buffering bases whose derived classes supply the unbuffered transfer, and the variants that
// buffer in front of another stream. Transfers at least as large as the buffer bypass it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/VerrinLib/io/stream.h"

namespace Verrin::Io {

class VERRIN_API BufferedInputStream : public BinaryInputStream {
public:
    // A size of 0 or less reads everything directly.
    explicit BufferedInputStream(int64_t bufferSize);
    ~BufferedInputStream() override;

    int64_t readImpl(void* destination, int64_t size) override;
    bool eofImpl() override { return m_unread == 0 && eofUnbuffered(); }

protected:
    virtual int64_t readUnbuffered(void* destination, int64_t size) = 0;
    virtual bool eofUnbuffered() = 0;

private:
    std::byte* m_buffer = nullptr;
    int64_t m_size = 0;
    int64_t m_position = 0;
    int64_t m_unread = 0;
};

class VERRIN_API BufferedOutputStream : public BinaryOutputStream {
public:
    // A size of 0 or less writes everything directly.
    explicit BufferedOutputStream(int64_t bufferSize);
    // Held bytes are dropped: a derived class with a destination calls flushBuffer first.
    ~BufferedOutputStream() override;

    void flush() override;
    void writeImpl(const void* source, int64_t size) override;

protected:
    virtual void writeUnbuffered(const void* source, int64_t size) = 0;
    virtual void flushUnbuffered() = 0;
    // Writes the held bytes and empties the buffer, without flushing the destination.
    void flushBuffer();

private:
    std::byte* m_buffer = nullptr;
    int64_t m_size = 0;
    int64_t m_held = 0;
};

class VERRIN_API ForwardingBufferedInputStream : public BufferedInputStream {
public:
    ForwardingBufferedInputStream(BinaryInputStream& target, int64_t bufferSize)
        : BufferedInputStream(bufferSize), m_target(target) {}

protected:
    int64_t readUnbuffered(void* destination, int64_t size) override {
        return m_target.read(destination, size);
    }
    bool eofUnbuffered() override { return m_target.eof(); }

private:
    BinaryInputStream& m_target;
};

class VERRIN_API ForwardingBufferedOutputStream : public BufferedOutputStream {
public:
    ForwardingBufferedOutputStream(BinaryOutputStream& target, int64_t bufferSize)
        : BufferedOutputStream(bufferSize), m_target(target) {}
    // Writes the held bytes to the target (without flushing it); a failure there is dropped.
    ~ForwardingBufferedOutputStream() override;

protected:
    void writeUnbuffered(const void* source, int64_t size) override { m_target.write(source, size); }
    void flushUnbuffered() override { m_target.flush(); }

private:
    BinaryOutputStream& m_target;
};

}  // namespace Verrin::Io
