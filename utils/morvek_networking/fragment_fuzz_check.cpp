// The fragment fuzz target's check, kept beside the parser so that it reaches the library's own
// headers: one chunk payload applied to an in-memory message as a session applies the fragments
// of one message. Not part of the library; the fuzz builds compile it.
#include <cstdint>
#include <cstring>
#include <memory>

#include "utils/morvek_networking/include/morvek_networking_private/fragment_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/test_message.h"

namespace Morvek {

void fuzzFragmentChunk(const uint8_t* data, size_t size);

void fuzzFragmentChunk(const uint8_t* data, size_t size) {
    constexpr uint64_t kCap = 1 << 20;
    auto check = [](bool condition) {
        if (!condition) __builtin_trap();
    };
    if (size > kCap) return;
    setMaxReceivedAttachmentBytes(kCap);
    // Exactly the input's bytes, so that a read past them is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    IncomingChunk chunk(exact.get(), uint32_t(size));
    TestMessage message;
    const int status = applyChunkToMessage(chunk, message, nullptr);
    check(chunk.pos <= chunk.size);
    check(status == kFragmentApplied || status == kFragmentFatal || status == kFragmentDropped);
    if (chunk.err.isError()) check(chunk.err.getCode() == -821 || chunk.err.getCode() == -805);
    for (AttachmentRecord* r = message.privatePart()->head; r; r = r->next)
        check(r->data.getLength() <= kCap);
}

}  // namespace Morvek
