#include "sdkutils/base/file_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/watchdog_for_tests.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_text_test.h"
#include "sdkutils/base/system_reason.h"

using TsUtils::CharString;
using TsUtils::ErrorCode;
using TsUtils::PFileStream;

namespace {

using kxtest::str;

constexpr uint32_t kGenericRead = PFileStream::kGenericRead;
constexpr uint32_t kReadWrite = PFileStream::kGenericRead | PFileStream::kGenericWrite;
constexpr uint32_t kShare = PFileStream::kFileShareRead;

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = kxos::uniqueScratchFolder("file_stream_");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const char* name) const { return dir + "/" + name; }
    static void writeFile(const std::string& p, const std::string& content) {
        std::ofstream(p, std::ios::binary) << content;
    }
    static std::string readFile(const std::string& p) { return kxos::fileContent(p); }
    static bool exists(const std::string& p) { return std::filesystem::exists(p); }

    std::string dir;
};

}  // namespace

TEST_F(FileStreamTest, OpenFlagsMatrix) {
    struct Case {
        int32_t flags;
        bool exists;
        int32_t code;  // 0: opens
        int64_t size;  // of the file afterwards, -1: still missing
    };
    const Case cases[] = {
        {0, false, 2, -1},     {1, false, 2, -1},     {0, true, 0, 10},    {2, false, 0, 0},
        {2, true, 0, 10},      {3, false, 0, 0},      {3, true, 0, 0},     {0x10, false, 0, 0},
        {0x10, true, 183, 10}, {0x13, true, 183, 10}, {0x11, false, 0, 0}, {2 | 4 | 8, true, 0, 10},
    };
    for (const Case& c : cases) {
        const std::string p = path("matrix.bin");
        std::filesystem::remove(p);
        if (c.exists) writeFile(p, "0123456789");
        PFileStream s;
        ErrorCode e = s.OpenFile(p.c_str(), kReadWrite, kShare, c.flags);
        const std::string label = "flags " + std::to_string(c.flags) + (c.exists ? " existing" : " missing");
        EXPECT_EQ(e.getCode(), c.code) << label;
        EXPECT_EQ(s.IsOpen(), c.code ? 0 : 1) << label;
        EXPECT_EQ(PFileStream().GetSizeOfFile(p.c_str()), c.size) << label;
        if (c.code == 0) {
            EXPECT_EQ(s.GetSize(), c.size) << label;
        }
    }
}

TEST_F(FileStreamTest, MissingFileGivesTheSystemCodeAndText) {
    PFileStream s;
    ErrorCode e = s.OpenFile(path("missing.bin").c_str(), kGenericRead, kShare, 0);
    EXPECT_EQ(str(e), "[PFileStream::Open] 2 | [system] 2: No such file or directory");
    // The failed Open left no handle to close.
    EXPECT_EQ(str(s.Close()), "[PFileStream::Close] 6 | [system] 9: Bad file descriptor");
    EXPECT_EQ(s.IsOpen(), 0);
}

// Every failure the system gives a reason for carries its own words (strerror), under the
// Windows code callers branch on; none reads in Windows wording.
TEST_F(FileStreamTest, FailedOpensReadsAndClosesGiveTheSystemsReason) {
    const std::string file = path("plain.bin");
    writeFile(file, "0123456789");
    struct Case {
        const char* what;
        std::function<ErrorCode()> run;
        int32_t code;
        int err;
    };
    PFileStream writeOnly;
    ASSERT_TRUE(writeOnly.OpenFile(file.c_str(), PFileStream::kGenericWrite, kShare, 0).isOk());
    PFileStream memory;  // a regular file of the kernel's that cannot be read at its start
    ASSERT_TRUE(memory.OpenFile("/proc/self/mem", kGenericRead, kShare, 0).isOk());
    const auto open = [](const std::string& p, uint32_t access) {
        return [p, access] { return PFileStream().OpenFile(p.c_str(), access, kShare, 0); };
    };
    const auto readOne = [](PFileStream& s) {
        return [&s] {
            char c;
            int32_t n = 0;
            return s.Read(&c, 1, n);
        };
    };
    const Case cases[] = {
        {"missing file", open(path("missing.bin"), kGenericRead), 2, ENOENT},
        {"missing folder", open(path("no/such.bin"), kGenericRead), 3, ENOENT},
        {"folder for reading", open(dir, kGenericRead), 5, EISDIR},
        {"folder for writing", open(dir, kReadWrite), 5, EISDIR},
        {"under a file", open(file + "/inside.bin", kGenericRead), 3, ENOTDIR},
        {"read of a write-only file", readOne(writeOnly), 6, EBADF},
        {"read the device refuses", readOne(memory), 31, EIO},
        {"close of a stream never opened", [] { return PFileStream().Close(); }, 6, EBADF},
        {"seek before the start", [&] { return writeOnly.Seek(-1); }, 87, EINVAL},
    };
    for (const Case& c : cases) {
        const ErrorCode e = c.run();
        EXPECT_EQ(e.getCode(), c.code) << c.what << ": " << str(e);
        EXPECT_STREQ(systemReasonOf(e).c_str(), std::strerror(c.err)) << c.what << ": " << str(e);
        EXPECT_EQ(TsUtils::systemReasonNumber(e), c.err) << c.what;
        EXPECT_NE(str(e).find(std::string(": ") + std::strerror(c.err)), std::string::npos) << str(e);
        for (const char* windows : {"The system cannot", "Access is denied", "The handle is invalid", "("})
            EXPECT_EQ(str(e).find(windows), std::string::npos) << c.what << ": " << str(e);
    }
}

TEST_F(FileStreamTest, CreateFlagsOnAnExistingFile) {
    const std::string original(100, 'o');
    struct Case {
        int32_t flags;
        int32_t code;
        int64_t tell;  // after Create
        std::string content;
    };
    const Case cases[] = {
        {0, 0, 0, "new"},          {1, 0, 100, original + "new"}, {3, 0, 0, "new"},
        {0x10, 183, -1, original}, {0x11, 183, -1, original},
    };
    for (const Case& c : cases) {
        const std::string p = path("create.bin");
        writeFile(p, original);
        PFileStream s;
        ErrorCode e = s.Create(p.c_str(), c.flags);
        EXPECT_EQ(e.getCode(), c.code) << c.flags;
        if (c.code == 0) {
            EXPECT_EQ(s.Tell(), c.tell) << c.flags;
            ASSERT_TRUE(s.WriteString("new").isOk());
            ASSERT_TRUE(s.Close().isOk());
        } else {
            EXPECT_EQ(s.IsOpen(), 0);
        }
        EXPECT_EQ(readFile(p), c.content) << c.flags;
    }
}

TEST_F(FileStreamTest, CreateMakesMissingFilesAndKeepsTheStoredName) {
    for (int32_t flags : {0, 1, 0x10}) {
        const std::string p = path(("made" + std::to_string(flags)).c_str());
        PFileStream s;
        ASSERT_TRUE(s.SetFileName(p.c_str(), kGenericRead, kShare, 0).isOk());
        ASSERT_TRUE(s.Create(nullptr, flags).isOk()) << flags;
        // Create always opens for reading and writing, whatever the stored access says.
        ASSERT_TRUE(s.WriteString("abc").isOk());
        ASSERT_TRUE(s.Seek(0).isOk());
        char out[3];
        ASSERT_TRUE(s.ReadBuffer(out, 3).isOk());
        EXPECT_EQ(std::string(out, 3), "abc");
    }
    PFileStream s;
    EXPECT_EQ(str(s.Create(nullptr, 0)), "[PFileStream::Create] -1: Empty file name");
    EXPECT_EQ(str(s.OpenFile("", kGenericRead, kShare, 0)), "[PFileStream::Open] -1: Empty file name");
}

TEST_F(FileStreamTest, SizeOfFileWithoutOpening) {
    const std::string p = path("sized.bin");
    writeFile(p, std::string(100, 'x'));
    PFileStream s;
    EXPECT_EQ(s.GetSizeOfFile(p.c_str()), 100);
    EXPECT_EQ(s.GetSizeOfFile(path("missing.bin").c_str()), -1);
    EXPECT_EQ(s.IsOpen(), 0);
}

TEST_F(FileStreamTest, SeeksTellAndEndOfFile) {
    const std::string p = path("seek.bin");
    writeFile(p, "0123456789");
    PFileStream s;
    ASSERT_TRUE(s.OpenFile(p.c_str(), kGenericRead, kShare, 0).isOk());
    EXPECT_FALSE(s.IsEOF());
    ASSERT_TRUE(s.SeekEnd(0).isOk());
    EXPECT_EQ(s.Tell(), 10);
    EXPECT_TRUE(s.IsEOF());
    ASSERT_TRUE(s.SeekEnd(-4).isOk());
    ASSERT_TRUE(s.SeekOff(-2).isOk());
    char c = 0;
    ASSERT_TRUE(s.ReadBuffer(&c, 1).isOk());
    EXPECT_EQ(c, '4');
    ErrorCode e = s.Seek(-1);
    EXPECT_EQ(e.getCode(), 87);
    EXPECT_EQ(std::string(e.first()->location), "PFileStream::Seek");
    ASSERT_TRUE(s.Seek(10).isOk());
    int32_t n = -1;
    ASSERT_TRUE(s.Read(&c, 1, n).isOk());  // reading at the end succeeds with nothing
    EXPECT_EQ(n, 0);
    // Opened for reading only: writes are refused by the system.
    EXPECT_TRUE(s.WriteString("x").isError());
}

TEST_F(FileStreamTest, RoundTripOfTheSharedHelpersAndTruncate) {
    const std::string p = path("round.bin");
    std::string big(70000, 'b');
    PFileStream s;
    ASSERT_TRUE(s.OpenFile(p.c_str(), kReadWrite, kShare, 3).isOk());
    int32_t count = 0;
    ASSERT_TRUE(s.WriteInt(-7).isOk());
    ASSERT_TRUE(s.WritePascalStr("pascal", 6, count).isOk());
    ASSERT_TRUE(s.WriteCharString(CharString(big)).isOk());
    ASSERT_TRUE(s.WriteString("tail").isOk());
    ASSERT_TRUE(s.Flush().isOk());
    EXPECT_EQ(s.GetSize(), 4 + 8 + 4 + 70000 + 4);

    ASSERT_TRUE(s.Seek(0).isOk());
    int32_t value = 0;
    ASSERT_TRUE(s.ReadInt(value).isOk());
    EXPECT_EQ(value, -7);
    char buf[8];
    uint16_t length = sizeof buf;
    ASSERT_TRUE(s.ReadPascalStr1(buf, length, count).isOk());
    EXPECT_STREQ(buf, "pascal");
    CharString text;
    ASSERT_TRUE(s.ReadCharString(text).isOk());
    EXPECT_EQ(text.view(), big);

    ASSERT_TRUE(s.Truncate().isOk());
    EXPECT_EQ(s.GetSize(), 4 + 8 + 4 + 70000);
    EXPECT_TRUE(s.IsEOF());
    ASSERT_TRUE(s.Close().isOk());
    EXPECT_EQ(s.IsOpen(), 0);
}

TEST_F(FileStreamTest, CorruptStringLengthIsRefusedByTheFileSize) {
    const std::string p = path("corrupt.bin");
    writeFile(p, std::string("\xff\xff\xff\x7f", 4) + "abc");
    PFileStream s;
    ASSERT_TRUE(s.OpenFile(p.c_str(), kGenericRead, kShare, 0).isOk());
    CharString text;
    EXPECT_EQ(str(s.ReadCharString(text)), "[PStream::ReadCharString] -1: expected 2147483647 bytes, got 3");
}

TEST_F(FileStreamTest, BackslashesSeparateFolders) {
    std::filesystem::create_directory(path("sub"));
    const std::string windowsForm = dir + "\\sub\\file.bin";
    PFileStream s;
    ASSERT_TRUE(s.Create(windowsForm.c_str(), 0).isOk());
    ASSERT_TRUE(s.WriteString("slash").isOk());
    ASSERT_TRUE(s.Close().isOk());
    EXPECT_EQ(readFile(path("sub/file.bin")), "slash");
    EXPECT_EQ(s.GetSizeOfFile(windowsForm.c_str()), 5);
}

TEST_F(FileStreamTest, FoldersAreNotOpenedAsFiles) {
    PFileStream s;
    EXPECT_EQ(s.OpenFile(dir.c_str(), kGenericRead, kShare, 0).getCode(), 5);
    EXPECT_EQ(s.IsOpen(), 0);
}

TEST_F(FileStreamTest, AFifoOrADeviceIsRefusedForReadingWithoutBlocking) {
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A regression blocks on the FIFO: the watchdog then ends the run instead of hanging it.
    const kxos::TestWatchdog watchdog(20, "a stream opened for reading blocked on a FIFO");
    for (const std::string& p : {fifo, std::string("/dev/zero")}) {
        PFileStream s;
        const ErrorCode error = s.OpenFile(p.c_str(), kGenericRead, kShare, 0);
        EXPECT_EQ(error.getCode(), 5) << p;
        EXPECT_NE(str(error).find("not a regular file"), std::string::npos) << str(error);
        EXPECT_EQ(s.IsOpen(), 0);
    }
}

TEST_F(FileStreamTest, OpeningAgainReplacesTheHandle) {
    const std::string a = path("a.bin");
    const std::string b = path("b.bin");
    writeFile(a, "aaa");
    writeFile(b, "bbbb");
    PFileStream s;
    ASSERT_TRUE(s.OpenFile(a.c_str(), kGenericRead, kShare, 0).isOk());
    ASSERT_TRUE(s.OpenFile(b.c_str(), kGenericRead, kShare, 0).isOk());
    EXPECT_EQ(s.IsOpen(), 1);
    EXPECT_EQ(s.GetSize(), 4);
    ASSERT_TRUE(s.Close().isOk());
    EXPECT_EQ(s.IsOpen(), 0);
}
