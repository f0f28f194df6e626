// The asset protocol's wire bytes, one table per definition file: a wrong field number, label or
// packed flag changes them without a sound anywhere else.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "src/astrel/v1beta2/testdata/golden_messages.h"
#include "v1beta2/application_state_api.pb.h"
#include "v1beta2/package_types.pb.h"

namespace astrel_golden {

// Failures name the row, not its bytes.
void PrintTo(const GoldenMessage& row, std::ostream* os) { *os << row.file << ' ' << row.name; }
void PrintTo(const RetainedBytes& row, std::ostream* os) { *os << row.file << ' ' << row.name; }
void PrintTo(const RejectedBytes& row, std::ostream* os) { *os << row.file << ' ' << row.name; }

}  // namespace astrel_golden

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
namespace golden = astrel_golden;

template <class Row>
std::vector<Row> rowsOf(const std::vector<Row>& all, const char* file) {
    std::vector<Row> rows;
    std::copy_if(all.begin(), all.end(), std::back_inserter(rows),
                 [file](const Row& row) { return std::string(row.file) == file; });
    return rows;
}

template <class Row>
std::string rowName(const testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

// What the runtime logs while a test runs, so that a rejection can be seen to name its field.
class ProtobufLog {
public:
    ProtobufLog() {
        text().clear();
        previous_ = google::protobuf::SetLogHandler(&record);
    }
    ~ProtobufLog() { google::protobuf::SetLogHandler(previous_); }
    static std::string& text() {
        static std::string log;
        return log;
    }

private:
    static void record(google::protobuf::LogLevel, const char*, int, const std::string& message) {
        text() += message + "\n";
    }
    google::protobuf::LogHandler* previous_;
};

// The integer value of a singular field reached by a dotted path of singular fields.
int64_t fieldValue(const Message& message, const std::string& path) {
    const Message* at = &message;
    size_t begin = 0;
    while (true) {
        const size_t dot = path.find('.', begin);
        const std::string name =
            path.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
        const FieldDescriptor* field = at->GetDescriptor()->FindFieldByName(name);
        if (!field) {
            ADD_FAILURE() << at->GetDescriptor()->full_name() << " has no field " << name;
            return -1;
        }
        const auto* reflection = at->GetReflection();
        if (dot != std::string::npos) {
            at = &reflection->GetMessage(*at, field);
            begin = dot + 1;
            continue;
        }
        switch (field->cpp_type()) {
            case FieldDescriptor::CPPTYPE_ENUM:
                return reflection->GetEnumValue(*at, field);
            case FieldDescriptor::CPPTYPE_BOOL:
                return reflection->GetBool(*at, field);
            case FieldDescriptor::CPPTYPE_INT32:
                return reflection->GetInt32(*at, field);
            case FieldDescriptor::CPPTYPE_UINT32:
                return reflection->GetUInt32(*at, field);
            case FieldDescriptor::CPPTYPE_INT64:
                return reflection->GetInt64(*at, field);
            default:
                ADD_FAILURE() << field->full_name() << " is not an integer field";
                return -1;
        }
    }
}

class GoldenBytes : public testing::TestWithParam<golden::GoldenMessage> {};

// Built as our code builds it, the message serialises to exactly the table's bytes, and those
// bytes parse back to an equal message.
TEST_P(GoldenBytes, SerialisesToTheTableAndParsesBack) {
    const golden::GoldenMessage& row = GetParam();
    const golden::Built built = row.build();
    EXPECT_EQ(built->GetDescriptor()->file()->name(), row.file);
    const std::string expected = golden::wireBytes(row.bytes);
    std::string written;
    ASSERT_TRUE(built->SerializeToString(&written));
    EXPECT_EQ(golden::hexText(written), golden::hexText(expected)) << built->GetTypeName();

    const golden::Built parsed(built->New());
    ASSERT_TRUE(parsed->ParseFromString(expected));
    EXPECT_TRUE(MessageDifferencer::Equals(*parsed, *built)) << parsed->DebugString();
    EXPECT_EQ(parsed->ByteSizeLong(), expected.size());
}

class RetainedBytes : public testing::TestWithParam<golden::RetainedBytes> {};

// What the schema does not name (fields, enum numbers) survives a parse and is written back;
// repeated numbers read alike packed and unpacked and are written packed.
TEST_P(RetainedBytes, ParseKeepsWhatTheSchemaDoesNotName) {
    const golden::RetainedBytes& row = GetParam();
    EXPECT_EQ(row.prototype->GetDescriptor()->file()->name(), row.file);
    const golden::Built parsed(row.prototype->New());
    ASSERT_TRUE(parsed->ParseFromString(golden::wireBytes(row.read)));
    if (row.field) {
        EXPECT_EQ(fieldValue(*parsed, row.field), row.value) << row.field;
    }
    std::string written;
    ASSERT_TRUE(parsed->SerializeToString(&written));
    EXPECT_EQ(golden::hexText(written), golden::hexText(golden::wireBytes(row.written)));
}

class RejectedBytes : public testing::TestWithParam<golden::RejectedBytes> {};

// Invalid UTF-8 in a string field fails the whole parse, and the runtime names the field by its
// full name; malformed bytes fail as well.
TEST_P(RejectedBytes, ParseFails) {
    const golden::RejectedBytes& row = GetParam();
    EXPECT_EQ(row.prototype->GetDescriptor()->file()->name(), row.file);
    const golden::Built parsed(row.prototype->New());
    ProtobufLog log;
    EXPECT_FALSE(parsed->ParseFromString(golden::wireBytes(row.read)));
    if (row.field) {
        EXPECT_NE(ProtobufLog::text().find(std::string("'") + row.field + "'"), std::string::npos)
            << ProtobufLog::text();
    }
}

#define ASTREL_TABLES(Suite, file)                                                                           \
    INSTANTIATE_TEST_SUITE_P(Suite, GoldenBytes, testing::ValuesIn(rowsOf(golden::goldenMessages(), file)),  \
                             rowName<golden::GoldenMessage>);                                                \
    INSTANTIATE_TEST_SUITE_P(Suite, RetainedBytes, testing::ValuesIn(rowsOf(golden::retainedBytes(), file)), \
                             rowName<golden::RetainedBytes>);                                                \
    INSTANTIATE_TEST_SUITE_P(Suite, RejectedBytes, testing::ValuesIn(rowsOf(golden::rejectedBytes(), file)), \
                             rowName<golden::RejectedBytes>)

ASTREL_TABLES(ImportTypes, "v1beta2/import_types.proto");
ASTREL_TABLES(NotificationsTypes, "v1beta2/notifications_types.proto");
ASTREL_TABLES(NotificationsApi, "v1beta2/notifications_api.proto");
ASTREL_TABLES(ApplicationStateTypes, "v1beta2/application_state_types.proto");
ASTREL_TABLES(ApplicationStateApi, "v1beta2/application_state_api.proto");
ASTREL_TABLES(ImportApi, "v1beta2/import_api.proto");
ASTREL_TABLES(PathTypes, "v1beta2/path_types.proto");
ASTREL_TABLES(PathApi, "v1beta2/path_api.proto");
ASTREL_TABLES(ConfigurationTypes, "v1beta2/configuration_types.proto");
ASTREL_TABLES(ConfigurationApi, "v1beta2/configuration_api.proto");
ASTREL_TABLES(FeedbackApi, "v1beta2/feedback_api.proto");
ASTREL_TABLES(RevisionTypes, "v1beta2/revision_types.proto");
ASTREL_TABLES(RevisionsApi, "v1beta2/revisions_api.proto");
ASTREL_TABLES(StatsApi, "v1beta2/stats_api.proto");
ASTREL_TABLES(VendorTypes, "v1beta2/vendor_types.proto");
ASTREL_TABLES(VendorsApi, "v1beta2/vendors_api.proto");
ASTREL_TABLES(TagTypes, "v1beta2/tag_types.proto");
ASTREL_TABLES(TagsApi, "v1beta2/tags_api.proto");
ASTREL_TABLES(PackageTypes, "v1beta2/package_types.proto");
ASTREL_TABLES(PackagesApi, "v1beta2/packages_api.proto");

// Every row belongs to one of the tables above, so none is left unrun.
TEST(GoldenTables, EveryRowNamesAFileOfTheTables) {
    const std::vector<std::string> files = {"v1beta2/import_types.proto",
                                            "v1beta2/notifications_types.proto",
                                            "v1beta2/notifications_api.proto",
                                            "v1beta2/application_state_types.proto",
                                            "v1beta2/application_state_api.proto",
                                            "v1beta2/import_api.proto",
                                            "v1beta2/path_types.proto",
                                            "v1beta2/path_api.proto",
                                            "v1beta2/configuration_types.proto",
                                            "v1beta2/configuration_api.proto",
                                            "v1beta2/feedback_api.proto",
                                            "v1beta2/revision_types.proto",
                                            "v1beta2/revisions_api.proto",
                                            "v1beta2/stats_api.proto",
                                            "v1beta2/vendor_types.proto",
                                            "v1beta2/vendors_api.proto",
                                            "v1beta2/tag_types.proto",
                                            "v1beta2/tags_api.proto",
                                            "v1beta2/package_types.proto",
                                            "v1beta2/packages_api.proto"};
    const auto known = [&](const char* file) {
        return std::find(files.begin(), files.end(), file) != files.end();
    };
    for (const auto& row : golden::goldenMessages()) EXPECT_TRUE(known(row.file)) << row.name;
    for (const auto& row : golden::retainedBytes()) EXPECT_TRUE(known(row.file)) << row.name;
    for (const auto& row : golden::rejectedBytes()) EXPECT_TRUE(known(row.file)) << row.name;
}

// A response read without its state gives the state's default instance all the way down: the
// client reads nested fields without testing for presence.
TEST(GoldenTables, AbsentMessageFieldsReadAsDefaults) {
    content::v1beta2::GetApplicationStateResponse response;
    ASSERT_TRUE(response.ParseFromString(std::string()));
    EXPECT_FALSE(response.has_current_state());
    const auto& state = response.current_state();
    EXPECT_EQ(state.running_state_info().running_state(),
              content::v1beta2::RunningStateInfo::RUNNING_STATE_INVALID);
    EXPECT_EQ(state.version_info().current_version(), "");
    EXPECT_FALSE(state.connection_info().online());
    EXPECT_EQ(state.download_state().downloading_packages_size(), 0);
    EXPECT_EQ(&state, &content::v1beta2::ApplicationState::default_instance());
}

// The two recursive records, a filter's sub-expressions and a parameter set's next one, parse as
// deep as a real tree goes and fail as a whole past the runtime's recursion limit.
std::string nested(int depth, const std::string& tag) {
    std::string bytes;
    for (int i = 0; i < depth; ++i) {
        std::string length;
        for (size_t n = bytes.size();; n >>= 7) {
            length.push_back(static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
            if (n <= 0x7F) break;
        }
        bytes = tag + length + bytes;
    }
    return bytes;
}

TEST(GoldenTables, RecursiveRecordsParseToTheRecursionLimit) {
    struct Case {
        const Message* prototype;
        std::string tag;
    };
    const Case cases[] = {
        {&content::v1beta2::FindPackagesFilterCriteria_Expression::default_instance(), "\x1A"},
        {&content::v1beta2::RandomizationInfo_RandomizationParameters::default_instance(), "\x32"},
    };
    for (const Case& c : cases) {
        const golden::Built shallow(c.prototype->New());
        EXPECT_TRUE(shallow->ParseFromString(nested(50, c.tag))) << c.prototype->GetTypeName();
        std::string written;
        ASSERT_TRUE(shallow->SerializeToString(&written));
        EXPECT_EQ(written, nested(50, c.tag));
        const golden::Built deep(c.prototype->New());
        ProtobufLog log;
        EXPECT_FALSE(deep->ParseFromString(nested(200, c.tag))) << c.prototype->GetTypeName();
    }
}

// A map key repeated on the wire keeps the later value, and the map is written with it alone.
// (Python's C++-backed runtime writes both entries back until the map is read; the tables are
// shared with it, so this stays here.)
TEST(GoldenTables, RepeatedMapKeyKeepsTheLaterValue) {
    content::v1beta2::MaterialAssignmentInfo info;
    ASSERT_TRUE(info.ParseFromString(golden::wireBytes("0A 05 08 01 12 01 \"a\" 0A 05 08 01 12 01 \"b\"")));
    ASSERT_EQ(info.materials_by_face_id_size(), 1);
    EXPECT_EQ(info.materials_by_face_id().at(1), "b");
    EXPECT_EQ(golden::hexText(info.SerializeAsString()),
              golden::hexText(golden::wireBytes("0A 05 08 01 12 01 \"b\"")));
}

}  // namespace
