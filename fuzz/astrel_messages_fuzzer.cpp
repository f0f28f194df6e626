// Fuzzes the asset service's responses that the client reads: the bytes are parsed as each of
// them, and what parses must serialise, parse again to an equal message and serialise to the
// same bytes (unknown fields and enum numbers included). Broken invariants trap.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "v1beta2/application_state_api.pb.h"
#include "v1beta2/import_api.pb.h"
#include "v1beta2/packages_api.pb.h"
#include "v1beta2/path_api.pb.h"

namespace {

namespace v1 = content::v1beta2;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Equal field by field, a NaN (which the placement and texture records' doubles may hold) equal
// to itself: it is written back bit for bit, which the byte comparison checks.
bool same(const google::protobuf::Message& a, const google::protobuf::Message& b) {
    google::protobuf::util::DefaultFieldComparator comparator;
    comparator.set_treat_nan_as_equal(true);
    google::protobuf::util::MessageDifferencer differencer;
    differencer.set_field_comparator(&comparator);
    return differencer.Compare(a, b);
}

// Map entries are written in the order of their keys: otherwise two equal messages may write
// a map's entries in different orders (each in the order its own table holds them).
bool serialise(const google::protobuf::Message& m, std::string& out) {
    out.clear();
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    const bool written = m.SerializeToCodedStream(&coded);
    coded.Trim();
    return written && !coded.HadError();
}

template <class M>
void roundTrip(const uint8_t* data, size_t size) {
    M first;
    if (!first.ParseFromArray(data, static_cast<int>(size))) return;
    std::string bytes;
    check(serialise(first, bytes));
    check(bytes.size() == first.ByteSizeLong());
    M second;
    check(second.ParseFromString(bytes));
    check(same(first, second));
    std::string again;
    check(serialise(second, again));
    check(again == bytes);
}

// Rejected UTF-8 is logged by the runtime on every such input; the parse result is what counts.
void quiet(google::protobuf::LogLevel, const char*, int, const std::string&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    google::protobuf::SetLogHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    roundTrip<v1::GetApplicationStateResponse>(data, size);
    roundTrip<v1::WaitForImportResponse>(data, size);
    roundTrip<v1::ImportResponse>(data, size);
    roundTrip<v1::UpdateImporterResponse>(data, size);
    roundTrip<v1::ResolveFilePathsResponse>(data, size);
    roundTrip<v1::FindPackageByIdResponse>(data, size);
    roundTrip<v1::FindAllRepresentationsResponse>(data, size);
    roundTrip<v1::FindPackageInfoResponse>(data, size);
    roundTrip<v1::WaitForAvailabilityStatusChangeResponse>(data, size);
    return 0;
}
