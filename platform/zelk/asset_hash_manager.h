// Hashes of asset files, kept per (path, method), and the one slot where a distributed-
// rendering server leaves the hash its client answered for the asset it asked about.
//
// Methods: 0 is the file's modification time as 8 bytes (a u64 of seconds since 1970, which
// callers compare with a tolerance of one second), 1 the MD5 and 2 the SHA-256 of its content
// (callers compare those exactly). A pointer handed out stays valid until the next set of the
// same key; the slot's until the next set or clear of the slot.
#pragma once

#include <cstdint>

#include "platform/zelk/zelk_api.h"

namespace TsUtils {

class ZELK_API AssetHashManager {
public:
    enum Method : uint32_t { kModificationTime = 0, kMd5 = 1, kSha256 = 2 };
    enum Status : int32_t { kHashed = 0, kUnknownMethod = 1, kNoHash = 2 };

    AssetHashManager();
    ~AssetHashManager();
    AssetHashManager(const AssetHashManager&) = delete;
    AssetHashManager& operator=(const AssetHashManager&) = delete;

    // With useStored, the stored hash of the key when there is one; otherwise the hash is taken
    // from the file now and stored. A server keeps its client's hashes under the client's paths
    // (no file of its own) and asks with useStored; a client hashes its files as they are now.
    // kNoHash when the file cannot be read.
    int32_t getHash(const char* path, uint32_t method, uint32_t& length, const uint8_t*& bytes,
                    bool useStored);
    // Stores a copy of the bytes under the key; kUnknownMethod for a method not listed above.
    int32_t setHash(const char* path, uint32_t method, uint32_t length, const uint8_t* bytes);

    // The client's last answer: its lookup status and hash (kNoHash and none after clear).
    void getDRResult(int32_t& result, uint32_t& length, const uint8_t*& bytes);
    void setDRResult(int32_t result, uint32_t length, const uint8_t* bytes);
    // A query clears the slot before it asks, so that a short or lost answer cannot leave the
    // previous asset's hash in it.
    void clearDRResult() { setDRResult(kNoHash, 0, nullptr); }

    // The hash of a file by method, taken now; false when it cannot be read.
    static bool hashFile(const char* path, uint32_t method, uint8_t* out, uint32_t& length);
    static constexpr uint32_t kMaxHashLength = 32;

private:
    struct Store;
    Store* store_;
};

}  // namespace TsUtils
