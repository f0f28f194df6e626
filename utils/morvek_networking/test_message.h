// A message class for the tests: its payload is one string of bytes.
#pragma once
#include <string>

#include "utils/morvek_networking/include/morvek_networking/message.h"

namespace Morvek {

class TestMessage : public Message {
public:
    explicit TestMessage(int32_t messageCode = 64) { code = messageCode; }
    void release() override { delete this; }
    void serializePayload(Err& err, Buffer& out) override {
        if (failSerialize) {
            MV_SET_ERROR(err, ErrCode::kApplicationError, "cannot serialize");
            return;
        }
        out.append(text.data(), text.size());
    }
    Err deserializePayload(DeserializeInfo&, Buffer& payload) override {
        const size_t n = payload.getLength();
        const char* bytes = n ? static_cast<const char*>(payload.pullup(SIZE_MAX)) : "";
        text.assign(bytes, n);
        return Err();
    }

    std::string text;
    bool failSerialize = false;
};

}  // namespace Morvek
