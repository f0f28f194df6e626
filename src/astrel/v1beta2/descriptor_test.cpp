// The asset protocol as the descriptor pool knows it: every file by name with its imports in
// order, its types in declaration order and their counts (nested types included), every service
// and method with its full path, also of the services that have no stub; and the conventions
// that all files share.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <cctype>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "v1beta2/application_state_api.grpc.pb.h"
#include "v1beta2/application_state_types.pb.h"
#include "v1beta2/configuration_api.pb.h"
#include "v1beta2/configuration_types.pb.h"
#include "v1beta2/feedback_api.pb.h"
#include "v1beta2/import_api.grpc.pb.h"
#include "v1beta2/import_types.pb.h"
#include "v1beta2/notifications_api.pb.h"
#include "v1beta2/notifications_types.pb.h"
#include "v1beta2/package_types.pb.h"
#include "v1beta2/packages_api.grpc.pb.h"
#include "v1beta2/path_api.grpc.pb.h"
#include "v1beta2/path_types.pb.h"
#include "v1beta2/revision_types.pb.h"
#include "v1beta2/revisions_api.pb.h"
#include "v1beta2/stats_api.pb.h"
#include "v1beta2/tag_types.pb.h"
#include "v1beta2/tags_api.pb.h"
#include "v1beta2/vendor_types.pb.h"
#include "v1beta2/vendors_api.pb.h"

namespace {

namespace v1 = content::v1beta2;
using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;

// One expected method. The path has the form "/package.Service/Method", which is what a gRPC
// client sends to name the call. Client streaming has no field here, because the test expects it
// of no method.
struct MethodShape {
    const char* path;
    bool serverStream;
};

// The name is the short one, without the package. The methods stand in declaration order, since
// the test compares them with the descriptor's by index.
struct ServiceShape {
    const char* name;
    std::vector<MethodShape> methods;
};

// One row of the table: all that the tests expect of one .proto file. The rows are the parameters
// of ProtocolFile, so each test gets a whole row and picks the fields it needs.
struct FileShape {
    // The name under which the file is registered, folder included. It is also the source of the
    // test's name, see fileTestName().
    const char* name;
    const FileDescriptor* (*descriptor)();  // through a type of the file, which links its code in
    // Expected java_outer_classname, the one file option that differs from row to row.
    const char* outerClassName;
    // Compared as a whole list, so the order of the import statements counts too.
    std::vector<std::string> imports;
    std::vector<std::string> messages;  // top level, in declaration order
    std::vector<std::string> enums;     // top level, in declaration order
    // A type nested in a message is checked by number only. The application state types, for
    // example, list 16 messages and 2 enums at the top level but count 18 and 5, so 2 messages and
    // 3 enums are nested.
    int messageCount;                   // nested ones included
    int enumCount;
    std::vector<ServiceShape> services;
};

// Gives the descriptor of the file that declares the message M. The table stores the function
// itself, not its result, so the descriptor is first asked for when a test calls it.
template <class M>
const FileDescriptor* fileOf() {
    return M::descriptor()->file();
}

// The expected shape of the protocol, one row for each file. The table is built on the first call
// and lives until the program ends, so the reference stays valid. A change to a .proto file that
// adds, moves or renames a top-level type, an import or a method has to be made in its row as
// well, and a new nested type changes the row's counts.
const std::vector<FileShape>& files() {
    static const std::vector<FileShape> shapes = {
        {"v1beta2/import_types.proto",
         fileOf<v1::ImporterInfo>,
         "ImportTypesProto",
         {},
         {"ImporterInfo", "SoftwareInfo", "ImportOptions", "SupportedFeatures", "ImporterDescription"},
         {},
         5,
         0,
         {}},
        {"v1beta2/notifications_types.proto",
         fileOf<v1::RawNotification>,
         "NotificationsTypesProto",
         {},
         {"RawNotification", "PredefinedNotification", "ImportingBrokenPackageNotificationMessage"},
         {"NotificationType"},
         3,
         1,
         {}},
        {"v1beta2/notifications_api.proto",
         fileOf<v1::SendNotificationsRequest>,
         "NotificationsApiProto",
         {"v1beta2/notifications_types.proto"},
         {"SendNotificationsRequest", "SendNotificationsResponse"},
         {},
         2,
         0,
         {{"NotificationsAPI", {{"/content.v1beta2.NotificationsAPI/SendNotifications", false}}}}},
        {"v1beta2/application_state_types.proto",
         fileOf<v1::ApplicationState>,
         "ApplicationStateTypesProto",
         {"v1beta2/import_types.proto", "v1beta2/notifications_types.proto"},
         {"RunningStateInfo", "VersionInfo", "ConfigurationInfo", "ConnectionInfo", "ApiInfo",
          "DownloadingPackageState", "DownloadingCollectionState", "DownloadState", "UserAuthState", "OsUser",
          "ProxySettings", "Importers", "PurchaseStatus", "DownloadCollectionStatus",
          "ApplicationStateNotifications", "ApplicationState"},
         {"ApplicationStateChange", "ProxyType"},
         18,
         5,
         {}},
        {"v1beta2/application_state_api.proto",
         fileOf<v1::GetApplicationStateRequest>,
         "ApplicationStateApiProto",
         {"v1beta2/application_state_types.proto"},
         {"WaitForStateChangeRequest", "WaitForStateChangeResponse", "GetApplicationStateRequest",
          "GetApplicationStateResponse", "ReconnectRequest", "ReconnectResponse", "CheckForUpdateRequest",
          "CheckForUpdateResponse", "PerformUpdateRequest", "PerformUpdateResponse",
          "ChangeWorkingDirectoryRequest", "ChangeWorkingDirectoryResponse", "SetProxyRequest",
          "SetProxyResponse", "OpenResourceRequest", "OpenResourceResponse", "OpenSelectionDialogRequest",
          "OpenSelectionDialogResponse"},
         {},
         18,
         4,
         {{"ApplicationStateAPI",
           {{"/content.v1beta2.ApplicationStateAPI/WaitForStateChange", true},
            {"/content.v1beta2.ApplicationStateAPI/GetApplicationState", false},
            {"/content.v1beta2.ApplicationStateAPI/Reconnect", false},
            {"/content.v1beta2.ApplicationStateAPI/CheckForUpdate", false},
            {"/content.v1beta2.ApplicationStateAPI/PerformUpdate", false},
            {"/content.v1beta2.ApplicationStateAPI/ChangeWorkingDirectory", false},
            {"/content.v1beta2.ApplicationStateAPI/SetProxy", false},
            {"/content.v1beta2.ApplicationStateAPI/OpenResource", false},
            {"/content.v1beta2.ApplicationStateAPI/OpenSelectionDialog", false}}}}},
        {"v1beta2/import_api.proto",
         fileOf<v1::ImportRequest>,
         "ImportApiProto",
         {"v1beta2/import_types.proto"},
         {"ImportRequest", "ImportResponse", "WaitForImportRequest", "WaitForImportResponse",
          "ListImportersRequest", "ListImportersResponse", "CancelRequest", "CancelResponse",
          "WaitForCancelRequest", "WaitForCancelResponse", "UpdateImporterRequest", "UpdateImporterResponse"},
         {},
         12,
         1,
         {{"ImportAPI",
           {{"/content.v1beta2.ImportAPI/Import", false},
            {"/content.v1beta2.ImportAPI/WaitForImport", true},
            {"/content.v1beta2.ImportAPI/ListImporters", false},
            {"/content.v1beta2.ImportAPI/Cancel", false},
            {"/content.v1beta2.ImportAPI/WaitForCancel", true},
            {"/content.v1beta2.ImportAPI/UpdateImporter", false}}}}},
        {"v1beta2/path_types.proto", fileOf<v1::FilePath>, "PathTypesProto", {}, {"FilePath"}, {}, 1, 0, {}},
        {"v1beta2/path_api.proto",
         fileOf<v1::ResolveFilePathsRequest>,
         "PathApiProto",
         {"v1beta2/path_types.proto"},
         {"ResolveFilePathsRequest", "ResolveFilePathsResponse"},
         {},
         2,
         0,
         {{"PathAPI", {{"/content.v1beta2.PathAPI/ResolveFilePaths", false}}}}},
        {"v1beta2/configuration_types.proto",
         fileOf<v1::Configuration>,
         "ConfigurationTypesProto",
         {},
         {"Configuration"},
         {},
         3,
         0,
         {}},
        {"v1beta2/configuration_api.proto",
         fileOf<v1::FindConfigurationRequest>,
         "ConfigurationApiProto",
         {"v1beta2/configuration_types.proto"},
         {"FindConfigurationRequest", "FindConfigurationResponse"},
         {},
         2,
         0,
         {{"ConfigurationAPI", {{"/content.v1beta2.ConfigurationAPI/FindConfiguration", false}}}}},
        {"v1beta2/feedback_api.proto",
         fileOf<v1::RequestPackagesRequest>,
         "FeedbackApiProto",
         {},
         {"RequestPackagesRequest", "RequestPackagesResponse"},
         {},
         2,
         0,
         {{"FeedbackAPI", {{"/content.v1beta2.FeedbackAPI/RequestPackages", false}}}}},
        {"v1beta2/revision_types.proto",
         fileOf<v1::Revision>,
         "RevisionTypesProto",
         {},
         {"Revision", "RevisionIdentity"},
         {},
         2,
         1,
         {}},
        {"v1beta2/revisions_api.proto",
         fileOf<v1::PublishRevisionsRequest>,
         "RevisionsApiProto",
         {"v1beta2/revision_types.proto"},
         {"PublishRevisionsRequest", "PublishRevisionsResponse", "RejectRevisionsRequest",
          "RejectRevisionsResponse", "CreateFromRevisionRequest", "CreateFromRevisionResponse",
          "DeleteRevisionRequest", "DeleteRevisionResponse", "DeleteObsoleteRevisionsRequest",
          "DeleteObsoleteRevisionsResponse"},
         {},
         10,
         0,
         {{"RevisionsAPI",
           {{"/content.v1beta2.RevisionsAPI/PublishRevisions", false},
            {"/content.v1beta2.RevisionsAPI/RejectRevisions", false},
            {"/content.v1beta2.RevisionsAPI/CreateFromRevision", false},
            {"/content.v1beta2.RevisionsAPI/DeleteRevision", false},
            {"/content.v1beta2.RevisionsAPI/DeleteObsoleteRevisions", false}}}}},
        {"v1beta2/stats_api.proto",
         fileOf<v1::RevisionsStatsRequest>,
         "StatsApiProto",
         {},
         {"RevisionsStatsRequest", "RevisionsStatsResponse"},
         {},
         2,
         0,
         {{"StatsAPI", {{"/content.v1beta2.StatsAPI/RevisionsStats", false}}}}},
        {"v1beta2/vendor_types.proto", fileOf<v1::Vendor>, "VendorTypesProto", {}, {"Vendor"}, {}, 1, 1, {}},
        {"v1beta2/vendors_api.proto",
         fileOf<v1::FindVendorsRequest>,
         "VendorsApiProto",
         {"v1beta2/vendor_types.proto"},
         {"FindVendorsRequest", "FindVendorsResponse"},
         {},
         2,
         0,
         {{"VendorsAPI", {{"/content.v1beta2.VendorsAPI/FindVendors", false}}}}},
        {"v1beta2/tag_types.proto",
         fileOf<v1::Tag>,
         "TagTypesProto",
         {},
         {"Tag"},
         {"VisibilityOption"},
         3,
         1,
         {}},
        {"v1beta2/tags_api.proto",
         fileOf<v1::FindAllTagsRequest>,
         "TagsApiProto",
         {"v1beta2/tag_types.proto"},
         {"FindAllTagsRequest", "FindAllTagsResponse", "FindRootTagsRequest", "FindRootTagsResponse",
          "FindChildTagsRequest", "FindChildTagsResponse", "CreateTagsRequest", "CreateTagsResponse",
          "LinkTagsRequest", "LinkTagsResponse", "UnlinkTagsRequest", "UnlinkTagsResponse",
          "UpdateTagRequest", "UpdateTagResponse", "DeleteTagRequest", "DeleteTagResponse", "MoveTagRequest",
          "MoveTagResponse"},
         {},
         23,
         1,
         {{"TagsAPI",
           {{"/content.v1beta2.TagsAPI/FindAllTags", false},
            {"/content.v1beta2.TagsAPI/FindRootTags", false},
            {"/content.v1beta2.TagsAPI/FindChildTags", false},
            {"/content.v1beta2.TagsAPI/CreateTags", false},
            {"/content.v1beta2.TagsAPI/LinkTags", false},
            {"/content.v1beta2.TagsAPI/UnlinkTags", false},
            {"/content.v1beta2.TagsAPI/UpdateTag", false},
            {"/content.v1beta2.TagsAPI/DeleteTag", false},
            {"/content.v1beta2.TagsAPI/MoveTag", false}}}}},
        // The map fields' entry types count among the messages.
        {"v1beta2/package_types.proto",
         fileOf<v1::Package>,
         "PackageTypesProto",
         {"v1beta2/revision_types.proto", "v1beta2/tag_types.proto"},
         {"FindPackagesFilterCriteria",
          "FindPackagesOrderCriteria",
          "FindPackagesLimitCriteria",
          "Package",
          "Price",
          "AvailableImportOptions",
          "PlacementInfo",
          "TextureDimensionsInfo",
          "RandomizationInfo",
          "GlimgenInfo",
          "RGBColor",
          "Vector3",
          "BoundingBox",
          "Representation",
          "PreviewImage",
          "Preview3d",
          "File",
          "Geometry",
          "Material",
          "Asset",
          "Texture",
          "Light",
          "Settings",
          "Extras",
          "Tsscene",
          "MaterialAssignmentInfo",
          "PackageFeature",
          "PackageVariation",
          "PackageFileInfo"},
         {"PackageInfo", "FileFormat", "RepresentationInfo", "FileType"},
         40,
         15,
         {}},
        // The package service the client calls; the availability stream is the 26th method, not the last.
        {"v1beta2/packages_api.proto",
         fileOf<v1::FindPackageByIdRequest>,
         "PackagesApiProto",
         {"v1beta2/package_types.proto", "v1beta2/revision_types.proto"},
         {"FindPackagesRequest",
          "FindPackagesResponse",
          "FindPackageByIdRequest",
          "FindPackageByIdResponse",
          "FindAllPackageRevisionsRequest",
          "FindAllPackageRevisionsResponse",
          "FindAllPackageVariationsRequest",
          "FindAllPackageVariationsResponse",
          "FindPackageInfoRequest",
          "FindPackageInfoResponse",
          "FindAllPackageInfoRequest",
          "FindAllPackageInfoResponse",
          "FindNewerPackagesRevisionsRequest",
          "FindNewerPackagesRevisionsResponse",
          "FindRepresentationByIdRequest",
          "FindRepresentationByIdResponse",
          "FindAllRepresentationsRequest",
          "FindAllRepresentationsResponse",
          "FindRepresentationInfoRequest",
          "FindRepresentationInfoResponse",
          "CreatePackageRequest",
          "CreatePackageResponse",
          "UpdatePackageRequest",
          "UpdatePackageResponse",
          "UpdatePackagesByTagRequest",
          "UpdatePackagesByTagResponse",
          "UpdatePackageInfoRequest",
          "UpdatePackageInfoResponse",
          "UpdatePackagePreviewsRequest",
          "UpdatePackagePreviewsResponse",
          "UpdatePackage3dPreviewsRequest",
          "UpdatePackage3dPreviewsResponse",
          "SetLikedPackageRequest",
          "SetLikedPackageResponse",
          "DeletePackagePreviewRequest",
          "DeletePackagePreviewResponse",
          "DeletePackage3dPreviewRequest",
          "DeletePackage3dPreviewResponse",
          "DeletePackageRequest",
          "DeletePackageResponse",
          "DownloadPackageRequest",
          "DownloadPackageResponse",
          "DownloadPackagesRequest",
          "DownloadPackagesResponse",
          "CancelDownloadingPackagesRequest",
          "CancelDownloadingPackagesResponse",
          "AssignTagsToPackagesRequest",
          "AssignTagsToPackagesResponse",
          "ChangePackagesVisibilityRequest",
          "ChangePackagesVisibilityResponse",
          "WaitForAvailabilityStatusChangeRequest",
          "WaitForAvailabilityStatusChangeResponse",
          "FindPackageFileInfoRequest",
          "FindPackageFileInfoResponse"},
         {},
         55,
         2,
         {{"PackagesAPI",
           {{"/content.v1beta2.PackagesAPI/FindPackages", false},
            {"/content.v1beta2.PackagesAPI/FindPackageById", false},
            {"/content.v1beta2.PackagesAPI/FindAllPackageRevisions", false},
            {"/content.v1beta2.PackagesAPI/FindAllPackageVariations", false},
            {"/content.v1beta2.PackagesAPI/FindPackageInfo", false},
            {"/content.v1beta2.PackagesAPI/FindAllPackageInfo", false},
            {"/content.v1beta2.PackagesAPI/FindRepresentationById", false},
            {"/content.v1beta2.PackagesAPI/FindAllRepresentations", false},
            {"/content.v1beta2.PackagesAPI/FindNewerPackagesRevisions", false},
            {"/content.v1beta2.PackagesAPI/FindRepresentationInfo", false},
            {"/content.v1beta2.PackagesAPI/CreatePackage", false},
            {"/content.v1beta2.PackagesAPI/UpdatePackage", false},
            {"/content.v1beta2.PackagesAPI/UpdatePackagesByTag", false},
            {"/content.v1beta2.PackagesAPI/UpdatePackageInfo", false},
            {"/content.v1beta2.PackagesAPI/UpdatePackagePreviews", false},
            {"/content.v1beta2.PackagesAPI/UpdatePackage3dPreviews", false},
            {"/content.v1beta2.PackagesAPI/SetLikedPackage", false},
            {"/content.v1beta2.PackagesAPI/DeletePackagePreview", false},
            {"/content.v1beta2.PackagesAPI/DeletePackage3dPreview", false},
            {"/content.v1beta2.PackagesAPI/DeletePackage", false},
            {"/content.v1beta2.PackagesAPI/DownloadPackage", false},
            {"/content.v1beta2.PackagesAPI/DownloadPackages", false},
            {"/content.v1beta2.PackagesAPI/CancelDownloadingPackages", false},
            {"/content.v1beta2.PackagesAPI/AssignTagsToPackages", false},
            {"/content.v1beta2.PackagesAPI/ChangePackagesVisibility", false},
            {"/content.v1beta2.PackagesAPI/WaitForAvailabilityStatusChange", true},
            {"/content.v1beta2.PackagesAPI/FindPackageFileInfo", false}}}}},
    };
    return shapes;
}

// GoogleTest finds this overload through the parameter's namespace and uses it when it prints a
// parameter. Without it a failing test would show the raw bytes of the struct in place of the
// file's name.
void PrintTo(const FileShape& shape, std::ostream* os) { *os << shape.name; }

// Adds the message itself, the enums declared directly in it and, by recursion, those of its
// nested messages to the caller's totals. The enums at the file's top level belong to no message,
// so the caller has to count them itself. The entry type that protobuf makes for a map field is a
// nested message and is counted like one written by hand.
void countTypes(const Descriptor* message, int& messages, int& enums) {
    ++messages;
    enums += message->enum_type_count();
    for (int i = 0; i < message->nested_type_count(); ++i)
        countTypes(message->nested_type(i), messages, enums);
}

// "ProxyType" gives "PROXY_TYPE".
std::string upperSnake(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // The character functions of <cctype> are defined only for values of unsigned char and
        // EOF, so a plain char that may be negative must not reach them.
        const unsigned char c = name[i];
        // An underscore goes only where a capital follows something that is not a capital, so a
        // run of capitals stays together: "RGBColor" gives "RGBCOLOR", while "FileType" gives
        // "FILE_TYPE".
        if (i > 0 && std::isupper(c) && !std::isupper(static_cast<unsigned char>(name[i - 1])))
            out.push_back('_');
        out.push_back(static_cast<char>(std::toupper(c)));
    }
    return out;
}

// Checks one enum against the naming rule. For ApplicationStateChange the prefix is
// "APPLICATION_STATE_CHANGE_", and the first enumerator has to be
// "APPLICATION_STATE_CHANGE_INVALID" with the number 0.
void checkEnumNaming(const EnumDescriptor* e) {
    const std::string prefix = upperSnake(e->name()) + "_";
    // Guards the calls of value(0) below. A failed ASSERT leaves only this function; the caller
    // goes on with its next enum.
    ASSERT_GT(e->value_count(), 0) << e->full_name();
    EXPECT_EQ(e->value(0)->number(), 0) << e->full_name();
    EXPECT_EQ(e->value(0)->name(), prefix + "INVALID") << e->full_name();
    // rfind() with position 0 can match only at the start of the name, so it works as a "starts
    // with" test without searching the rest.
    for (int i = 0; i < e->value_count(); ++i)
        EXPECT_EQ(e->value(i)->name().rfind(prefix, 0), 0u) << e->value(i)->full_name();
}

// Checks a message and, by recursion, all that is nested in it. Nested messages form a tree, so
// the recursion ends, even where a field refers back to an enclosing type. Map entry types pass
// through here too; their fields are named "key" and "value" and meet the same rules.
void checkMessageConventions(const Descriptor* message) {
    EXPECT_EQ(message->extension_range_count(), 0) << message->full_name();
    EXPECT_EQ(message->reserved_range_count(), 0) << message->full_name();
    for (int i = 0; i < message->field_count(); ++i) {
        const auto* field = message->field(i);
        // Only the written keyword is refused. Fields of message type and members of a oneof have
        // presence without it and are still allowed.
        EXPECT_FALSE(field->has_optional_keyword()) << field->full_name();
        EXPECT_NE(field->type(), google::protobuf::FieldDescriptor::TYPE_GROUP) << field->full_name();
        // The name is tested character by character, so one wrong name can report several
        // failures, each with the field's full name.
        for (const char c : field->name())
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) ||
                        std::isdigit(static_cast<unsigned char>(c)) || c == '_')
                << "field names are lower snake case: " << field->full_name();
        // Strings, bytes and messages cannot be packed, so the rule holds only for repeated
        // numbers, bools and enums. In proto3 these are packed unless the field says otherwise;
        // the check finds a field that turns it off, which would change its encoding on the wire.
        if (field->is_repeated() && field->is_packable()) {
            EXPECT_TRUE(field->is_packed()) << field->full_name();
        }
    }
    // Enums nested in this message are checked here; those at the file's top level have no message
    // around them and are checked by the test itself.
    for (int i = 0; i < message->enum_type_count(); ++i) checkEnumNaming(message->enum_type(i));
    for (int i = 0; i < message->nested_type_count(); ++i) checkMessageConventions(message->nested_type(i));
}

// Adds nothing to the base class; it gives the tests below a common suite, so that each of them
// runs once for every row of files().
class ProtocolFile : public testing::TestWithParam<FileShape> {};

TEST_P(ProtocolFile, IsRegisteredUnderItsNameWithItsImportsInOrder) {
    const FileShape& shape = GetParam();
    const FileDescriptor* file = shape.descriptor();
    // The lines that follow go through this pointer, so a null one has to end the test here.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->name(), shape.name);
    // The pool holds one descriptor for each registered name, so comparing pointers shows that the
    // name leads to this very file and not just to one with the same content. The folder is part
    // of the name: code generated with another import root would register the file without
    // "v1beta2/" or with more in front of it.
    EXPECT_EQ(google::protobuf::DescriptorPool::generated_pool()->FindFileByName(shape.name), file);
    std::vector<std::string> imports;
    // dependency() gives the imports in the order of the file's import statements, which is what
    // lets the lists be compared directly.
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    EXPECT_EQ(imports, shape.imports);
    // A public import would pass its types on to whoever imports this file, so such a file would
    // offer more than its row says.
    EXPECT_EQ(file->public_dependency_count(), 0);
    EXPECT_EQ(file->weak_dependency_count(), 0);
}

TEST_P(ProtocolFile, DeclaresItsTypesInTableOrder) {
    const FileShape& shape = GetParam();
    const FileDescriptor* file = shape.descriptor();
    std::vector<std::string> messages, enums;
    // The enum count starts with the file's top-level enums, because countTypes() adds only those
    // inside messages. The message count starts at zero, as countTypes() counts each message it is
    // given.
    int messageCount = 0, enumCount = file->enum_type_count();
    for (int i = 0; i < file->message_type_count(); ++i) {
        messages.push_back(file->message_type(i)->name());
        countTypes(file->message_type(i), messageCount, enumCount);
    }
    for (int i = 0; i < file->enum_type_count(); ++i) enums.push_back(file->enum_type(i)->name());
    // Comparing the name lists catches a type that was moved or renamed; the counts below catch a
    // nested type that was added or removed, which the lists do not show.
    EXPECT_EQ(messages, shape.messages);
    EXPECT_EQ(enums, shape.enums);
    EXPECT_EQ(messageCount, shape.messageCount);
    EXPECT_EQ(enumCount, shape.enumCount);
}

TEST_P(ProtocolFile, DeclaresItsServicesWithTheirMethodPaths) {
    const FileShape& shape = GetParam();
    const FileDescriptor* file = shape.descriptor();
    // Has to be an ASSERT: the loop uses the descriptor's index in the row's list, and a service
    // too many would read past its end. A file without services passes with an empty list and
    // skips the loop.
    ASSERT_EQ(file->service_count(), static_cast<int>(shape.services.size()));
    for (int s = 0; s < file->service_count(); ++s) {
        const auto* service = file->service(s);
        const ServiceShape& expected = shape.services[s];
        EXPECT_EQ(service->name(), expected.name);
        // Looks the service up by its full name, such as "content.v1beta2.PathAPI", and expects
        // the same object that the file gave.
        EXPECT_EQ(google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(service->full_name()),
                  service);
        // The same guard for the methods, which are also compared by index.
        ASSERT_EQ(service->method_count(), static_cast<int>(expected.methods.size())) << service->full_name();
        for (int m = 0; m < service->method_count(); ++m) {
            const auto* method = service->method(m);
            // Package, service and method name all go into the path. A rename of any of them still
            // compiles once the callers follow, but a server that knows only the old path would
            // answer the call as unimplemented.
            EXPECT_EQ("/" + service->full_name() + "/" + method->name(), expected.methods[m].path);
            EXPECT_EQ(
                google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(method->full_name()),
                method);
            // Streaming decides the kind of call the generator makes: a server stream is read
            // through a reader object, while a plain call fills in one response. The path does not
            // show the difference, so it is checked separately.
            EXPECT_EQ(method->server_streaming(), expected.methods[m].serverStream) << method->full_name();
            EXPECT_FALSE(method->client_streaming()) << method->full_name();
            // Both message types must come from this package, though not from the same file. A
            // method that took or returned one of protobuf's own types, such as
            // google.protobuf.Empty, would fail here.
            EXPECT_EQ(method->input_type()->file()->package(), "content.v1beta2");
            EXPECT_EQ(method->output_type()->file()->package(), "content.v1beta2");
        }
    }
}

// proto3 in one package, the naming options of other languages only, and the package's naming
// rules: enumerators prefixed with their enum's name, a zero "_INVALID" first, packed repeated
// numbers, no explicit presence, no reserved numbers.
TEST_P(ProtocolFile, FollowsThePackageConventions) {
    const FileShape& shape = GetParam();
    const FileDescriptor* file = shape.descriptor();
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
    EXPECT_EQ(file->package(), "content.v1beta2");
    // Counts extensions declared at the file's top level; the extension ranges of the messages are
    // checked in checkMessageConventions().
    EXPECT_EQ(file->extension_count(), 0);
    // The options are compared through the file's descriptor message, which holds them just as the
    // file sets them.
    google::protobuf::FileDescriptorProto proto;
    file->CopyTo(&proto);
    // All rows share these values except the outer class name. Fields that are not set here are
    // expected to be unset in the file as well.
    google::protobuf::FileOptions expected;
    expected.set_java_package("com.content.v1beta2");
    expected.set_java_outer_classname(shape.outerClassName);
    expected.set_java_multiple_files(true);
    expected.set_go_package("contentv1beta2");
    expected.set_objc_class_prefix("CXX");
    expected.set_csharp_namespace("Content.V1Beta2");
    // The doubled backslash is C++ escaping; the option's value has a single one.
    expected.set_php_namespace("Content\\V1Beta2");
    // Comparing the serialised options covers all of them at once: an option that is missing,
    // differs or was added changes the bytes, even one that this test does not name. The bytes say
    // little to a reader, so a failure also prints the file's options as text.
    EXPECT_EQ(proto.options().SerializeAsString(), expected.SerializeAsString())
        << proto.options().DebugString();
    // Top-level enums are checked here, and the loop after it reaches the nested ones through
    // their messages.
    for (int i = 0; i < file->enum_type_count(); ++i) checkEnumNaming(file->enum_type(i));
    for (int i = 0; i < file->message_type_count(); ++i) checkMessageConventions(file->message_type(i));
}

// Makes the last part of the test's name from the file's: "v1beta2/import_api.proto" is cut to
// "import_api" and becomes "ImportApi". GoogleTest takes only letters, digits and underscores in
// such a name, so the slash and the dot have to go. The names must also be unique within the
// suite: two files that differ only in their folder would clash.
std::string fileTestName(const testing::TestParamInfo<FileShape>& info) {
    std::string name = info.param.name;
    // Without a slash find() gives npos, and npos + 1 wraps round to 0, so the whole name is kept.
    name = name.substr(name.find('/') + 1);
    name = name.substr(0, name.find('.'));
    std::string out;
    bool upper = true;
    for (const char c : name) {
        // The underscore itself is dropped and makes the next character a capital. As the flag
        // starts out true, the first letter becomes one too.
        if (c == '_') {
            upper = true;
            continue;
        }
        out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
    }
    return out;
}

// The full name of a test reads, for example,
// "Astrel/ProtocolFile.DeclaresItsTypesInTableOrder/ImportApi", which can be used to filter for
// one file. A new row in files() is enough to run all the tests of the suite on another file.
INSTANTIATE_TEST_SUITE_P(Astrel, ProtocolFile, testing::ValuesIn(files()), fileTestName);

// The services the client calls have generated stubs that it makes from its channel with the
// generator's factory; making one opens no connection.
TEST(ProtocolStubs, ClientStubsComeFromTheChannel) {
    // Checked while compiling: each stub can stand in wherever its interface is expected, which
    // lets code that takes the interface be given another implementation. A service generated
    // without its gRPC part would fail to compile here.
    static_assert(std::is_base_of_v<v1::ApplicationStateAPI::StubInterface, v1::ApplicationStateAPI::Stub>);
    static_assert(std::is_base_of_v<v1::ImportAPI::StubInterface, v1::ImportAPI::Stub>);
    static_assert(std::is_base_of_v<v1::PackagesAPI::StubInterface, v1::PackagesAPI::Stub>);
    static_assert(std::is_base_of_v<v1::PathAPI::StubInterface, v1::PathAPI::Stub>);
    // Nothing needs to listen at this address, since the test makes no call. The channel is
    // created without connecting; gRPC connects when a call or an explicit request needs it.
    const auto channel = grpc::CreateChannel("127.0.0.1:9", grpc::InsecureChannelCredentials());
    // Each stub is a temporary that is gone at the end of its statement; the channel outlives them
    // and is shared by all four.
    EXPECT_NE(v1::ApplicationStateAPI::NewStub(channel), nullptr);
    EXPECT_NE(v1::ImportAPI::NewStub(channel), nullptr);
    EXPECT_NE(v1::PackagesAPI::NewStub(channel), nullptr);
    EXPECT_NE(v1::PathAPI::NewStub(channel), nullptr);
    // The argument false only asks for the state; true would tell an idle channel to start
    // connecting. The channel is still idle at this point, which shows that making the stubs did
    // not start a connection.
    EXPECT_EQ(channel->GetState(false), GRPC_CHANNEL_IDLE);
}

}  // namespace
