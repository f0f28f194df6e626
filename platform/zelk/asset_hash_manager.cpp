/*
 * Computes file hashes and keeps them in a map under one mutex, next to a separate slot for one
 * result. getHash answers from the map or has hashFile take the hash afresh, which for the two
 * digests streams the content through OpenSSL in digestFile; setHash fills the map directly. The
 * pointers handed out refer to the stored vectors themselves, so callers read them after the mutex
 * has been released.
 */
#include "platform/zelk/asset_hash_manager.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TsUtils {

struct AssetHashManager::Store {
    std::mutex lock;
    std::map<std::pair<std::string, uint32_t>, std::vector<uint8_t>> hashes;
    int32_t result = kNoHash;
    std::vector<uint8_t> resultBytes;
};

AssetHashManager::AssetHashManager() : store_(new Store) {}
AssetHashManager::~AssetHashManager() { delete store_; }

namespace {

bool digestFile(const char* path, const EVP_MD* md, uint8_t* out, uint32_t& length) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file) return false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        if (EVP_DigestUpdate(context.get(), buffer, got) != 1) return false;
    // fread returns 0 at the end of the file and on an error alike; without this test a partly
    // read file would get a digest.
    if (std::ferror(file.get())) return false;
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), out, &size) != 1) return false;
    length = size;
    return true;
}

}  // namespace

// The caller's buffer needs room for kMaxHashLength bytes: the time takes 8, MD5 16 and SHA-256
// 32.
bool AssetHashManager::hashFile(const char* path, uint32_t method, uint8_t* out, uint32_t& length) {
    if (path == nullptr) return false;
    switch (method) {
        case kModificationTime: {
            struct stat info;
            if (::stat(path, &info) != 0) return false;
            const uint64_t seconds = uint64_t(info.st_mtime);
            std::memcpy(out, &seconds, sizeof seconds);
            length = sizeof seconds;
            return true;
        }
        case kMd5:
            return digestFile(path, EVP_md5(), out, length);
        case kSha256:
            return digestFile(path, EVP_sha256(), out, length);
        default:
            return false;
    }
}

int32_t AssetHashManager::getHash(const char* path, uint32_t method, uint32_t& length, const uint8_t*& bytes,
                                  bool useStored) {
    length = 0;
    bytes = nullptr;
    if (method > kSha256) return kUnknownMethod;
    if (path == nullptr) return kNoHash;
    std::lock_guard<std::mutex> hold(store_->lock);
    // For a new key this adds an empty vector, and empty counts as nothing stored. Map nodes do
    // not move, so adding other keys leaves earlier pointers valid.
    auto& stored = store_->hashes[{path, method}];
    if (stored.empty() || !useStored) {
        uint8_t hash[kMaxHashLength];
        uint32_t size = 0;
        if (!hashFile(path, method, hash, size)) {
            // Drops the empty entry made above, or a hash stored earlier, when the file cannot be
            // read now.
            store_->hashes.erase({path, method});
            return kNoHash;
        }
        stored.assign(hash, hash + size);
    }
    length = uint32_t(stored.size());
    bytes = stored.data();
    return kHashed;
}

int32_t AssetHashManager::setHash(const char* path, uint32_t method, uint32_t length, const uint8_t* bytes) {
    if (method > kSha256) return kUnknownMethod;
    if (path == nullptr || (length != 0 && bytes == nullptr)) return kNoHash;
    std::lock_guard<std::mutex> hold(store_->lock);
    store_->hashes[{path, method}].assign(bytes, bytes + length);
    return kHashed;
}

void AssetHashManager::getDRResult(int32_t& result, uint32_t& length, const uint8_t*& bytes) {
    std::lock_guard<std::mutex> hold(store_->lock);
    result = store_->result;
    length = uint32_t(store_->resultBytes.size());
    bytes = store_->resultBytes.empty() ? nullptr : store_->resultBytes.data();
}

void AssetHashManager::setDRResult(int32_t result, uint32_t length, const uint8_t* bytes) {
    std::lock_guard<std::mutex> hold(store_->lock);
    store_->result = result;
    // clearDRResult passes null; a zero length then makes the range below empty.
    if (bytes == nullptr) length = 0;
    store_->resultBytes.assign(bytes, bytes + length);
}

}  // namespace TsUtils
