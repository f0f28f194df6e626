/*
 * Turns the data blocks of session messages into bytes and back, and maps message codes to names
 * and statuses. Builders put little-endian words at fixed offsets, followed by text or raw bytes
 * where a record has them; the matching reader checks the length it is given, then takes the
 * fields from the same offsets. Readers go by that length, not by the size word inside the block.
 * A reader that returns false leaves the caller's object as it was, and nothing is remembered
 * between calls.
 */
#include "zelk_dr1/session/messages.h"

#include "zelk_dr1/transport/frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zdr {

namespace {

// The low half comes first: the words 0x050100 and 1 read as 0x0000000100050100. The high word is
// widened before the shift, since a 32-bit value cannot be shifted by 32. The caller must have
// checked that 8 bytes are there.
uint64_t readU64(const uint8_t* p) { return uint64_t(readU32(p + 4)) << 32 | readU32(p); }

void writeU64(uint8_t* p, uint64_t value) {
    writeU32(p, uint32_t(value));
    writeU32(p + 4, uint32_t(value >> 32));
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    const size_t at = out.size();
    out.resize(at + 4);
    // The pointer is taken after the resize, which may have moved the storage; that is why the
    // position is kept as an offset.
    writeU32(out.data() + at, value);
}

// A text with its NUL.
void appendText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// n bytes at offset lie inside the block and end in a NUL.
bool terminatedInside(const uint8_t* data, size_t length, uint64_t offset, uint64_t n) {
    // The order matters: n of 0 must be refused before offset + n - 1 is used as an index, and the
    // bound checked before the byte is read. The sum is 64-bit, so lengths taken from u32 fields
    // cannot wrap it.
    return n >= 1 && offset + n <= length && data[offset + n - 1] == 0;
}

}  // namespace

const char* messageName(int32_t code) {
    switch (code) {
// The returned text is the enumerator's own spelling, a literal that stays valid for the whole
// run. A new code needs its own line below, or its name comes back null.
#define KX_MESSAGE_NAME(name) \
    case name:                \
        return #name;
        KX_MESSAGE_NAME(TM_STOP_THREAD)
        KX_MESSAGE_NAME(TM_PING)
        KX_MESSAGE_NAME(TM_FIND_HOST)
        KX_MESSAGE_NAME(TM_FOUND_HOST)
        KX_MESSAGE_NAME(TM_START_RENDER)
        KX_MESSAGE_NAME(TM_DATA_REQUEST)
        KX_MESSAGE_NAME(TM_DATA_RESULT)
        KX_MESSAGE_NAME(TM_GET_SCENE)
        KX_MESSAGE_NAME(TM_END_RENDER)
        KX_MESSAGE_NAME(TM_SERVER_BUSY)
        KX_MESSAGE_NAME(TM_FETCH_SCENE)
        KX_MESSAGE_NAME(TM_STATUS_TEXT)
        KX_MESSAGE_NAME(TM_SERVER_STARTED)
        KX_MESSAGE_NAME(TM_GET_ASSETS_LIST)
        KX_MESSAGE_NAME(TM_GET_FILE_LIST_IN_DIR_WILDCARD)
        KX_MESSAGE_NAME(TM_SERVER_STATUS)
        KX_MESSAGE_NAME(TM_GET_CAPABILITIES)
        KX_MESSAGE_NAME(TM_CAPABILITIES)
        KX_MESSAGE_NAME(TM_START_ASSET)
        KX_MESSAGE_NAME(TM_GET_ASSET_HASH)
        KX_MESSAGE_NAME(TM_CACHE_LIMITS)
        KX_MESSAGE_NAME(TM_SET_RENDER_STATE_4)
        KX_MESSAGE_NAME(TM_SET_RENDER_STATE)
        KX_MESSAGE_NAME(TM_REPLY_OK)
        KX_MESSAGE_NAME(TM_REPLY_STATUS3)
        KX_MESSAGE_NAME(TM_REPLY_STATUS2)
        KX_MESSAGE_NAME(TM_REPLY_STATUS1)
        KX_MESSAGE_NAME(TM_REPLY_REFUSED)
        KX_MESSAGE_NAME(TM_PROCESS_STREAM)
        KX_MESSAGE_NAME(TM_STREAM_ERROR)
#undef KX_MESSAGE_NAME
        default:
            return nullptr;
    }
}

int32_t replyCodeForStatus(int32_t status) {
    // The numbers run backwards for 1 to 3, where the code is 8196 - status, while 0 maps to 8192;
    // adding the status to TM_REPLY_OK would swap 1 and 3.
    switch (status) {
        case 0:
            return TM_REPLY_OK;
        case 1:
            return TM_REPLY_STATUS1;
        case 2:
            return TM_REPLY_STATUS2;
        case 3:
            return TM_REPLY_STATUS3;
        default:
            return TM_REPLY_REFUSED;
    }
}

int32_t statusForReplyCode(int32_t code) { return statusOfReplyCode(code); }

// Two constants declared outside the message table must agree with it; renumbering one side alone
// stops the build here.
static_assert(kDataRequestCode == TM_DATA_REQUEST && kReplyCodeDone == TM_REPLY_OK);

uint64_t DRCapabilities::pack() const {
    // Bit 0 and bit 1 hold the flags, bits 2 to 25 the version. Both flags with version 0x050100
    // give 0x140403. The mask drops version bits above 24, which would otherwise reach bit 26 and
    // up.
    return uint64_t(transferAssets ? 1 : 0) | uint64_t(cacheAssets ? 2 : 0) |
           uint64_t(version & 0xFFFFFFu) << 2;
}

DRCapabilities DRCapabilities::unpack(uint64_t word) {
    DRCapabilities c;
    c.transferAssets = (word & 1) != 0;
    c.cacheAssets = (word & 2) != 0;
    c.version = uint32_t(word >> 2) & 0xFFFFFFu;
    return c;
}

void CacheLimits::pack(uint32_t& param1, uint32_t& param2) const {
    // Each field is masked to its width, so an oversized limit type cannot spill into the
    // precedence: type 2 with precedence 0x123456 gives 0x12345602.
    param1 = (precedence & 0xFFFFFFu) << 8 | (limitType & 0xFFu);
    // The float's bits are copied, not its value converted: 7.5 travels as 0x40F00000, where a
    // cast would send 7.
    std::memcpy(&param2, &limitValue, 4);
}

CacheLimits CacheLimits::unpack(uint32_t param1, uint32_t param2) {
    CacheLimits limits;
    limits.limitType = param1 & 0xFFu;
    limits.precedence = param1 >> 8;
    std::memcpy(&limits.limitValue, &param2, 4);
    return limits;
}

std::vector<uint8_t> buildSceneRequest(uint64_t version) {
    std::vector<uint8_t> out(12, 0);
    writeU32(out.data(), 1);
    writeU64(out.data() + 4, version);
    return out;
}

uint64_t readSceneRequestVersion(const uint8_t* data, size_t length) {
    // 0 doubles as the answer for a block without a version, so a request that really carries
    // version 0 looks the same to the caller.
    if (data == nullptr || length < 12 || readU32(data) != 1) return 0;
    return readU64(data + 4);
}

std::vector<uint8_t> DataRequest::build() const {
    // Kind 2 ends at byte 16 and so has no room for the value at +16; the test before that write
    // keeps it inside the buffer. For kinds 3 and 4 the word at +12 stays 0.
    const uint32_t size = kind == kFrame ? 16 : 24;
    std::vector<uint8_t> out(size, 0);
    writeU32(out.data(), size);
    writeU32(out.data() + 4, kFormat);
    writeU32(out.data() + 8, kind);
    if (kind == kFrame || kind == kFrameChanges) writeU32(out.data() + 12, uint32_t(frame));
    if (kind != kFrame) writeU64(out.data() + 16, value);
    return out;
}

bool DataRequest::read(const uint8_t* data, size_t length, DataRequest& request) {
    if (data == nullptr || length < 16) return false;
    // The kind is read before the full length is known to suffice, because the length needed
    // depends on it; the 16 bytes already checked cover +8.
    const uint32_t kind = readU32(data + 8);
    // A range test is enough because the kinds run without a gap from 2 to 5.
    if (kind < kFrame || kind > kFrameChanges) return false;
    if (kind != kFrame && length < 24) return false;
    // Starting from defaults keeps values of an earlier request out of the fields this kind lacks:
    // frame becomes kNoFrameYet for kinds 3 and 4, value 0 for kind 2.
    request = DataRequest{};
    request.kind = kind;
    if (kind == kFrame || kind == kFrameChanges) request.frame = int32_t(readU32(data + 12));
    if (kind != kFrame) request.value = readU64(data + 16);
    return true;
}

bool readAnsweredFrame(const uint8_t* data, size_t length, int32_t& frame) {
    if (data == nullptr || length < 8) return false;
    frame = int32_t(readU32(data + 4));
    return true;
}

bool readChangesIndex(const uint8_t* data, size_t length, uint64_t& index) {
    if (data == nullptr || length < 16 || std::memcmp(data, "ZELK", 4) != 0) return false;
    index = readU64(data + 8);
    return true;
}

std::vector<uint8_t> buildChangesAnswer(uint64_t index, const uint8_t* body, size_t bodyLength) {
    std::vector<uint8_t> out(16, 0);
    std::memcpy(out.data(), "ZELK", 4);
    writeU64(out.data() + 8, index);
    // With a length of 0 the body is not touched, so it may be null; the answer is then the
    // 16-byte head alone.
    if (bodyLength > 0) out.insert(out.end(), body, body + bodyLength);
    return out;
}

std::vector<uint8_t> ServerStatus::build() const {
    std::vector<uint8_t> out(kSize, 0);
    writeU32(out.data(), kSize);
    writeU32(out.data() + 4, state);
    writeU32(out.data() + 8, threads);
    writeU32(out.data() + 12, version);
    for (int i = 0; i < 4; ++i) writeU32(out.data() + 16 + 4 * i, uint32_t(clientOctets[i]));
    // At most 49 characters are copied to +52, so the zero fill leaves byte 101, the last of the
    // 102, as the NUL. Bytes 32 to 51 are not written either and stay 0.
    const size_t n = std::min(buildText.size(), kBuildTextCapacity - 1);
    std::memcpy(out.data() + 52, buildText.data(), n);
    return out;
}

bool ServerStatus::read(const uint8_t* data, size_t length, ServerStatus& status) {
    if (data == nullptr || length < kSize) return false;
    status = ServerStatus{};
    status.state = readU32(data + 4);
    status.threads = readU32(data + 8);
    status.version = readU32(data + 12);
    for (int i = 0; i < 4; ++i) status.clientOctets[i] = int32_t(readU32(data + 16 + 4 * i));
    // Reading stops at 49 characters even if the sender put no NUL in the field.
    status.buildText = boundedText(data + 52, kBuildTextCapacity - 1);
    return true;
}

std::string buildText() {
    char text[ServerStatus::kBuildTextCapacity];
    std::snprintf(text, sizeof text, "%s %s", __DATE__, __TIME__);
    return text;
}

std::vector<uint8_t> AssetRequest::build() const {
    std::vector<uint8_t> out;
    appendU32(out, 1);
    // Both lengths count the NUL: an 18-character source is sent as 19.
    appendU32(out, uint32_t(source.size() + 1));
    appendU32(out, uint32_t(destination.size() + 1));
    appendText(out, source);
    appendText(out, destination);
    return out;
}

bool AssetRequest::read(const uint8_t* data, size_t length, AssetRequest& request) {
    if (data == nullptr || length < 12) return false;
    // Widened to 64 bits so that 12 + a, the start of the second text, cannot wrap for a huge a.
    const uint64_t a = readU32(data + 4);
    const uint64_t b = readU32(data + 8);
    // The second text's position depends on the first length, so the first check must pass before
    // the second runs. Both come before either field is assigned.
    if (!terminatedInside(data, length, 12, a) || !terminatedInside(data, length, 12 + a, b)) return false;
    request.source = boundedText(data + 12, size_t(a));
    request.destination = boundedText(data + 12 + a, size_t(b));
    return true;
}

std::vector<uint8_t> AssetHashRequest::build() const {
    std::vector<uint8_t> out;
    // 12 bytes of head, the name and its NUL: 8 characters make 21.
    appendU32(out, uint32_t(13 + name.size()));
    appendU32(out, method);
    appendU32(out, uint32_t(name.size() + 1));
    appendText(out, name);
    return out;
}

bool AssetHashRequest::read(const uint8_t* data, size_t length, AssetHashRequest& request) {
    if (data == nullptr || length < 12) return false;
    const uint64_t n = readU32(data + 8);
    // A length of 0 is refused, since even an empty name takes one byte for its NUL.
    if (!terminatedInside(data, length, 12, n)) return false;
    request.method = readU32(data + 4);
    request.name = boundedText(data + 12, size_t(n));
    return true;
}

std::vector<uint8_t> AssetHashAnswer::build() const {
    std::vector<uint8_t> out;
    appendU32(out, uint32_t(12 + hash.size()));
    appendU32(out, uint32_t(status));
    // The hash is raw bytes without a NUL, so this count is exact. An empty hash gives a valid
    // 12-byte answer.
    appendU32(out, uint32_t(hash.size()));
    out.insert(out.end(), hash.begin(), hash.end());
    return out;
}

bool AssetHashAnswer::read(const uint8_t* data, size_t length, AssetHashAnswer& answer) {
    if (data == nullptr || length < 12) return false;
    const uint64_t n = readU32(data + 8);
    if (12 + n > length) return false;
    answer.status = int32_t(readU32(data + 4));
    answer.hash.assign(data + 12, data + 12 + n);
    return true;
}

std::string boundedText(const void* data, size_t length) {
    if (data == nullptr) return std::string();
    const auto* bytes = static_cast<const char*>(data);
    // The search is limited to length, so text without a NUL is cut there and not read beyond.
    const void* nul = std::memchr(bytes, 0, length);
    return std::string(bytes, nul != nullptr ? size_t(static_cast<const char*>(nul) - bytes) : length);
}

std::string fileListAnswer(const std::vector<std::string>& paths) {
    if (paths.empty()) return ";";
    std::string out;
    for (const auto& path : paths) out += path + ";";
    return out;
}

}  // namespace zdr
