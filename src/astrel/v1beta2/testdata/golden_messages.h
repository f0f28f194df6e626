// The asset protocol's messages pinned to their wire bytes, one table per definition file: the
// golden-byte tests read them, the Python peer round-trips them and the fuzz seeds are made of
// them. Bytes are written as hex pairs and "quoted" ASCII text, separated by blanks.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace astrel_golden {

using Built = std::unique_ptr<google::protobuf::Message>;

// A message as our code builds it, and the bytes it serialises to.
struct GoldenMessage {
    const char* file;  // "v1beta2/x.proto"
    const char* name;  // test name: letters and digits
    const char* bytes;
    Built (*build)();
};

// Bytes that parse and serialise again as `written`: unknown fields and enum numbers kept, the
// unpacked form read as the packed one. When `field` (a path "a.b" of singular fields) is given,
// the parse reads that enum or integer field as `value`.
struct RetainedBytes {
    const char* file;
    const char* name;
    const google::protobuf::Message* prototype;
    const char* read;
    const char* written;
    const char* field;
    int value;
};

// Bytes that must not parse. `field` is the full name of the string field whose invalid UTF-8
// the runtime reports, or null for bytes that are malformed as such.
struct RejectedBytes {
    const char* file;
    const char* name;
    const google::protobuf::Message* prototype;
    const char* read;
    const char* field;
};

const std::vector<GoldenMessage>& goldenMessages();
const std::vector<RetainedBytes>& retainedBytes();
const std::vector<RejectedBytes>& rejectedBytes();

// The bytes of the notation above; a malformed notation throws std::invalid_argument.
std::string wireBytes(const char* notation);
// Upper-case hex pairs separated by blanks, as the tables write them.
std::string hexText(const std::string& bytes);

}  // namespace astrel_golden
