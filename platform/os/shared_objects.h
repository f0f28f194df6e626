// Named shared memory and named auto-reset events between processes of one user, over POSIX
// shared memory. Both sides find an object by name alone; the creator (O_CREAT|O_EXCL) sets
// it up and publishes an "initialised" word last, and an opener waits for that word before it
// touches anything else. Every object is created with mode 0600, whatever the umask: other
// accounts cannot open it. Each segment keeps the process ids of its users; the last user
// unlinks it, and a segment none of whose users is alive is stale and set up afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kxos {

class SharedSegment {
public:
    SharedSegment() = default;
    ~SharedSegment() { close(); }
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    // Creates or opens "/name"-style segment of size usable bytes. False, with errorText set,
    // when it can be neither created nor opened.
    bool open(const std::string& name, size_t size);
    void close();

    bool isOpen() const { return m_base != nullptr; }
    bool created() const { return m_created; }
    void* data() const;
    size_t size() const { return m_size; }
    const std::string& errorText() const { return m_error; }

    static constexpr int kMaxUsers = 4;

private:
    friend class NamedEvent;
    bool attach(bool create);

    std::string m_name;
    void* m_base = nullptr;
    size_t m_mapped = 0;
    size_t m_size = 0;
    bool m_created = false;
    int m_slot = -1;
    std::string m_error;
};

// A binary auto-reset event with the Windows meaning: the initial state is applied only by the
// side that creates it; a wait takes the signal and clears it.
class NamedEvent {
public:
    bool open(const std::string& name, bool initiallySignalled);
    void close() { m_segment.close(); }
    bool isOpen() const { return m_segment.isOpen(); }
    bool created() const { return m_segment.created(); }
    const std::string& errorText() const { return m_segment.errorText(); }

    void set();
    void reset();
    // True when signalled within ms milliseconds (kInfinite waits without end).
    bool wait(uint32_t ms);
    static constexpr uint32_t kInfinite = 999666111;

private:
    SharedSegment m_segment;
};

}  // namespace kxos
