// The JSON form shared by every section of the scene-changes file: the member accessors that
// keep the value conventions (floats through their double, 12-number transforms, colours as
// three numbers, empty strings left out; a member of the wrong type reads as absent) and the
// document's file input and output. RapidJSON stays out of this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/zelk/value_types.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "src/properties/json_fwd.h"

class QByteArray;
class QString;

namespace rapidjson {
template <typename Encoding, typename Allocator, typename StackAllocator>
class GenericDocument;
}  // namespace rapidjson

namespace nebx {

struct Transform;

using JsonDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<char>, JsonAllocator, rapidjson::CrtAllocator>;

// Deepest nesting of arrays and objects a document may have; the format itself nests about
// ten levels, and a deeper document is refused as a parse error.
constexpr int32_t kMaxJsonNesting = 256;

// Writes the document pretty-printed (four spaces, single-line arrays) to a temporary file
// beside path and renames it over path once every write, the flush, the sync and the close
// succeeded; on failure the temporary is removed and path keeps what it held.
// Code -1 "Failed to open file %s for writing" when the temporary cannot be made, -3
// "Failed to write file %s" when writing or replacing fails.
// Either chain holds the system's reason ("No space left on device") when it gave one.
TsUtils::ErrorCode saveRapidJSONDocToFile(const char* path, const JsonDocument& document);
// The system's words for why a save failed, or the innermost message of the error when it
// holds none; empty for success.
TsUtils::CharString saveFailureReason(const TsUtils::ErrorCode& error);
// Reads and parses path (strict JSON, valid UTF-8, a leading byte-order mark skipped). Code -1
// "Failed to open file %s for reading"; -2 "Failed to parse JSON file %s (at %d bytes): %s".
// On failure the document is left as an empty object.
TsUtils::ErrorCode loadRapidJSONDocFromFile(JsonDocument& document, const char* path);
// The same parse over bytes in memory; name stands for the path in the message.
TsUtils::ErrorCode parseRapidJSONDoc(JsonDocument& document, const char* data, size_t size, const char* name);
// The pretty text the file writer produces.
TsUtils::CharString prettyJsonText(const JsonValue& value);

// Whether the reader takes the bytes as UTF-8 (its own validation).
bool isReadableJsonText(const char* text, size_t length);
// The text as the writer puts every string and key in the file: as it is when UTF-8, else each
// byte read as Latin-1 (the reader would refuse the whole file for it).
TsUtils::CharString writtenJsonText(const char* text, size_t length);

// Tests only: the next saves stop after the temporary file is written, before the rename, as
// a crash there would (the temporary is removed, the save fails with code -3).
void setStopSaveBeforeRenameForTesting(bool stop);

void addIntMember(JsonValue& object, const char* name, int32_t value, JsonAllocator& allocator);
void addFloatMember(JsonValue& object, const char* name, float value, JsonAllocator& allocator);
// A number kept in double precision (timeline times).
void addDoubleMember(JsonValue& object, const char* name, double value, JsonAllocator& allocator);
void addBoolMember(JsonValue& object, const char* name, bool value, JsonAllocator& allocator);
void addTransformMember(JsonValue& object, const char* name, const Transform& value,
                        JsonAllocator& allocator);
void addVectorElements(JsonValue& array, const TsUtils::Vector& value, JsonAllocator& allocator);
// Left out when the text is empty.
void addStringMember(JsonValue& object, const char* name, const TsUtils::CharString& value,
                     JsonAllocator& allocator);
// "type", left out when text is null.
void addTypeMember(JsonValue& object, const char* text, JsonAllocator& allocator);
void addQStringMember(JsonValue& object, const char* name, const QString& value, JsonAllocator& allocator);
void addColorMember(JsonValue& object, const char* name, const TsUtils::Color& value,
                    JsonAllocator& allocator);
// Adds value (moved, left null) under name.
void addValueMember(JsonValue& object, const char* name, JsonValue& value, JsonAllocator& allocator);

// The member's value into out: with an allocator a deep copy, without one the value itself,
// moved out of the document (the member stays, now null). out is null when object is not an
// object or has no such member.
void getMemberValue(JsonValue& out, JsonValue& object, const char* name, JsonAllocator* allocator = nullptr);
// The member itself, or null when object is not an object or lacks it.
const JsonValue* findMember(const JsonValue& object, const char* name);

// Each false, leaving out untouched, when the member is absent or of another type; integers
// must fit in 32 bits, numbers are any JSON number (narrowed for floats).
bool getIntMember(const JsonValue& object, const char* name, int32_t& out);
bool getFloatMember(const JsonValue& object, const char* name, float& out);
bool getDoubleMember(const JsonValue& object, const char* name, double& out);
bool getBoolMember(const JsonValue& object, const char* name, bool& out);
bool getStringMember(const JsonValue& object, const char* name, TsUtils::CharString& out);
bool getByteArrayMember(const JsonValue& object, const char* name, QByteArray& out);
// Arrays of at least 12 (transform) or 3 (vector, colour) numbers.
bool getTransformMember(const JsonValue& object, const char* name, Transform& out);
bool getVectorMember(const JsonValue& object, const char* name, TsUtils::Vector& out);
bool getColorMember(const JsonValue& object, const char* name, TsUtils::Color& out);
// A JSON integer in the signed 32-bit range.
bool jsonInt32(const JsonValue& value, int32_t& out);

}  // namespace nebx
