#pragma once
// The application messages between a render client and its render servers: one table of codes
// and the builders and readers of every data block they carry. Every reader is bounded by the
// length it is given: the bytes come from the network.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zdr {

// The end of the client's warning "Server <address>:<port> is currently busy": a host that drives
// the client knows a session refused as busy by it.
inline constexpr char kServerBusyWords[] = " is currently busy";

enum MessageCode : int32_t {
    TM_STOP_THREAD = 0,
    TM_PING = 256,
    TM_FIND_HOST = 768,
    TM_FOUND_HOST = 769,
    TM_START_RENDER = 4096,
    TM_DATA_REQUEST = 4097,
    TM_DATA_RESULT = 4098,
    TM_GET_SCENE = 4099,
    TM_END_RENDER = 4101,
    TM_SERVER_BUSY = 4102,
    TM_FETCH_SCENE = 4103,
    TM_STATUS_TEXT = 4104,
    TM_SERVER_STARTED = 4105,
    TM_GET_ASSETS_LIST = 4106,
    TM_GET_FILE_LIST_IN_DIR_WILDCARD = 4108,
    TM_SERVER_STATUS = 4112,
    TM_GET_CAPABILITIES = 4113,
    TM_CAPABILITIES = 4114,
    TM_START_ASSET = 4115,
    TM_GET_ASSET_HASH = 4116,
    TM_CACHE_LIMITS = 4117,
    TM_SET_RENDER_STATE_4 = 4118,
    TM_SET_RENDER_STATE = 4119,
    TM_REPLY_OK = 8192,
    TM_REPLY_STATUS3 = 8193,
    TM_REPLY_STATUS2 = 8194,
    TM_REPLY_STATUS1 = 8195,
    TM_REPLY_REFUSED = 8196,
    TM_PROCESS_STREAM = -16,
    TM_STREAM_ERROR = -15,
};

// The name of a code ("TM_PING"), or null for a code not in the table.
const char* messageName(int32_t code);

// The reply code that carries a data request's status, and back: 0 -> 8192, 1 -> 8195,
// 2 -> 8194, 3 -> 8193, anything else -> 8196 (which reads back as -1, a failure).
int32_t replyCodeForStatus(int32_t status);
int32_t statusForReplyCode(int32_t code);

// The u64 sent as param1 (low half) and param2 (high half) with the start of a session and
// the capability answers.
struct DRCapabilities {
    bool transferAssets = false;
    bool cacheAssets = false;
    uint32_t version = 0;  // 24 bits

    uint64_t pack() const;
    static DRCapabilities unpack(uint64_t word);
    static DRCapabilities unpack(uint32_t param1, uint32_t param2) {
        return unpack(uint64_t(param2) << 32 | param1);
    }
};

// TM_CACHE_LIMITS: param1 is precedence << 8 | limit type, param2 the limit's f32 bits.
struct CacheLimits {
    uint32_t limitType = 0;   // 8 bits
    uint32_t precedence = 0;  // 24 bits
    float limitValue = 0;

    void pack(uint32_t& param1, uint32_t& param2) const;
    static CacheLimits unpack(uint32_t param1, uint32_t param2);
};

// TM_SERVER_STARTED's param1: the tick with its low bit set, so that it is never 0.
constexpr uint32_t serverStartedStamp(uint32_t tick) { return tick | 1u; }

// The data of TM_DATA_REQUEST.
struct DataRequest {
    enum Kind : uint32_t { kFrame = 2, kSequence = 3, kSequenceChanges = 4, kFrameChanges = 5 };
    static constexpr uint32_t kFormat = 2;
    static constexpr int32_t kNoFrameYet = int32_t(0x80000000u);

    uint32_t kind = kFrame;
    int32_t frame = kNoFrameYet;  // kinds 2 and 5
    uint64_t value = 0;           // kind 3: the requester's DR version; 4 and 5: the data index reached

    // 16 bytes for kind 2, 24 for the others.
    std::vector<uint8_t> build() const;
    // False when the block is shorter than its kind needs or names no known kind.
    static bool read(const uint8_t* data, size_t length, DataRequest& request);
};

// A kind-2 answer holds the frame number at +4; false when shorter than 8 bytes.
bool readAnsweredFrame(const uint8_t* data, size_t length, int32_t& frame);
// A changes answer of at least 16 bytes beginning "ZELK" holds at +8 the data index that
// applying it reaches; false for any other block.
bool readChangesIndex(const uint8_t* data, size_t length, uint64_t& index);
std::vector<uint8_t> buildChangesAnswer(uint64_t index, const uint8_t* body, size_t bodyLength);

// The request of the scene stream (kind 4096): u32 1, then the requester's u64 DR version.
std::vector<uint8_t> buildSceneRequest(uint64_t version);
// The version of a request that has one (at least 12 bytes, first word 1), else 0.
uint64_t readSceneRequestVersion(const uint8_t* data, size_t length);

// The data of the TM_SERVER_STATUS answer.
struct ServerStatus {
    static constexpr uint32_t kSize = 102;
    static constexpr uint32_t kIdle = 1;
    static constexpr uint32_t kInSession = 2;
    static constexpr size_t kBuildTextCapacity = 50;

    uint32_t state = kIdle;
    uint32_t threads = 0;
    uint32_t version = 0;
    int32_t clientOctets[4] = {0, 0, 0, 0};
    std::string buildText;  // cut to 49 characters

    std::vector<uint8_t> build() const;
    static bool read(const uint8_t* data, size_t length, ServerStatus& status);
};

// "Mmm dd yyyy hh:mm:ss" of the build that compiled this file.
std::string buildText();

// The data of TM_START_ASSET and the request of an asset stream.
struct AssetRequest {
    std::string source;
    std::string destination;

    std::vector<uint8_t> build() const;
    // False unless both paths lie inside the block and end in their NUL.
    static bool read(const uint8_t* data, size_t length, AssetRequest& request);
};

// TM_GET_ASSET_HASH from the server: size, method, name length with its NUL, the name.
struct AssetHashRequest {
    uint32_t method = 0;
    std::string name;

    std::vector<uint8_t> build() const;
    // False below 12 bytes or when the name does not lie inside the block.
    static bool read(const uint8_t* data, size_t length, AssetHashRequest& request);
};

// The client's answer: size, lookup status, n, n bytes of hash.
struct AssetHashAnswer {
    int32_t status = 0;
    std::vector<uint8_t> hash;

    std::vector<uint8_t> build() const;
    // False, with no hash taken, below 12 bytes or when the n bytes reach past the block: a hash
    // that did not arrive whole is no hash.
    static bool read(const uint8_t* data, size_t length, AssetHashAnswer& answer);
};

// Text carried as message data: at most length bytes, up to the first NUL, always terminated.
std::string boundedText(const void* data, size_t length);
// TM_GET_FILE_LIST_IN_DIR_WILDCARD's answer: every path followed by ";", or ";" alone.
std::string fileListAnswer(const std::vector<std::string>& paths);

}  // namespace zdr
