// A message class for the tests: its payload is one string of bytes.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/include/morvek_networking/message.h"

namespace Morvek {

// The switches let a test break one step at a time: the check before sending, serializing or
// deserializing.
class TestMessage : public Message {
public:
    explicit TestMessage(int32_t messageCode = 64, int priorityToSend = 0) {
        code = messageCode;
        priority = priorityToSend;
    }
    // The counter belongs to the test and has to outlive the message.
    ~TestMessage() override {
        if (released) ++*released;
    }
    // The message has to come from new, and must not be used after this call.
    void release() override { delete this; }
    void serializePayload(Err& err, Buffer& out) override {
        if (failSerialize) {
            MV_SET_ERROR(err, ErrCode::kApplicationError, "cannot serialize");
            return;
        }
        out.append(text.data(), text.size());
    }
    Err deserializePayload(DeserializeInfo& info, Buffer& payload) override {
        if (failDeserialize) {
            // Set only on the failing path; a successful call leaves info as it came.
            info.failureIsFatal = fatalFailure;
            return Err::Make(ErrCode::kApplicationError, __FILE__, __LINE__, "cannot deserialize");
        }
        // With n = 0 the buffer is not asked for a pointer, and text is emptied.
        const size_t n = payload.getLength();
        const char* bytes = n ? static_cast<const char*>(payload.pullup(SIZE_MAX)) : "";
        text.assign(bytes, n);
        return Err();
    }

    mvbool validateBeforeSend(Err&, PumpSession*, SendMessageOptions&) override { return !refuseSend; }

    std::string text;
    bool failSerialize = false;
    bool failDeserialize = false;
    uint32_t fatalFailure = 1;
    bool refuseSend = false;
    int* released = nullptr;
};

// A file of size bytes of 'd' in a fresh scratch folder, open for reading in blocks.
inline AssetFile::Ref readableFile(const std::string& name, size_t size, uint32_t blockSize) {
    const std::string folder = kxos::freshScratchFolder(name);
    // The temporary stream closes at the end of this statement, so its buffered bytes are written
    // out before the file is opened for reading.
    std::ofstream(folder + "/data.bin", std::ios::binary) << std::string(size, 'd');
    AssetFile::Ref file = AssetFile::New();
    EXPECT_TRUE(file->setPath(folder.c_str(), "data.bin"));
    Err err;
    EXPECT_TRUE(file->openExisting(err, blockSize, AssetFile::OpenMode_ReadOnly));
    return file;
}

}  // namespace Morvek
