/*
 * Exercises a pool that hands out reference-counted asset files, both regular ones found by folder
 * and path and ephemeral ones found by a generated name. A test usually makes a pool, opens a file
 * or spill buffer through it, moves blocks in, and then checks state flags, contents and what
 * exists on disk. The size limit given at opening decides between memory and a temporary file, and
 * releasing the last reference removes that file. Pools are declared before the references they
 * hand out, so at scope end files close first, unless a test resets the pool early on purpose.
 * Errors are sticky: a call given an Err that is already set can stop at once, which is why many
 * checks use a fresh one.
 */
#include "utils/morvek_networking/include/morvek_networking/asset_file_pool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/user_folders.h"
#include "utils/morvek_networking/include/morvek_networking/message.h"

using Morvek::AssetFile;
using Morvek::AssetFilePool;
using Morvek::Buffer;
using Morvek::Err;
using Morvek::mvbool;
using Morvek::SpillBuffer;

namespace {

bool onDisk(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Uses lstat, so a symbolic link reports its own mode rather than its target's. The failure value
// 0xFFFF has bits outside the 0777 mask, so a missing path can never compare equal to an expected
// mode.
unsigned modeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0xFFFFu;
}

// Fills by position, so the expected bytes can be rebuilt anywhere: index 0 holds 3, index 1 holds
// 10, index 2 holds 17. A shorter result is a prefix of a longer one.
std::string bytesOf(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + 3);
    return s;
}

// Appends only as many bytes as readBlock reports, so a short last block adds no padding. A
// negative result becomes text such as "<read -1>", which makes the comparison in the caller fail
// and shows the code in its message.
std::string readBlocks(AssetFile& file) {
    std::string out;
    std::vector<char> block(file.getBlockSize());
    for (uint32_t i = 0; i < file.blockCount(); ++i) {
        const int n = file.readBlock(i, block.data());
        if (n < 0) return "<read " + std::to_string(n) + ">";
        out.append(block.data(), size_t(n));
    }
    return out;
}

// A name a sending pool of another process could have made.
const char kPeerName[] = ":3232235777-123456789-42-77-00000000000000A1";

// The disk data of an ephemeral name: its text from the third character on, then ".tmp".
std::string diskPath(const AssetFilePool& pool, const char* name) {
    // Adding 2 drops the colon and the first digit, so kPeerName maps to
    // 232235777-123456789-42-77-00000000000000A1.tmp. The name must have at least two characters,
    // or the pointer would pass its end.
    return std::string(pool.ephemeralFolder().c_str()) + "/" + (name + 2) + ".tmp";
}

// Owns the pool through a pointer so that a test can destroy it with reset() while files, names
// and folders are still there to inspect. The value 5 passed when enabling support is the
// discriminator that GeneratedNamesCountUp looks for in the pool's id.
struct Pool {
    explicit Pool(bool enable = true) {
        if (enable) pool->enableEphemeralAndSpillBufferSupport(5);
    }
    std::unique_ptr<AssetFilePool> pool = std::make_unique<AssetFilePool>();
};

}  // namespace

TEST(AssetFilePool, OnePathOneObject) {
    Pool p;
    int tag = 0;
    AssetFile::Ref a = p.pool->newAssetFile("/data/assets", "a/b.bin", &tag);
    // The leading slash makes no difference to the lookup, so this finds the file opened above.
    // The null tag given here does not replace the one set by the first call.
    AssetFile::Ref b = p.pool->newAssetFile("/data/assets", "/a/b.bin", nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->debugGetCurrentRefCount(), 2);
    EXPECT_EQ(a->pool(), p.pool.get());
    EXPECT_EQ(AssetFilePool::getPoolTag(b), &tag);
    EXPECT_FALSE(p.pool->newAssetFile("", "a/b.bin", nullptr));
    EXPECT_FALSE(p.pool->newAssetFile("/data", "", nullptr));

    std::vector<AssetFile::Ref> owned;
    p.pool->listOwnedObjects(&tag, owned);
    ASSERT_EQ(owned.size(), 1u);
    // The address of the vector merely serves as a pointer that no file was tagged with. The call
    // also empties the vector, dropping the reference it held; otherwise the file would survive
    // the two resets below.
    p.pool->listOwnedObjects(reinterpret_cast<void*>(&owned), owned);
    EXPECT_TRUE(owned.empty()) << "no file has that tag";
    a.reset();
    b.reset();
    p.pool->listOwnedObjects(nullptr, owned);
    EXPECT_TRUE(owned.empty()) << "the last release removes the file from the pool";
}

// The pieces of one path, each announcing the file, fill one file: only the first opens it,
// a later one keeps what arrived, and the complete file is in place with the announced time.
TEST(AssetFilePool, ReceiveAssetFileOpensOncePerPath) {
    const std::string folder = kxos::freshScratchFolder("pool-receive");
    AssetFilePool pool;
    pool.enableThreadSafety();
    const std::string data = bytesOf(2500);
    // What each piece of one path announces.
    auto receive = [&](Err& err, const char* name, const std::string& base) {
        // Builds the announcement afresh for each call, as if every piece came with its own copy.
        // The return value and info.file must agree: true comes with a file, false with a null
        // reference.
        Morvek::IncomingFileAttachmentInfo info;
        info.name = name;
        info.fileSize = 2500;
        info.modTime = 1650000000;
        info.blockSize = 1024;
        const bool ready = pool.receiveAssetFile(err, base.c_str(), info, nullptr);
        EXPECT_EQ(ready, bool(info.file)) << name;
        return info.file;
    };
    Err err;
    AssetFile::Ref first = receive(err, "in/piece.bin", folder);
    ASSERT_TRUE(first) << err.getFullErrMsg().c_str();
    EXPECT_TRUE(first->state() & AssetFile::State_Writing);
    // 2500 bytes in blocks of 1024 give two full blocks and a last one of 452 bytes.
    ASSERT_EQ(first->blockCount(), 3u);
    ASSERT_EQ(first->writeBlock(0, data.data()), 1);
    AssetFile::Ref second = receive(err, "in/piece.bin", folder);
    ASSERT_EQ(second.get(), first.get());
    // Block 0 was written before the second announcement. Opening the file again would have reset
    // the count of present blocks to 0.
    EXPECT_EQ(first->getNumPresentBlocksFromStart(false), 1u) << "not opened again";
    ASSERT_EQ(first->writeBlock(1, data.data() + 1024), 1);
    ASSERT_EQ(first->writeBlock(2, data.data() + 2048), 2);
    AssetFile::Ref late = receive(err, "in/piece.bin", folder);
    ASSERT_EQ(late.get(), first.get());
    EXPECT_TRUE(late->state() & AssetFile::State_Complete);
    Morvek::FileStatInfo onDiskNow;
    ASSERT_TRUE(onDiskNow.getFromFile((folder + "/in/piece.bin").c_str()));
    EXPECT_EQ(onDiskNow.size, 2500u);
    EXPECT_EQ(onDiskNow.modTime, 1650000000);
    EXPECT_EQ(readBlocks(*late.get()), data);
    EXPECT_TRUE(err.isOk());

    // A peer's path never leads out of the folder; nothing is made beside it.
    const std::string parent = folder.substr(0, folder.rfind('/'));
    // Both listings are taken after the good file is in place, so any later difference comes from
    // the refused names below.
    const std::set<std::string> before = kxos::folderEntries(parent), inside = kxos::folderEntries(folder);
    for (const char* hostile : {"../escape.bin", "in/../../escape.bin", "in\\..\\..\\escape.bin", "..",
                                ":1-2-3-4-0000000000000001", ""}) {
        // Each name gets its own Err, because one already set would stop the next call before its
        // name was looked at. It also leaves err clear for the accepted name after the loop.
        Err refused;
        EXPECT_FALSE(receive(refused, hostile, folder)) << hostile;
        EXPECT_EQ(refused.getCode(), Morvek::ErrCode::kInvalidArgument) << hostile;
    }
    EXPECT_EQ(kxos::folderEntries(parent), before);
    EXPECT_EQ(kxos::folderEntries(folder), inside);
    EXPECT_TRUE(receive(err, "dots..in/a..b.bin", folder)) << "dots inside a name are no way out";
    EXPECT_FALSE(receive(err, "piece.bin", ""));
    EXPECT_EQ(err.getCode(), Morvek::ErrCode::kInvalidArgument);
    // err still carries the invalid-argument code from the empty folder above, so even this
    // well-formed name is refused.
    EXPECT_FALSE(receive(err, "other.bin", folder)) << "an error already set stops it";
}

TEST(AssetFilePool, EphemeralNameOpensOneFile) {
    Pool p;
    Err err;
    uint32_t blockSize = 1024;
    // Starts as true so that the false expected below must have been written by the call.
    mvbool existed = true;
    AssetFile::Ref first =
        p.pool->openEphemeralAssetFile(err, blockSize, 3000, kPeerName, 0, &existed, nullptr);
    ASSERT_TRUE(first) << err.getFullErrMsg().c_str();
    EXPECT_FALSE(existed);
    uint32_t otherBlockSize = 64;
    AssetFile::Ref second =
        p.pool->openEphemeralAssetFile(err, otherBlockSize, 3000, kPeerName, 0, &existed, nullptr);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_TRUE(existed);
    EXPECT_EQ(otherBlockSize, 1024u) << "the file's own block size is written back";
    // Compares the whole flag set, so an incomplete received file must carry neither the readable
    // nor the complete flag yet.
    EXPECT_EQ(first->state(), AssetFile::State_Ephemeral | AssetFile::State_Writing);

    // Blocks arrive in any order; the last completes the file where it is, in memory.
    const std::string data = bytesOf(3000);
    // Block 2 is the short last one, 3000 - 2048 = 952 bytes. Writing it first shows that
    // completion depends on the number of blocks present, not on the last index arriving.
    EXPECT_EQ(first->writeBlock(2, data.data() + 2048), 1);
    std::vector<char> block(1024);
    EXPECT_EQ(first->readBlock(1, block.data()), -1);
    EXPECT_EQ(first->writeBlock(0, data.data()), 1);
    EXPECT_EQ(first->writeBlock(1, data.data() + 1024), 2);
    EXPECT_TRUE(first->state() & AssetFile::State_Complete);
    EXPECT_TRUE(first->isInMemory());
    EXPECT_EQ(readBlocks(*first.get()), data);
}

// The memory limit decides once, by the announced size, where a received file lives.
TEST(AssetFilePool, MemoryLimitOfReceivedFiles) {
    struct Case {
        int limitKiB;
        uint64_t size;
        bool inMemory;
    };
    // A size strictly below limit × 1024 stays in memory, so with limit 1 a file of 1023 bytes
    // does and one of 1024 does not. Limit 0 means no limit, and -1 sends even 10 bytes to disk.
    // In 32 bits, 4194305 × 1024 would wrap to 1024, and the 2048-byte file would wrongly land on
    // disk.
    const Case cases[] = {{1, 1023, true},
                          {1, 1024, false},
                          {0, 1u << 20, true},
                          {-1, 10, false},
                          {4, 4095, true},
                          {4, 4096, false},
                          // limit × 1024 is past 32 bits: 2^32 and 2^32 + 1024 must not wrap.
                          {4194304, 8192, true},
                          {4194305, 2048, true}};
    for (const Case& c : cases) {
        Pool p;
        Err err;
        uint32_t blockSize = 512;
        AssetFile::Ref f =
            p.pool->openEphemeralAssetFile(err, blockSize, c.size, kPeerName, c.limitKiB, nullptr, nullptr);
        ASSERT_TRUE(f) << c.limitKiB << " " << err.getFullErrMsg().c_str();
        EXPECT_EQ(f->isInMemory(), c.inMemory) << "limit " << c.limitKiB << " KiB, " << c.size << " bytes";
        const std::string path = diskPath(*p.pool, kPeerName);
        EXPECT_EQ(onDisk(path), !c.inMemory) << path;
        if (!c.inMemory) {
            EXPECT_STREQ(f->getCurrentAbsolutePath(), path.c_str());
            EXPECT_EQ(modeOf(path), 0600u);
            const std::string data = bytesOf(size_t(c.size));
            // The offset uses blockSize as the open call left it, since the pool may change the
            // proposed value. The 10-byte case has a single block.
            for (uint32_t i = 0; i < f->blockCount(); ++i) f->writeBlock(i, data.data() + i * blockSize);
            EXPECT_EQ(readBlocks(*f.get()), data);
        }
        f.reset();
        EXPECT_FALSE(onDisk(path)) << "closing deletes the temporary file";
    }
}

// Files of scene data stay private: in a folder of the pool's own, mode 0700, inside the
// user's private temporary folder, which goes with the pool.
TEST(AssetFilePool, EphemeralFolderIsPrivateAndGoesWithThePool) {
    std::string privateTemp;
    ASSERT_EQ(kxos::privateTempFolder(privateTemp), 0);
    const std::set<std::string> before = kxos::folderEntries(privateTemp);
    std::string folder;
    {
        // The pool comes first in this scope, so the spill buffer and the file are destroyed
        // before it. Their temporary files are then gone when the pool removes its folder.
        Pool p;
        Err err;
        uint32_t blockSize = 256;
        AssetFile::Ref f =
            p.pool->openEphemeralAssetFile(err, blockSize, 600, kPeerName, -1, nullptr, nullptr);
        ASSERT_TRUE(f) << err.getFullErrMsg().c_str();
        folder = p.pool->ephemeralFolder().c_str();
        // rfind with position 0 can match only at the start, which makes it a prefix test. The
        // added slash keeps a sibling folder whose name merely begins the same way from passing.
        EXPECT_EQ(folder.rfind(privateTemp + "/", 0), 0u) << folder;
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(f->getCurrentAbsolutePath()), 0600u);

        SpillBuffer spill;
        // With limit -1 the single byte appended next is enough to create the file on disk.
        ASSERT_TRUE(p.pool->initializeSpillBuffer(err, spill, -1));
        ASSERT_TRUE(spill.append("x", 1));
        ASSERT_NE(spill.spillPath(), nullptr);
        EXPECT_EQ(std::string(spill.spillPath()).rfind(folder + "/", 0), 0u);
        EXPECT_EQ(modeOf(spill.spillPath()), 0600u);
    }
    EXPECT_FALSE(onDisk(folder));
    EXPECT_EQ(kxos::folderEntries(privateTemp), before) << "nothing remains after the pool";
}

// A peer's name is accepted only in the generated form: anything else would let the peer
// write, and at close delete, files outside the pool's folder.
TEST(AssetFilePool, HostileEphemeralNamesTouchNothing) {
    const std::string parent = kxos::freshScratchFolder("pool_hostile");
    const std::string folder = parent + "/ephemeral";
    ::mkdir(folder.c_str(), 0700);
    // Files a hostile name would reach.
    for (const char* planted : {"/victim.tmp", "/ephemeral/x.tmp", "/1-2-3-4-0000000000000001.tmp"})
        std::ofstream(parent + planted) << "keep";
    const std::set<std::string> parentBefore = kxos::folderEntries(parent),
                                folderBefore = kxos::folderEntries(folder);

    Pool p(false);
    Err setup;
    ASSERT_TRUE(p.pool->setEphemeralStorageDirectory(setup, folder.c_str()));
    p.pool->enableEphemeralAndSpillBufferSupport(1);
    const std::string tooLong = ":1-2-3-4-" + std::string(300, 'A');
    // Most entries break one rule of the form: four decimal numbers that fit 32 bits, without sign
    // or leading zero, then exactly 16 uppercase hex digits. For instance 4294967296 is 2^32, one
    // past the largest number allowed, and two entries have 17 and 15 hex digits. Others carry
    // path separators or lack the leading colon.
    const char* names[] = {"victim",
                           "",
                           ":",
                           "::..",
                           ":x/../../victim",
                           ":1-2-3-4-../../victim",
                           ":1-2-3-4-0000000000000/../victim",
                           ":1-2-3/4-0000000000000001",
                           ":1-2-3-4-000000000000000a",
                           ":1-2-3-4-000000000000000G",
                           ":1-2-3-4-00000000000000001",
                           ":1-2-3-4-000000000000001",
                           ":1-2-3-4-",
                           ":01-2-3-4-0000000000000001",
                           ":+1-2-3-4-0000000000000001",
                           ":4294967296-2-3-4-0000000000000001",
                           ":1-2-3-4-5-0000000000000001",
                           ":1-2-3-0000000000000001",
                           "/:1-2-3-4-0000000000000001",
                           tooLong.c_str()};
    for (const char* name : names) {
        Err err;
        uint32_t blockSize = 16;
        // Limit -1 asks for a file on disk, so a name accepted by mistake would create something
        // there instead of staying unnoticed in memory.
        AssetFile::Ref f = p.pool->openEphemeralAssetFile(err, blockSize, 40, name, -1, nullptr, nullptr);
        EXPECT_FALSE(f) << name;
        EXPECT_EQ(err.getCode(), Morvek::ErrCode::kInvalidArgument) << name;
    }
    // The pool goes before the folders are listed, so deletions made while it closes down would
    // show up too.
    p.pool.reset();
    EXPECT_EQ(kxos::folderEntries(parent), parentBefore);
    EXPECT_EQ(kxos::folderEntries(folder), folderBefore) << "a folder the pool did not make stays";

    EXPECT_TRUE(AssetFilePool::isGeneratedEphemeralName(kPeerName));
    // The largest and smallest numbers the form allows, 4294967295 being 2^32 - 1. This guards
    // against a check that refuses too much.
    EXPECT_TRUE(AssetFilePool::isGeneratedEphemeralName(":0-4294967295-0-0-FFFFFFFFFFFFFFFF"));
}

TEST(AssetFilePool, StorageDirectorySetOnce) {
    // Neither of the last two folders exists yet, so the pool has to create the whole chain.
    const std::string folder = kxos::freshScratchFolder("pool_directory") + "/made/below";
    Pool p;
    Err err;
    EXPECT_FALSE(p.pool->setEphemeralStorageDirectory(err, ""));
    EXPECT_EQ(err.getCode(), Morvek::ErrCode::kInvalidArgument);
    // Clears the error of the refused empty path. That refusal does not use up the one permitted
    // setting, so the next call still succeeds.
    err = Err();
    ASSERT_TRUE(p.pool->setEphemeralStorageDirectory(err, folder.c_str()));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_FALSE(p.pool->setEphemeralStorageDirectory(err, folder.c_str()));
    EXPECT_EQ(err.getCode(), Morvek::ErrCode::kAlreadyDone);
    p.pool.reset();
    EXPECT_FALSE(onDisk(folder)) << "the folder the pool made goes with it";
}

TEST(AssetFilePool, GeneratedNamesCountUp) {
    Pool p;
    Err err;
    SpillBuffer a, b;
    ASSERT_TRUE(p.pool->initializeSpillBuffer(err, a, 0));
    Buffer data;
    data.append("abc", 3);
    uint32_t blockSize = 8;
    AssetFile::Ref f = p.pool->newEphemeralAssetFile(err, blockSize, data, 0, nullptr);
    ASSERT_TRUE(f) << err.getFullErrMsg().c_str();
    ASSERT_TRUE(p.pool->initializeSpillBuffer(err, b, 0));
    // Spill buffers and files draw from one counter in the pool, so the order of creation gives a
    // the number 1, f the number 2 and b the number 3.
    const std::string names[] = {a.name(), f->getSpecificPath(), b.name()};
    const auto& w = p.pool->uniqueId().words;
    const std::string prefix = ":" + std::to_string(w[0]) + "-" + std::to_string(w[1]) + "-" +
                               std::to_string(w[2]) + "-" + std::to_string(w[3]) + "-";
    for (int i = 0; i < 3; ++i) {
        // Fifteen zeros and one digit make the 16-digit counter. A single digit is enough for the
        // values 1 to 3.
        EXPECT_EQ(names[i], prefix + "000000000000000" + char('1' + i));
        EXPECT_TRUE(AssetFilePool::isGeneratedEphemeralName(names[i].c_str())) << names[i];
    }
    EXPECT_EQ(w[1] & 0xFFFFu, 5u) << "the discriminator, bit 15 clear";
    // Only the low 22 bits of the process id go into the name, so the expected value has to be
    // masked the same way.
    EXPECT_EQ(w[3], uint32_t(::getpid()) & 0x3FFFFFu);
    EXPECT_LT(w[2], 0x4000u);
}

TEST(AssetFilePool, SpillBufferSpillsAtItsLimit) {
    Pool p;
    Err err;
    SpillBuffer spill;
    ASSERT_TRUE(p.pool->initializeSpillBuffer(err, spill, 4));
    const std::string data = bytesOf(4096);
    // The limit of 4 KiB is 4096 bytes. 4000 + 95 = 4095 stays below it, and the single byte
    // appended later reaches it and triggers the spill, the same boundary as for received files.
    ASSERT_TRUE(spill.append(data.data(), 4000));
    Buffer more;
    more.append(data.data() + 4000, 95);
    ASSERT_TRUE(spill.appendBuf(more));
    EXPECT_TRUE(more.isEmpty());
    EXPECT_EQ(spill.getLength(), 4095u);
    EXPECT_EQ(spill.spillPath(), nullptr) << "4095 bytes stay in memory";
    ASSERT_TRUE(spill.append(data.data() + 4095, 1));
    ASSERT_NE(spill.spillPath(), nullptr);
    // Copied into a string because freeBuffer ends the use of the spill file, while its path is
    // still needed to check that it is gone.
    const std::string path = spill.spillPath();
    EXPECT_EQ(path, diskPath(*p.pool, spill.name()));
    EXPECT_EQ(spill.getLength(), 4096u);
    spill.freeBuffer();
    EXPECT_FALSE(onDisk(path));
    EXPECT_EQ(spill.getLength(), 0u);
}

TEST(AssetFilePool, CompleteEphemeralFilesFromData) {
    const std::string data = bytesOf(5000);
    struct Case {
        bool fromSpill;
        int limitKiB;
        bool inMemory;
    };
    const Case cases[] = {
        {false, 0, true}, {false, 1, false}, {false, -1, false}, {true, 0, true}, {true, 1, false}};
    for (const Case& c : cases) {
        Pool p;
        Err err;
        uint32_t blockSize = 1000;
        AssetFile::Ref f;
        if (c.fromSpill) {
            SpillBuffer spill;
            ASSERT_TRUE(p.pool->initializeSpillBuffer(err, spill, c.limitKiB));
            ASSERT_TRUE(spill.append(data.data(), 3000));
            ASSERT_TRUE(spill.append(data.data() + 3000, 2000));
            // This overload takes no limit, because the one given to the spill buffer has already
            // decided where the data lives. The spill buffer is destroyed at the end of this
            // block, yet the file must stay readable afterwards.
            f = p.pool->newEphemeralAssetFile(err, blockSize, spill, nullptr);
            EXPECT_EQ(spill.getLength(), 0u) << "the spill buffer is freed";
        } else {
            Buffer buffer;
            buffer.append(data.data(), data.size());
            f = p.pool->newEphemeralAssetFile(err, blockSize, buffer, c.limitKiB, nullptr);
            EXPECT_TRUE(buffer.isEmpty());
        }
        ASSERT_TRUE(f) << err.getFullErrMsg().c_str();
        EXPECT_EQ(f->state(), AssetFile::State_Readable | AssetFile::State_ReadOnly |
                                  AssetFile::State_Complete | AssetFile::State_Ephemeral);
        EXPECT_EQ(f->isInMemory(), c.inMemory) << c.fromSpill << " " << c.limitKiB;
        // Asks for delivered blocks, although delivery tracking was never started. In that case
        // all five blocks of 1000 bytes count.
        EXPECT_EQ(f->getNumPresentBlocksFromStart(true), 5u);
        EXPECT_EQ(readBlocks(*f.get()), data);
        const std::string path = diskPath(*p.pool, f->getSpecificPath());
        EXPECT_EQ(onDisk(path), !c.inMemory);
        f.reset();
        EXPECT_FALSE(onDisk(path));
    }
}

TEST(AssetFilePool, EphemeralFilesNeedSupportEnabled) {
    Pool p(false);
    Err err;
    SpillBuffer spill;
    EXPECT_FALSE(p.pool->initializeSpillBuffer(err, spill, 4));
    EXPECT_EQ(err.getCode(), Morvek::ErrCode::kNotReady);
    EXPECT_EQ(spill.name(), nullptr) << "the spill buffer is left empty";
    // A new Err for each refusal, so that every code comes from the call under test and not from
    // the one before.
    Err second;
    Buffer data;
    data.append("abc", 3);
    uint32_t blockSize = 8;
    EXPECT_FALSE(p.pool->newEphemeralAssetFile(second, blockSize, data, 0, nullptr));
    EXPECT_EQ(second.getCode(), Morvek::ErrCode::kNotReady);
    Err third;
    blockSize = 0;
    p.pool->enableEphemeralAndSpillBufferSupport(1);
    EXPECT_FALSE(p.pool->openEphemeralAssetFile(third, blockSize, 10, kPeerName, 0, nullptr, nullptr));
    EXPECT_EQ(third.getCode(), Morvek::ErrCode::kInvalidArgument) << "block size 0";
}

// A file that outlives its pool is detached: its last release must not reach the freed pool.
TEST(AssetFilePool, FilesOutlivingThePoolAreDetached) {
    for (bool threadSafe : {false, true}) {
        Pool p;
        if (threadSafe) p.pool->enableThreadSafety();
        Err err;
        uint32_t blockSize = 64;
        AssetFile::Ref ephemeral =
            p.pool->openEphemeralAssetFile(err, blockSize, 100, kPeerName, 0, nullptr, nullptr);
        AssetFile::Ref regular = p.pool->newAssetFile("/data", "a.bin", nullptr);
        ASSERT_TRUE(ephemeral && regular);
        p.pool.reset();
        EXPECT_EQ(ephemeral->pool(), nullptr);
        EXPECT_EQ(regular->pool(), nullptr);
        // Taking and dropping another reference after the pool is gone exercises both directions
        // of the count on a detached file. The resets that follow are the last releases, with
        // locking off in the first round and on in the second.
        AssetFile::Ref copy = ephemeral;
        copy.reset();
        ephemeral.reset();
        regular.reset();
    }
}

TEST(AssetFilePool, ThreadsShareOneEphemeralFile) {
    Pool p;
    p.pool->enableThreadSafety();
    constexpr int kThreads = 4, kRounds = 300;
    std::vector<std::thread> threads;
    std::atomic<int> created{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // Each round drops its reference at the end of the body, so one thread may be closing
            // the file while another opens the same name. That overlap between last release and
            // lookup is what the loop provokes.
            for (int i = 0; i < kRounds; ++i) {
                Err err;
                uint32_t blockSize = 64;
                mvbool existed = false;
                AssetFile::Ref f =
                    p.pool->openEphemeralAssetFile(err, blockSize, 64, kPeerName, 0, &existed, nullptr);
                if (f && !existed) ++created;
            }
        });
    for (std::thread& t : threads) t.join();
    std::vector<AssetFile::Ref> owned;
    p.pool->listOwnedObjects(nullptr, owned);
    EXPECT_TRUE(owned.empty());
    // The exact number depends on timing. If references keep overlapping, the file is created
    // once; if each round closes it, up to 4 × 300 = 1200 times.
    EXPECT_GE(created.load(), 1);
}
