// Fuzzes the fragment parser: the input is one chunk payload, applied to an in-memory message
// as a session applies the fragments of one message. The parser gets exactly the input's bytes
// (so a read past them is caught), its position never passes them, a failure is a protocol
// error on the chunk, and no attachment grows beyond the size cap.
#include <cstdint>
#include <cstring>
#include <memory>

#include "utils/morvek_networking/include/morvek_networking_private/fragment_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/test_message.h"

namespace {

constexpr uint64_t kCap = 1 << 20;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    Morvek::setMaxReceivedAttachmentBytes(kCap);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    Morvek::IncomingChunk chunk(exact.get(), uint32_t(size));
    Morvek::TestMessage message;
    const int status = Morvek::applyChunkToMessage(chunk, message, nullptr);
    check(chunk.pos <= chunk.size);
    check(status == Morvek::kFragmentApplied || status == Morvek::kFragmentFatal);
    if (chunk.err.isError()) check(chunk.err.getCode() == -821 || chunk.err.getCode() == -805);
    for (Morvek::AttachmentRecord* r = message.privatePart()->head; r; r = r->next)
        check(r->data.getLength() <= kCap);
    return 0;
}
