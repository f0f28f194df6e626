// The named one-byte shared block that tells a second instance of the program that a first
// one runs. The block is an exclusive lock on a file that the system releases when its
// holder ends in any way, so a crashed instance never blocks the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kxos {

class SingleInstanceBlock {
public:
    enum Result {
        kCreated,        // this process holds the block now
        kAlreadyExists,  // another process holds it
        kFailed,         // the block could not be made (see error())
    };

    SingleInstanceBlock() = default;
    SingleInstanceBlock(const SingleInstanceBlock&) = delete;
    SingleInstanceBlock& operator=(const SingleInstanceBlock&) = delete;
    ~SingleInstanceBlock();

    // Tries to create the block of the given key and size (the size is only kept: nobody
    // reads the block's content). The lock file is "<key>.lock" in $XDG_RUNTIME_DIR, else
    // in the private per-user temporary folder.
    Result create(const char* key, size_t size);
    // Releases the block when this process holds it.
    void release();

    bool holds() const { return m_fd >= 0; }
    // Windows error number of the last create: 0, 183 already exists, or the failure.
    int32_t error() const { return m_error; }
    // Why the last create failed, in the system's own words ("Is a directory"); empty when
    // it did not.
    const std::string& reason() const { return m_reason; }
    const std::string& lockPath() const { return m_path; }

private:
    int m_fd = -1;
    int32_t m_error = 0;
    std::string m_reason;
    std::string m_path;
};

}  // namespace kxos
