// Fuzzes the second live-link protocol's message bodies as a host sends them: the first byte
// picks the message code (10000 to 10007, the last one unknown), the rest is the payload. A
// message the factory makes must deserialize the payload or refuse it as fatal; what parses
// must serialize, and that form must parse again and serialize to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "utils/live_link_utils/livelink_messages.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string serialized(Morvek::Message& message) {
    Morvek::Buffer out;
    Morvek::Err err;
    message.serializePayload(err, out);
    check(err.isOk());
    const size_t n = out.getLength();
    return n ? std::string(static_cast<const char*>(out.pullup(n)), n) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int32_t code = 10000 + data[0] % 8;
    Morvek::LiveLink::MessagePtr message(Morvek::LiveLink::createLiveLinkMessage(code));
    if (code == 10007) {
        check(!message);
        return 0;
    }
    check(message && message->code == code);
    Morvek::Buffer payload;
    payload.append(data + 1, size - 1);
    Morvek::Message::DeserializeInfo info;
    info.failureIsFatal = 0;
    if (message->deserializePayload(info, payload).isError()) {
        check(info.failureIsFatal == 1);
        return 0;
    }
    const std::string once = serialized(*message);
    Morvek::LiveLink::MessagePtr again(Morvek::LiveLink::createLiveLinkMessage(code));
    Morvek::Buffer back;
    back.append(once.data(), once.size());
    check(again->deserializePayload(info, back).isOk());
    check(serialized(*again) == once);
    return 0;
}
