/*
 * Checks the hash store against small files written to the test's temporary folder: fresh hashes
 * by method, stored hashes that are used or replaced depending on useStored, and the result slot.
 * Each test builds its own manager, so no stored hash passes from one to the next.
 */
#include "platform/zelk/asset_hash_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace TsUtils {
namespace {

std::string hex(const uint8_t* bytes, uint32_t length) {
    std::string out;
    // Room for two hex digits and the terminator that snprintf writes.
    char two[3];
    for (uint32_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

std::string writeFile(const char* name, const char* content) {
    // The process id in the name keeps test processes that run at once from writing the same file.
    const std::string path = ::testing::TempDir() + "/" + name + "_" + std::to_string(::getpid());
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(content, 1, std::strlen(content), file);
    std::fclose(file);
    return path;
}

TEST(AssetHashManagerTest, EachMethodHashesTheFile) {
    const std::string path = writeFile("asset_abc", "abc");
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The expected digests are the well-known MD5 and SHA-256 values of the three bytes abc.
    const struct {
        uint32_t method;
        uint32_t length;
        std::string hash;
    } cases[] = {
        {AssetHashManager::kMd5, 16, "900150983cd24fb0d6963f7d28e17f72"},
        {AssetHashManager::kSha256, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}};
    AssetHashManager manager;
    for (const auto& c : cases) {
        uint32_t length = 0;
        const uint8_t* bytes = nullptr;
        ASSERT_EQ(manager.getHash(path.c_str(), c.method, length, bytes, false), AssetHashManager::kHashed);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(hex(bytes, length), c.hash) << c.method;
    }
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    ASSERT_EQ(manager.getHash(path.c_str(), AssetHashManager::kModificationTime, length, bytes, false), 0);
    ASSERT_EQ(length, 8u);
    uint64_t seconds = 0;
    std::memcpy(&seconds, bytes, 8);
    EXPECT_EQ(seconds, uint64_t(info.st_mtime));

    // 3 is one past kSha256, the highest method, so it is refused before the file is looked at.
    EXPECT_EQ(manager.getHash(path.c_str(), 3, length, bytes, false), AssetHashManager::kUnknownMethod);
    EXPECT_EQ(manager.getHash((path + ".missing").c_str(), 1, length, bytes, false),
              AssetHashManager::kNoHash);
    // An earlier successful call had set bytes, so null here shows that getHash clears its outputs
    // before it fails.
    EXPECT_EQ(bytes, nullptr);
    std::remove(path.c_str());
}

TEST(AssetHashManagerTest, StoredHashesAnswerOnlyWhenAskedFor) {
    const std::string path = writeFile("asset_stored", "abc");
    AssetHashManager manager;
    // Three bytes cannot be an MD5, so getting them back proves that the answer came from the
    // store and not from the file.
    const uint8_t given[] = {1, 2, 3};
    ASSERT_EQ(manager.setHash(path.c_str(), AssetHashManager::kMd5, 3, given), 0);
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    ASSERT_EQ(manager.getHash(path.c_str(), AssetHashManager::kMd5, length, bytes, true), 0);
    EXPECT_EQ(hex(bytes, length), "010203");
    const uint8_t* sha = nullptr;
    ASSERT_EQ(manager.getHash(path.c_str(), AssetHashManager::kSha256, length, sha, true), 0)
        << "nothing stored: taken from the file";
    EXPECT_EQ(hex(sha, length), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // length now holds the 32 of the SHA-256 answer, hence the literal 3.
    EXPECT_EQ(hex(bytes, 3), "010203") << "another key's hash leaves the pointer valid";
    // Asking without useStored hashes the file and overwrites the three given bytes.
    ASSERT_EQ(manager.getHash(path.c_str(), AssetHashManager::kMd5, length, bytes, false), 0);
    EXPECT_EQ(hex(bytes, length), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(manager.setHash(path.c_str(), 7, 3, given), AssetHashManager::kUnknownMethod);
    std::remove(path.c_str());
}

TEST(AssetHashManagerTest, TheResultSlotHoldsOneAnswerUntilCleared) {
    AssetHashManager manager;
    // result and length start at values other than the expected ones, so the checks show that
    // getDRResult wrote them.
    int32_t result = -1;
    uint32_t length = 9;
    const uint8_t* bytes = nullptr;
    manager.getDRResult(result, length, bytes);
    EXPECT_EQ(result, AssetHashManager::kNoHash);
    EXPECT_EQ(length, 0u);
    const uint8_t hash[] = {0xAB, 0xCD};
    manager.setDRResult(0, 2, hash);
    manager.getDRResult(result, length, bytes);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(hex(bytes, length), "abcd");
    manager.clearDRResult();
    manager.getDRResult(result, length, bytes);
    EXPECT_EQ(result, AssetHashManager::kNoHash);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(bytes, nullptr);
}

}  // namespace
}  // namespace TsUtils
