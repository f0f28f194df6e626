// Change buffers: how a content-creation host's scene edits travel to a renderer. A buffer
// is the magic "ZELK", a u32 record count and an i64 end index (the host's change counter up
// to which the buffer brings the scene), then the records back to back, each a 32-byte head
// {u32 unused, i32 payload size, u64 plugin type id, u64 plugin id, u8 code in the low six
// bits, 7 unused bytes} and its payload. All fields are little-endian and unaligned.
//
// ChangeBufferWriter is the host's side: it turns a scene read by ZelkScene into buffers and
// encodes single edits; parameter values go in the layout of param_value_layout.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/zelk/parameter_type.h"
#include "platform/zelk/zelk_api.h"

namespace TsUtils {

class ZelkPlugin;
class ZelkScene;
class ZelkValue;

namespace ChangeCode {
constexpr uint8_t kDeleted = 0;
constexpr uint8_t kRestored = 1;
constexpr uint8_t kNewPlugin = 2;
constexpr uint8_t kParamValueChanged = 3;
constexpr uint8_t kRecompileGeometry = 4;
constexpr uint8_t kClearScene = 5;
constexpr uint8_t kSceneSent = 6;
constexpr uint8_t kReplaced = 7;
constexpr uint8_t kChangeComplete = 8;
constexpr uint8_t kNop = 9;
constexpr uint8_t kAppendFile = 10;
constexpr uint8_t kAppendStream = 11;
constexpr uint8_t kRenamePlugin = 12;
}  // namespace ChangeCode

constexpr size_t kChangeBufferHeaderSize = 16;
constexpr size_t kChangeRecordHeadSize = 32;
// The longest parameter name a record carries, without its terminator.
constexpr size_t kMaxChangeParamName = 511;

// The name of a change code (its low six bits), "unknown" for codes without one.
ZELK_API const char* zelkChangeCodeName(int code);

// A host's scene goes to a renderer that has no scene folder: every parameter that names a file
// ("file", "filename", "filepath" or a name ending in "_file") with a path relative to the
// scene's folder takes the path joined to it, as a content-creation host sends its files. A
// relative path is joined when the file exists there, or when it holds a tag (<UDIM>,
// <frameNum>) that stands for several files; absolute paths, animated values and other
// parameters stay as they are. Returns the number of parameters changed.
ZELK_API int32_t anchorRelativeFiles(ZelkScene& scene, const char* folder);
// The same for one plugin's parameters.
ZELK_API int32_t anchorRelativeFiles(ZelkPlugin& plugin, const char* folder);

class ZELK_API ChangeBufferWriter {
public:
    // One record with a raw payload; the code is written as given (the reader keeps its low
    // six bits).
    void record(uint8_t code, uint64_t typeId, uint64_t pluginId, const void* payload, size_t size);
    void deletePlugin(uint64_t id);
    void newPlugin(uint64_t typeId, uint64_t id, const char* name);
    // A parameter value in its published layout; false (nothing written) for a value without
    // one.
    bool setParameter(uint64_t id, const char* name, const ZelkValue& value);
    void setParameterBytes(uint64_t id, const char* name, ZelkParameterType type, const void* bytes,
                           size_t size);
    void clearScene();
    void sceneSent();
    void changeComplete();
    // The plugin oldId now has the id newId.
    void replaced(uint64_t oldId, uint64_t newId);
    void appendFile(const char* path);

    // Every plugin of the scene in its manager: cleared first, each plugin new (all of them
    // before any parameter, so that references find their plugins), their parameters (the
    // value at time 0 of animated ones), then scene sent and change complete.
    void writeScene(ZelkScene& scene);

    int32_t recordCount() const { return m_count; }
    // The buffer of the records written since the last take, with the end index; the writer
    // is empty again.
    std::string take(int64_t endIndex);

private:
    std::string m_records;
    int32_t m_count = 0;
};

}  // namespace TsUtils
