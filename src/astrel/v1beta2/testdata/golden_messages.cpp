/*
 * Tables that pin the protobuf wire form of the content.v1beta2 messages. A golden row pairs
 * expected bytes, in a small text notation, with a function that builds the same message through
 * the generated setters; goldenMessages() joins the arrays, one per proto file, into one list on
 * first use. retainedBytes() lists input bytes beside the bytes they turn into when written again,
 * and rejectedBytes() lists input that does not parse. wireBytes() turns the notation into real
 * bytes, and hexText() prints bytes as hex pairs. A change to a builder needs the matching change
 * in its row's notation, lengths included.
 */
#include "src/astrel/v1beta2/testdata/golden_messages.h"

#include <cctype>
#include <iterator>
#include <stdexcept>

#include "v1beta2/application_state_api.pb.h"
#include "v1beta2/application_state_types.pb.h"
#include "v1beta2/configuration_api.pb.h"
#include "v1beta2/configuration_types.pb.h"
#include "v1beta2/feedback_api.pb.h"
#include "v1beta2/import_api.pb.h"
#include "v1beta2/import_types.pb.h"
#include "v1beta2/notifications_api.pb.h"
#include "v1beta2/notifications_types.pb.h"
#include "v1beta2/package_types.pb.h"
#include "v1beta2/packages_api.pb.h"
#include "v1beta2/path_api.pb.h"
#include "v1beta2/path_types.pb.h"
#include "v1beta2/revision_types.pb.h"
#include "v1beta2/revisions_api.pb.h"
#include "v1beta2/stats_api.pb.h"
#include "v1beta2/tag_types.pb.h"
#include "v1beta2/tags_api.pb.h"
#include "v1beta2/vendor_types.pb.h"
#include "v1beta2/vendors_api.pb.h"

namespace astrel_golden {

namespace {

namespace v1 = content::v1beta2;

// Ids as the client writes them: 36 lower-case characters, no braces.
#define IMPORTER_ID "5f0c9b6e-2d4a-4c1e-9a53-0b7e6d2c8f41"
// Both ids are 36 characters long, so a field that holds one has the length byte 24, which is hex
// for 36. They are macros because the rows paste them between quoted pieces of notation, and only
// string literals can be joined that way. The same macro feeds the setters, so the expected bytes
// and the built message change together.
#define PACKAGE_ID "b3e1c2d4-7a8f-4e2b-9c6d-1f0a2b3c4d5e"
// The client's importer record: name "empty" until it is given one, its process id 4242.
#define CLIENT_IMPORTER "0A 05 \"empty\" 12 24 \"" IMPORTER_ID "\" 18 92 21"

// Builder for the rows whose message has no field set. Protobuf writes such a message as zero
// bytes, so these rows expect an empty notation. Instantiated with a message type, as in
// empty<v1::CancelResponse>, it stands in the same column as the lambdas, and the concrete pointer
// is converted to a Built on return.
template <class M>
Built empty() {
    return std::make_unique<M>();
}

// Sets the three values that CLIENT_IMPORTER spells out as bytes, so the two have to change
// together. The process id 4242 is 33 * 128 + 18, and a varint writes the low seven bits first: 18
// with the continuation bit is 92, then 33 is 21. The record is 7 + 38 + 3 = 48 bytes long, hence
// the 0A 30 in the messages that embed it.
void setClientImporter(v1::ImporterInfo* importer) {
    importer->set_name("empty");
    importer->set_importer_id(IMPORTER_ID);
    importer->set_process_id(4242);
}

// The name takes 2 + 7 bytes and the version 2 + 5, so a field that embeds this record has the
// length 16, written 10. WaitForImportRequestOfClient uses it for the plugin and again for the
// host, and a longer version text would change both lengths there.
void setKestrix(v1::SoftwareInfo* software) {
    software->set_name("Kestrix");
    software->set_version("2.0.1");
}

// A field starts with its tag, field number * 8 + wire type: 0A is field 1 with wire type 2 (a
// length follows), 12 is field 2 of the same kind, 18 is field 3 with wire type 0 (a varint). A
// row holds the proto file, a name, the expected bytes and the builder. The order of setter calls
// matters only within repeated fields and oneofs, since the bytes are written in field order.
const GoldenMessage importTypes[] = {
    {"v1beta2/import_types.proto", "ImporterInfoOfClient", CLIENT_IMPORTER,
     [] {
         // The message is made with its concrete type so that the generated setters can be called,
         // and is then moved into a Built. Naming Built in the return statement gives the lambdas
         // one return type whatever message they make; without it each would return its own
         // unique_ptr type.
         auto m = std::make_unique<v1::ImporterInfo>();
         setClientImporter(m.get());
         return Built(std::move(m));
     }},
    {"v1beta2/import_types.proto", "SoftwareInfoKestrixNoIcon", "0A 07 \"Kestrix\" 12 05 \"2.0.1\"",
     [] {
         auto m = std::make_unique<v1::SoftwareInfo>();
         setKestrix(m.get());
         return Built(std::move(m));
     }},
    {"v1beta2/import_types.proto", "ImportOptionsOffered", "08 01",
     [] {
         auto m = std::make_unique<v1::ImportOptions>();
         m->set_triplanar_mapping(true);
         return Built(std::move(m));
     }},
    {"v1beta2/import_types.proto", "SupportedFeaturesOfClient", "10 01 38 01",
     [] {
         auto m = std::make_unique<v1::SupportedFeatures>();
         // materials is field 2, tag 10, and ies_lights is field 7, tag 38 (7 * 8 = 56). Flags
         // left false write nothing, so these four bytes are the whole message and a reader takes
         // the missing flags as false.
         m->set_materials(true);
         m->set_ies_lights(true);
         return Built(std::move(m));
     }},
    {"v1beta2/import_types.proto", "SupportedFeaturesAll", "08 01 10 01 18 01 20 01 28 01 30 01 38 01 40 01",
     [] {
         auto m = std::make_unique<v1::SupportedFeatures>();
         // The eight flags are fields 1 to 8, so the tags climb in steps of 8 from 08 to 40. All
         // are below field 16 and fit in one byte each, which makes the message 8 * 2 = 16 bytes
         // long.
         m->set_presets(true);
         m->set_materials(true);
         m->set_decals(true);
         m->set_procedural_materials(true);
         m->set_enmesh(true);
         m->set_tsscene(true);
         m->set_ies_lights(true);
         m->set_displacement_materials(true);
         return Built(std::move(m));
     }},
    {"v1beta2/import_types.proto", "ImporterDescriptionEmptyOptions", "0A 02 18 07 22 00",
     [] {
         auto m = std::make_unique<v1::ImporterDescription>();
         m->mutable_importer()->set_process_id(7);
         // Calling the mutable accessor is enough to make a submessage present, and one that is
         // present but empty is written as its tag and a zero length, here 22 00. Without this
         // call the row would end at 18 07.
         m->mutable_supported_import_options();
         return Built(std::move(m));
     }},
};

// The type numbers can be read off the rows: INFO is 2, ERROR is 3 and WARNING is 4. Number 0 is
// the default and is not written, which is why RawNotificationInvalidType, built with nothing set,
// expects no bytes.
const GoldenMessage notificationsTypes[] = {
    {"v1beta2/notifications_types.proto", "RawNotificationWarning", "08 04 12 02 \"hi\"",
     [] {
         auto m = std::make_unique<v1::RawNotification>();
         m->set_type(v1::NOTIFICATION_TYPE_WARNING);
         m->set_message("hi");
         return Built(std::move(m));
     }},
    {"v1beta2/notifications_types.proto", "RawNotificationInvalidType", "", empty<v1::RawNotification>},
    {"v1beta2/notifications_types.proto", "PredefinedNotificationWithoutMessage", "08 03",
     [] {
         auto m = std::make_unique<v1::PredefinedNotification>();
         m->set_type(v1::NOTIFICATION_TYPE_ERROR);
         return Built(std::move(m));
     }},
    {"v1beta2/notifications_types.proto", "PredefinedNotificationEmptyBrokenPackage", "12 00",
     [] {
         auto m = std::make_unique<v1::PredefinedNotification>();
         // The type stays at 0 and is left out, so field 2 stands alone as 12 00. The row keeps a
         // broken-package record without content apart from a missing one, which is the case in
         // PredefinedNotificationWithoutMessage.
         m->mutable_importing_broken_package();
         return Built(std::move(m));
     }},
    {"v1beta2/notifications_types.proto", "PredefinedNotificationBrokenPackage",
     "08 02 12 05 0A 01 \"p\" 10 03",
     [] {
         auto m = std::make_unique<v1::PredefinedNotification>();
         m->set_type(v1::NOTIFICATION_TYPE_INFO);
         // Both lines reach the same submessage: the first call creates it and the second returns
         // it again. Its content is 0A 01 "p" (3 bytes) and 10 03 (2 bytes), so the outer field
         // starts 12 05. ImportingBrokenPackage expects the same five bytes on their own.
         m->mutable_importing_broken_package()->set_package_id("p");
         m->mutable_importing_broken_package()->set_revision_number(3);
         return Built(std::move(m));
     }},
    {"v1beta2/notifications_types.proto", "ImportingBrokenPackage", "0A 01 \"p\" 10 03",
     [] {
         auto m = std::make_unique<v1::ImportingBrokenPackageNotificationMessage>();
         m->set_package_id("p");
         m->set_revision_number(3);
         return Built(std::move(m));
     }},
};

const GoldenMessage notificationsApi[] = {
    {"v1beta2/notifications_api.proto", "SendNotificationsRequestOfEach", "0A 01 \"i\" 12 00 1A 02 08 02",
     [] {
         auto m = std::make_unique<v1::SendNotificationsRequest>();
         m->set_importer_id("i");
         // Adding an element is enough to have it written, even with none of its fields set: the
         // raw notification becomes 12 00. Were empty elements dropped, the reader would count
         // fewer entries than were added. The predefined one follows as 1A 02 08 02.
         m->add_raw_notifications();
         m->add_predefined_notifications()->set_type(v1::NOTIFICATION_TYPE_INFO);
         return Built(std::move(m));
     }},
    {"v1beta2/notifications_api.proto", "SendNotificationsResponse", "",
     empty<v1::SendNotificationsResponse>},
};

// ApplicationState is spread over three rows here, which set fields 4 and 14, field 6, and fields
// 12 and 13. Its fields 1 and 2 are set by GetApplicationStateResponseAsRead in the next table.
const GoldenMessage applicationStateTypes[] = {
    {"v1beta2/application_state_types.proto", "RunningStateRunning", "08 02",
     [] {
         auto m = std::make_unique<v1::RunningStateInfo>();
         m->set_running_state(v1::RunningStateInfo::RUNNING_STATE_RUNNING);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "VersionInfoAll",
     "0A 06 \"2021.1\" 12 01 \"7\" 1A 06 \"2021.2\" 22 01 \"r\" 2A 01 \"d\"",
     [] {
         auto m = std::make_unique<v1::VersionInfo>();
         // The current and the latest version have different texts, 2021.1 in field 1 and 2021.2
         // in field 3, so exchanging them would change the bytes. The build number is a string as
         // well: "7" is written as 12 01 "7" and not as a varint.
         m->set_current_version("2021.1");
         m->set_build_number("7");
         m->set_latest_version("2021.2");
         m->set_release_notes_url("r");
         m->set_download_url("d");
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "ConfigurationInfoAll",
     "0A 01 \"w\" 12 01 \"f\" 1A 01 \"b\" 22 01 \"l\" 2A 01 \"d\" 30 01",
     [] {
         auto m = std::make_unique<v1::ConfigurationInfo>();
         // Each text field gets its own letter, so two fields that changed places would show in
         // the bytes. offline, field 6, is the one varint of the row, 30 01.
         m->set_working_directory("w");
         m->set_frontend_url("f");
         m->set_backend_url("b");
         m->set_log_file_directory("l");
         m->set_default_working_directory("d");
         m->set_offline(true);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "DownloadingPackage", "0A 01 \"p\" 10 02 18 AC 02",
     [] {
         auto m = std::make_unique<v1::DownloadingPackageState>();
         m->set_package_id("p");
         m->set_revision_number(2);
         // 300 does not fit in seven bits: it is 2 * 128 + 44, written as AC (44 plus the
         // continuation bit) and 02. The downloaded size is not set, so field 4 does not appear.
         m->set_total_size(300);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "DownloadingCollection", "0A 01 \"c\" 10 03 18 02 20 05 28 01",
     [] {
         auto m = std::make_unique<v1::DownloadingCollectionState>();
         m->set_id("c");
         // The sizes and the package counts get four different values, 3, 2, 5 and 1, so that
         // fields 2 to 5 can be told apart. In both pairs the total comes before the downloaded
         // amount: 10 03 18 02 for the sizes, 20 05 28 01 for the packages.
         m->set_total_size(3);
         m->set_downloaded_size(2);
         m->set_total_packages(5);
         m->set_downloaded_packages(1);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "UserAuthAnonymous", "0A 02 08 01 18 01",
     [] {
         auto m = std::make_unique<v1::UserAuthState>();
         // The user is field 1 and supports_ula is field 3. The license, field 2, is never touched
         // and leaves a gap in the numbers; UserAuthLicense fills that field and leaves these two
         // out.
         m->mutable_user()->set_anonymous(true);
         m->set_supports_ula(true);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "UserAuthLicense", "12 06 0A 01 \"a\" 22 01 \"b\"",
     [] {
         auto m = std::make_unique<v1::UserAuthState>();
         m->mutable_license()->set_product_code("a");
         // The sub type is field 4 of the license, tag 22, so the numbers jump from 1 to 4 inside
         // this record. Each text takes 3 bytes, which gives the outer 12 06.
         m->mutable_license()->set_product_sub_type("b");
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "ProxySettingsHttp", "08 02 12 01 \"h\" 18 90 3F",
     [] {
         auto m = std::make_unique<v1::ProxySettings>();
         m->set_type(v1::PROXY_TYPE_HTTP);
         m->set_host("h");
         // 8080 is 63 * 128 + 16, so the low part is written first as 90 (16 plus the continuation
         // bit) and then 3F, which is 63.
         m->set_port(8080);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "ProxySettingsNegativePort", "18 FF FF FF FF FF FF FF FF FF 01",
     [] {
         auto m = std::make_unique<v1::ProxySettings>();
         // A negative number in a plain integer field is extended to 64 bits before it is written.
         // For -1 all 64 bits are ones: nine bytes of seven ones each, FF, hold 63 of them, and
         // the last bit makes the final 01. That is ten bytes after the tag, however small the
         // number looks.
         m->set_port(-1);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "ImportersOneDescription", "0A 04 2A 02 38 01",
     [] {
         auto m = std::make_unique<v1::Importers>();
         // One chain creates a list entry, a features record in it and a flag in that. The lengths
         // build up from the inside: 38 01 is two bytes, 2A 02 turns them into four, and 0A 04
         // wraps those. When an inner field changes, the lengths around it have to be counted
         // again.
         m->add_importers()->mutable_supported_features()->set_ies_lights(true);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "PurchaseAlreadyPurchased", "0A 01 \"p\" 10 06",
     [] {
         auto m = std::make_unique<v1::PurchaseStatus>();
         m->set_package_id("p");
         m->set_purchase_error(v1::PurchaseStatus::PURCHASE_ERROR_PURCHASE_ALREADY_PURCHASED_PACKAGE);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "DownloadCollectionEmpty", "08 04 10 02",
     [] {
         auto m = std::make_unique<v1::DownloadCollectionStatus>();
         m->set_tag_id(4);
         m->set_error(v1::DownloadCollectionStatus::ERROR_EMPTY_COLLECTION);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "NotificationsOfEach", "0A 00 12 02 08 05",
     [] {
         auto m = std::make_unique<v1::ApplicationStateNotifications>();
         m->add_raw_notifications();
         // SUCCESS is 5. The raw list is field 1 and the predefined list field 2 in this message,
         // while in SendNotificationsRequest they are 2 and 3, because the importer id takes field
         // 1 there.
         m->add_predefined_notifications()->set_type(v1::NOTIFICATION_TYPE_SUCCESS);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "StateOnlineWithUpdates", "22 02 08 01 70 01",
     [] {
         auto m = std::make_unique<v1::ApplicationState>();
         m->mutable_connection_info()->set_online(true);
         // Field 14 has the tag 14 * 8 = 112, hex 70. The connection record before it is field 4,
         // 22 02 08 01, and the fields between the two are unset and leave no trace.
         m->set_packages_updates_available(true);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "StateOneEmptyDownload", "32 02 0A 00",
     [] {
         auto m = std::make_unique<v1::ApplicationState>();
         // The chain makes two levels present: the download state, field 6, holds two bytes, and
         // those are one empty entry, 0A 00. A reader sees a list with one package that has no id,
         // which is not the same as an empty list.
         m->mutable_download_state()->add_downloading_packages();
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "StateLastFields", "62 02 08 01 6A 00",
     [] {
         auto m = std::make_unique<v1::ApplicationState>();
         // Fields 12 and 13 are length-delimited, so their tags are 12 * 8 + 2 = 98 (62) and 13 *
         // 8 + 2 = 106 (6A). The notifications record is present but empty and ends the message
         // with 6A 00.
         m->mutable_download_collection_status()->set_tag_id(1);
         m->mutable_notifications();
         return Built(std::move(m));
     }},
};

const GoldenMessage applicationStateApi[] = {
    {"v1beta2/application_state_api.proto", "WaitForStateChangeRequestPacked", "0A 02 01 05",
     [] {
         auto m = std::make_unique<v1::WaitForStateChangeRequest>();
         // A repeated enum is packed: one tag, the length in bytes, then the numbers in the order
         // they were added. STOPPING is 1 and DOWNLOAD_PROGRESS is 5, which gives 0A 02 01 05.
         // retainedBytes() reaches the same bytes from the unpacked form 08 01 08 05.
         m->add_changes(v1::APPLICATION_STATE_CHANGE_STOPPING);
         m->add_changes(v1::APPLICATION_STATE_CHANGE_DOWNLOAD_PROGRESS);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "WaitForStateChangeResponseChangeOnly", "08 05",
     [] {
         auto m = std::make_unique<v1::WaitForStateChangeResponse>();
         // current_state is left unset, so the answer carries the change number alone.
         // WaitForStateChangeResponseEmptyState sets a state without content and gets an extra 12
         // 00, and a reader can tell the two apart by asking whether the field is present.
         m->set_changed_state(v1::APPLICATION_STATE_CHANGE_DOWNLOAD_PROGRESS);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "WaitForStateChangeResponseEmptyState", "08 01 12 00",
     [] {
         auto m = std::make_unique<v1::WaitForStateChangeResponse>();
         m->set_changed_state(v1::APPLICATION_STATE_CHANGE_STOPPING);
         m->mutable_current_state();
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "GetApplicationStateRequest", "",
     empty<v1::GetApplicationStateRequest>},
    {"v1beta2/application_state_api.proto", "GetApplicationStateResponseAsRead",
     "0A 12 0A 02 08 02 12 08 0A 06 \"2021.1\" 22 02 08 01",
     [] {
         auto m = std::make_unique<v1::GetApplicationStateResponse>();
         // Three records share one state, and the pointer saves walking down to it again. They
         // take 4 bytes (0A 02 08 02), 10 bytes (12 08 around the version text) and 4 bytes (22 02
         // 08 01), in all 18, so the state starts with 0A 12.
         auto* state = m->mutable_current_state();
         state->mutable_running_state_info()->set_running_state(v1::RunningStateInfo::RUNNING_STATE_RUNNING);
         state->mutable_version_info()->set_current_version("2021.1");
         state->mutable_connection_info()->set_online(true);
         return Built(std::move(m));
     }},
    // The download progress as the client reads it: package, revision, total and downloaded size.
    {"v1beta2/application_state_api.proto", "GetApplicationStateResponseDownload",
     "0A 32 32 30 0A 2E 0A 24 \"" PACKAGE_ID "\" 10 02 18 E8 07 20 FA 01",
     [] {
         auto m = std::make_unique<v1::GetApplicationStateResponse>();
         // Three lengths depend on each other here. The entry is 38 + 2 + 3 + 3 = 46 bytes (2E),
         // the download state adds a tag and a length for 48 (30), and the application state adds
         // two more for 50 (32).
         auto* download = m->mutable_current_state()->mutable_download_state()->add_downloading_packages();
         download->set_package_id(PACKAGE_ID);
         download->set_revision_number(2);
         // 1000 is 7 * 128 + 104, written as E8 07, and the 250 below is 1 * 128 + 122, written as
         // FA 01. A total under 128 would take one byte less, and the three lengths in front would
         // each shrink by one.
         download->set_total_size(1000);
         download->set_downloaded_size(250);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "GetApplicationStateResponseWithoutState", "",
     empty<v1::GetApplicationStateResponse>},
    {"v1beta2/application_state_api.proto", "ReconnectRequest", "", empty<v1::ReconnectRequest>},
    {"v1beta2/application_state_api.proto", "ReconnectResponse", "", empty<v1::ReconnectResponse>},
    {"v1beta2/application_state_api.proto", "CheckForUpdateRequest", "", empty<v1::CheckForUpdateRequest>},
    {"v1beta2/application_state_api.proto", "CheckForUpdateResponseFalse", "",
     empty<v1::CheckForUpdateResponse>},
    {"v1beta2/application_state_api.proto", "CheckForUpdateResponseTrue", "08 01",
     [] {
         auto m = std::make_unique<v1::CheckForUpdateResponse>();
         // True is written as 08 01, while false writes nothing, as CheckForUpdateResponseFalse
         // shows. On the wire the answer "no update" is therefore an empty message.
         m->set_update_available(true);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "PerformUpdateRequest", "", empty<v1::PerformUpdateRequest>},
    {"v1beta2/application_state_api.proto", "PerformUpdateResponse", "", empty<v1::PerformUpdateResponse>},
    {"v1beta2/application_state_api.proto", "ChangeWorkingDirectoryRequest", "0A 02 \"/w\"",
     [] {
         auto m = std::make_unique<v1::ChangeWorkingDirectoryRequest>();
         m->set_working_directory("/w");
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "ChangeWorkingDirectoryDownloading", "08 04",
     [] {
         auto m = std::make_unique<v1::ChangeWorkingDirectoryResponse>();
         // Status 4 fills the whole message. A status of 0 would be left out and could not be told
         // from an answer without a status.
         m->set_status(v1::ChangeWorkingDirectoryResponse::STATUS_DOWNLOAD_IN_PROGRESS);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "SetProxyRequestAuto", "0A 02 08 01",
     [] {
         auto m = std::make_unique<v1::SetProxyRequest>();
         // AUTO is 1, while HTTP is 2 in ProxySettingsHttp. Host and port stay unset, so the
         // settings shrink to the two bytes 08 01 behind 0A 02.
         m->mutable_proxy_settings()->set_type(v1::PROXY_TYPE_AUTO);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "SetProxyResponseValid", "08 01",
     [] {
         auto m = std::make_unique<v1::SetProxyResponse>();
         m->set_status(v1::SetProxyResponse::PROXY_STATUS_VALID);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "SetProxyResponseFailedProbes", "12 01 \"a\" 12 00",
     [] {
         auto m = std::make_unique<v1::SetProxyResponse>();
         m->add_failed_probes("a");
         // An empty string in a repeated field is still an element and is written as 12 00,
         // whereas a plain string field that is empty is left out. The status is not set, so the
         // row has no field 1.
         m->add_failed_probes("");
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "OpenResourceDatabase", "08 03",
     [] {
         auto m = std::make_unique<v1::OpenResourceRequest>();
         m->set_type(v1::OpenResourceRequest::RESOURCE_TYPE_DB_DIRECTORY);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "OpenResourceResponse", "", empty<v1::OpenResourceResponse>},
    {"v1beta2/application_state_api.proto", "OpenSelectionDialogDirectory", "08 01 12 01 \"/\"",
     [] {
         auto m = std::make_unique<v1::OpenSelectionDialogRequest>();
         m->set_type(v1::OpenSelectionDialogRequest::DIALOG_TYPE_DIRECTORY);
         m->set_directory("/");
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "OpenSelectionDialogPaths", "0A 01 \"a\" 0A 01 \"b\"",
     [] {
         auto m = std::make_unique<v1::OpenSelectionDialogResponse>();
         // Strings cannot be packed, so each path repeats the tag 0A with its own length, in the
         // order of the calls. Compare WaitForStateChangeRequestPacked, where one tag covers the
         // whole list.
         m->add_paths("a");
         m->add_paths("b");
         return Built(std::move(m));
     }},
};

// ImportRequest and WaitForImportResponse number their fields alike: importer, package, revision,
// options, meta and variation are 1 to 6, so the tags 0A, 12, 18, 22, 2A and 32 occur in both of
// their full rows.
const GoldenMessage importApi[] = {
    // The announcement of an import of our own: importer, package and revision; no field 4, 5, 6.
    {"v1beta2/import_api.proto", "ImportRequestOfClient",
     "0A 30 " CLIENT_IMPORTER " 12 24 \"" PACKAGE_ID "\" 18 03",
     [] {
         auto m = std::make_unique<v1::ImportRequest>();
         setClientImporter(m->mutable_importer());
         m->set_package_id(PACKAGE_ID);
         m->set_revision_number(3);
         return Built(std::move(m));
     }},
    {"v1beta2/import_api.proto", "ImportRequestAll",
     "0A 00 12 01 \"p\" 18 01 22 02 10 01 2A 01 \"m\" 32 01 \"v\"",
     [] {
         auto m = std::make_unique<v1::ImportRequest>();
         // The importer is made present without content, 0A 00, which keeps field 1 in the row
         // without the client's long record. Of the options only real_world_scale, field 2, is
         // set, so that record is 22 02 10 01.
         m->mutable_importer();
         m->set_package_id("p");
         m->set_revision_number(1);
         m->mutable_options()->set_real_world_scale(true);
         m->set_meta("m");
         m->set_variation_id("v");
         return Built(std::move(m));
     }},
    {"v1beta2/import_api.proto", "ImportResponseOk", "08 01 12 01 \"m\"",
     [] {
         auto m = std::make_unique<v1::ImportResponse>();
         // STATUS_OK is 1 and not 0, so success is written, as 08 01. An answer with nothing set
         // would read back with status 0, which is a different value.
         m->set_status(v1::ImportResponse::STATUS_OK);
         m->set_message("m");
         return Built(std::move(m));
     }},
    // The registration that opens the client's import stream.
    {"v1beta2/import_api.proto", "WaitForImportRequestOfClient",
     "0A 30 " CLIENT_IMPORTER
     " 12 10 0A 07 \"Kestrix\" 12 05 \"2.0.1\" 1A 10 0A 07 \"Kestrix\" 12 05 \"2.0.1\" 22 02 08 01 2A 04 10 01 38 01",
     [] {
         auto m = std::make_unique<v1::WaitForImportRequest>();
         setClientImporter(m->mutable_importer());
         setKestrix(m->mutable_plugin());
         setKestrix(m->mutable_host());
         m->mutable_supported_import_options()->set_triplanar_mapping(true);
         // The features record is the content of SupportedFeaturesOfClient, 10 01 38 01, behind 2A
         // 04. The options before it offer triplanar mapping alone, 22 02 08 01, as in
         // ImportOptionsOffered.
         m->mutable_supported_features()->set_materials(true);
         m->mutable_supported_features()->set_ies_lights(true);
         return Built(std::move(m));
     }},
    {"v1beta2/import_api.proto", "WaitForImportResponseRequest",
     "0A 03 18 92 21 12 24 \"" PACKAGE_ID "\" 18 07 22 04 08 01 10 01 2A 01 \"m\" 32 01 \"v\"",
     [] {
         auto m = std::make_unique<v1::WaitForImportResponse>();
         // Only the process id is set in the importer, so the record is 18 92 21, three bytes
         // behind 0A 03. Its name and id are absent and read back as empty strings.
         m->mutable_importer()->set_process_id(4242);
         m->set_package_id(PACKAGE_ID);
         m->set_revision_number(7);
         // The two option lines fill one record: 08 01 and 10 01 make four bytes, hence 22 04. In
         // ImportRequestAll one option gives 22 02.
         m->mutable_options()->set_triplanar_mapping(true);
         m->mutable_options()->set_real_world_scale(true);
         m->set_meta("m");
         m->set_variation_id("v");
         return Built(std::move(m));
     }},
    {"v1beta2/import_api.proto", "ListImportersRequest", "", empty<v1::ListImportersRequest>},
    {"v1beta2/import_api.proto", "ListImportersResponseOneEmpty", "0A 00",
     [] {
         auto m = std::make_unique<v1::ListImportersResponse>();
         m->add_importers();
         return Built(std::move(m));
     }},
    {"v1beta2/import_api.proto", "CancelRequestAll", "0A 01 \"p\" 10 02 1A 01 \"v\"",
     [] {
         auto m = std::make_unique<v1::CancelRequest>();
         // CancelRequest has no importer, so the package is field 1, the revision field 2 and the
         // variation field 3. WaitForCancelResponse puts the importer first, which moves each of
         // them up by one.
         m->set_package_id("p");
         m->set_revision_number(2);
         m->set_variation_id("v");
         return Built(std::move(m));
     }},
    {"v1beta2/import_api.proto", "CancelResponse", "", empty<v1::CancelResponse>},
    {"v1beta2/import_api.proto", "WaitForCancelRequestNamed", "0A 03 0A 01 \"n\"",
     [] {
         auto m = std::make_unique<v1::WaitForCancelRequest>();
         m->mutable_importer()->set_name("n");
         return Built(std::move(m));
     }},
    {"v1beta2/import_api.proto", "WaitForCancelResponseAll", "0A 02 18 01 12 01 \"p\" 18 02 22 01 \"v\"",
     [] {
         auto m = std::make_unique<v1::WaitForCancelResponse>();
         // The importer takes field 1 as 0A 02 18 01. The package that follows is therefore 12 01
         // "p", where CancelRequestAll writes the same text as 0A 01 "p".
         m->mutable_importer()->set_process_id(1);
         m->set_package_id("p");
         m->set_revision_number(2);
         m->set_variation_id("v");
         return Built(std::move(m));
     }},
    {"v1beta2/import_api.proto", "UpdateImporterRequestUtf8", "0A 01 \"i\" 12 02 C3 BC",
     [] {
         auto m = std::make_unique<v1::UpdateImporterRequest>();
         m->set_id("i");
         // The two bytes are the UTF-8 form of one character, and the length on the wire counts
         // bytes, not characters, so it is 02. Escapes keep the value independent of the encoding
         // in which the source file is stored.
         m->set_name("\xC3\xBC");
         return Built(std::move(m));
     }},
    {"v1beta2/import_api.proto", "UpdateImporterResponse", "", empty<v1::UpdateImporterResponse>},
};

const GoldenMessage pathTypes[] = {
    {"v1beta2/path_types.proto", "FilePathResolvedOnly", "30 01",
     [] {
         auto m = std::make_unique<v1::FilePath>();
         // resolved is field 6, so the tag is 30. The five fields before it are at their defaults
         // and take no room; a path that is resolved but empty is two bytes long.
         m->set_resolved(true);
         return Built(std::move(m));
     }},
    {"v1beta2/path_types.proto", "FilePathAll",
     "0A 01 \"t\" 12 02 \"/a\" 1A 01 \"c\" 22 01 \"d\" 28 05 30 01",
     [] {
         auto m = std::make_unique<v1::FilePath>();
         m->set_token("t");
         m->set_absolute("/a");
         // The checksum of a path is a string, 1A 01 "c", while the checksum of a Revision is a
         // number. The size and the resolved flag after the texts are varints, 28 05 and 30 01.
         m->set_checksum("c");
         m->set_description("d");
         m->set_size(5);
         m->set_resolved(true);
         return Built(std::move(m));
     }},
    {"v1beta2/path_types.proto", "FilePathNegativeSize", "28 FF FF FF FF FF FF FF FF FF 01",
     [] {
         auto m = std::make_unique<v1::FilePath>();
         // A size of -1 takes the same ten bytes as the negative port in
         // ProxySettingsNegativePort, behind the tag of field 5. The field is signed, so the
         // reader gets -1 back and not a large positive number.
         m->set_size(-1);
         return Built(std::move(m));
     }},
};

const GoldenMessage pathApi[] = {
    // As the client sends it: package, revision and the tokens; no variation.
    {"v1beta2/path_api.proto", "ResolveFilePathsRequestOfClient",
     "0A 24 \"" PACKAGE_ID "\" 10 02 1A 0B \"mesh.tsmesh\" 1A 09 \"mat.tsmat\"",
     [] {
         auto m = std::make_unique<v1::ResolveFilePathsRequest>();
         m->set_package_id(PACKAGE_ID);
         m->set_revision_number(2);
         // Each token is an entry of field 3 with its own length: 11 bytes (0B) for mesh.tsmesh
         // and 9 for mat.tsmat. A different name in a setter needs both its text and its length
         // changed in the row.
         m->add_tokens("mesh.tsmesh");
         m->add_tokens("mat.tsmat");
         return Built(std::move(m));
     }},
    {"v1beta2/path_api.proto", "ResolveFilePathsRequestTokensOnly", "1A 01 \"a\" 1A 00",
     [] {
         auto m = std::make_unique<v1::ResolveFilePathsRequest>();
         m->add_tokens("a");
         // The empty token is written as 1A 00 and keeps its place in the list, so the reader
         // still finds two tokens.
         m->add_tokens("");
         return Built(std::move(m));
     }},
    {"v1beta2/path_api.proto", "ResolveFilePathsRequestVariation", "22 01 \"v\"",
     [] {
         auto m = std::make_unique<v1::ResolveFilePathsRequest>();
         m->set_variation_id("v");
         return Built(std::move(m));
     }},
    {"v1beta2/path_api.proto", "ResolveFilePathsResponseTwo", "0A 0A 0A 01 \"t\" 12 03 \"/tt\" 30 01 0A 00",
     [] {
         auto m = std::make_unique<v1::ResolveFilePathsResponse>();
         // The first path holds 3 + 5 + 2 = 10 bytes (token, absolute path, resolved flag), so it
         // starts 0A 0A. The second one is added without content and becomes 0A 00; its resolved
         // flag reads back as false.
         auto* path = m->add_paths();
         path->set_token("t");
         path->set_absolute("/tt");
         path->set_resolved(true);
         m->add_paths();
         return Built(std::move(m));
     }},
};

const GoldenMessage configurationTypes[] = {
    {"v1beta2/configuration_types.proto", "ConfigurationOneFeature",
     "08 01 12 0A 0A 01 \"a\" 32 05 0A 01 \"b\" 10 01",
     [] {
         auto m = std::make_unique<v1::Configuration>();
         m->set_enabled(true);
         // The option is 0A 01 "b" 10 01, five bytes. As field 6 of the feature it becomes 32 05,
         // and with the feature's own code in front the feature has 3 + 2 + 5 = 10 bytes, hence 12
         // 0A.
         auto* feature = m->add_features();
         feature->set_code("a");
         auto* option = feature->add_options();
         option->set_code("b");
         option->set_is_default(true);
         return Built(std::move(m));
     }},
    {"v1beta2/configuration_types.proto", "ConfigurationDisabled", "", empty<v1::Configuration>},
    {"v1beta2/configuration_types.proto", "FeatureFlags", "10 01 18 01 20 01 28 01",
     [] {
         // The underscore is how the generated C++ code names a nested message:
         // Configuration_Feature is the Feature declared inside Configuration.
         auto m = std::make_unique<v1::Configuration_Feature>();
         // The four flags are fields 2 to 5. The code, field 1, and the options, field 6, are left
         // out, so the row starts at tag 10 and stops at 28.
         m->set_is_optional(true);
         m->set_auto_include(true);
         m->set_controls_meshes(true);
         m->set_controls_materials(true);
         return Built(std::move(m));
     }},
    {"v1beta2/configuration_types.proto", "OptionDefault", "10 01",
     [] {
         auto m = std::make_unique<v1::Configuration_Option>();
         m->set_is_default(true);
         return Built(std::move(m));
     }},
};

const GoldenMessage configurationApi[] = {
    {"v1beta2/configuration_api.proto", "FindConfigurationRequest", "0A 01 \"p\"",
     [] {
         auto m = std::make_unique<v1::FindConfigurationRequest>();
         m->set_package_id("p");
         return Built(std::move(m));
     }},
    {"v1beta2/configuration_api.proto", "FindConfigurationResponseEnabled", "0A 02 08 01",
     [] {
         auto m = std::make_unique<v1::FindConfigurationResponse>();
         // An enabled configuration is 0A 02 08 01. Since a disabled one without features writes
         // nothing itself, it would be just 0A 00 in this answer, still distinct from
         // FindConfigurationResponseWithout, where the field is absent.
         m->mutable_configuration()->set_enabled(true);
         return Built(std::move(m));
     }},
    {"v1beta2/configuration_api.proto", "FindConfigurationResponseWithout", "",
     empty<v1::FindConfigurationResponse>},
};

const GoldenMessage feedbackApi[] = {
    {"v1beta2/feedback_api.proto", "RequestPackagesRequest", "0A 04 \"more\"",
     [] {
         auto m = std::make_unique<v1::RequestPackagesRequest>();
         m->set_body("more");
         return Built(std::move(m));
     }},
    {"v1beta2/feedback_api.proto", "RequestPackagesResponse", "", empty<v1::RequestPackagesResponse>},
};

const GoldenMessage revisionTypes[] = {
    {"v1beta2/revision_types.proto", "RevisionPublished", "08 03 10 80 80 80 80 08 18 02 20 01",
     [] {
         auto m = std::make_unique<v1::Revision>();
         m->set_number(3);
         // This is 2 to the power 31, one more than a signed 32-bit number can hold. The low 28
         // bits are zero and fill four bytes with only the continuation bit, 80; what is left is
         // 8, the fifth byte. The field is unsigned, so it is not stretched to ten bytes as a
         // negative number would be.
         m->set_release_date(2147483648u);
         m->set_status(v1::Revision::REVISION_STATUS_PUBLISHED);
         // The revision's checksum is a number, 20 01, and the published status before it is 2.
         // RevisionAllZero is the opposite case: with each field at zero the message has no bytes.
         m->set_checksum(1);
         return Built(std::move(m));
     }},
    {"v1beta2/revision_types.proto", "RevisionAllZero", "", empty<v1::Revision>},
    {"v1beta2/revision_types.proto", "RevisionIdentityWithoutNumber", "0A 01 \"p\"",
     [] {
         auto m = std::make_unique<v1::RevisionIdentity>();
         // The number is left out, and the reader gets 0 for it. RevisionIdentityAll has the same
         // package with revision 4 and is longer by 10 04.
         m->set_package_id("p");
         return Built(std::move(m));
     }},
    {"v1beta2/revision_types.proto", "RevisionIdentityAll", "0A 01 \"p\" 10 04",
     [] {
         auto m = std::make_unique<v1::RevisionIdentity>();
         m->set_package_id("p");
         m->set_revision_number(4);
         return Built(std::move(m));
     }},
};

const GoldenMessage revisionsApi[] = {
    {"v1beta2/revisions_api.proto", "PublishRevisionsTwo", "0A 03 0A 01 \"a\" 0A 05 0A 01 \"b\" 10 02",
     [] {
         auto m = std::make_unique<v1::PublishRevisionsRequest>();
         m->add_revisions()->set_package_id("a");
         // The pointer is kept because each call of add_revisions adds an element; calling it
         // again for the number would make a third identity. The first identity is three bytes, 0A
         // 03, and this one has two more for its revision, 0A 05.
         auto* second = m->add_revisions();
         second->set_package_id("b");
         second->set_revision_number(2);
         return Built(std::move(m));
     }},
    {"v1beta2/revisions_api.proto", "PublishRevisionsResponse", "", empty<v1::PublishRevisionsResponse>},
    {"v1beta2/revisions_api.proto", "RejectRevisionsOneEmpty", "0A 00",
     [] {
         auto m = std::make_unique<v1::RejectRevisionsRequest>();
         m->add_revisions();
         return Built(std::move(m));
     }},
    {"v1beta2/revisions_api.proto", "RejectRevisionsResponse", "", empty<v1::RejectRevisionsResponse>},
    {"v1beta2/revisions_api.proto", "CreateFromRevisionEmptyIdentity", "0A 00",
     [] {
         auto m = std::make_unique<v1::CreateFromRevisionRequest>();
         // The source revision is present with nothing in it, which writes 0A 00. Without the call
         // the message would be empty.
         m->mutable_src_revision();
         return Built(std::move(m));
     }},
    {"v1beta2/revisions_api.proto", "CreateFromRevisionResponse", "08 04",
     [] {
         auto m = std::make_unique<v1::CreateFromRevisionResponse>();
         m->set_new_revision_number(4);
         return Built(std::move(m));
     }},
    {"v1beta2/revisions_api.proto", "DeleteRevisionWithoutIdentity", "", empty<v1::DeleteRevisionRequest>},
    {"v1beta2/revisions_api.proto", "DeleteRevisionEmptyIdentity", "0A 00",
     [] {
         auto m = std::make_unique<v1::DeleteRevisionRequest>();
         // With this call the request names an identity, though an empty one, and is 0A 00.
         // DeleteRevisionWithoutIdentity expects no bytes, so the two rows pin the difference
         // between present and absent.
         m->mutable_revision();
         return Built(std::move(m));
     }},
    {"v1beta2/revisions_api.proto", "DeleteRevisionResponsePackageDeleted", "08 01",
     [] {
         auto m = std::make_unique<v1::DeleteRevisionResponse>();
         m->set_package_deleted(true);
         return Built(std::move(m));
     }},
    {"v1beta2/revisions_api.proto", "DeleteObsoleteRevisionsRequest", "",
     empty<v1::DeleteObsoleteRevisionsRequest>},
    {"v1beta2/revisions_api.proto", "DeleteObsoleteRevisionsResponse", "",
     empty<v1::DeleteObsoleteRevisionsResponse>},
};

const GoldenMessage statsApi[] = {
    {"v1beta2/stats_api.proto", "RevisionsStatsRequest", "", empty<v1::RevisionsStatsRequest>},
    {"v1beta2/stats_api.proto", "RevisionsStatsZero", "", empty<v1::RevisionsStatsResponse>},
    // 2^31 takes five bytes and reads back as an unsigned number.
    {"v1beta2/stats_api.proto", "RevisionsStatsLarge", "08 80 80 80 80 08 10 FF FF FF FF 0F",
     [] {
         auto m = std::make_unique<v1::RevisionsStatsResponse>();
         m->set_total_size(2147483648u);
         // The largest unsigned 32-bit number has 32 ones: four bytes with seven ones and the
         // continuation bit, FF, and a last byte with the remaining four, 0F. As a signed number
         // the same bits would be -1 and take ten bytes.
         m->set_obsolete_revisions_size(4294967295u);
         return Built(std::move(m));
     }},
};

const GoldenMessage vendorTypes[] = {
    {"v1beta2/vendor_types.proto", "VendorPartnerBrand", "0A 03 \"abc\" 10 02",
     [] {
         auto m = std::make_unique<v1::Vendor>();
         m->set_id("abc");
         // The vendor types show up in the rows as numbers: BASIC is 1, PARTNER_BRAND is 2 and
         // PARTNER_AGENCY is 3. The default, 0, is not written, so VendorDefault is empty.
         m->set_type(v1::Vendor::TYPE_PARTNER_BRAND);
         return Built(std::move(m));
     }},
    {"v1beta2/vendor_types.proto", "VendorDefault", "", empty<v1::Vendor>},
    {"v1beta2/vendor_types.proto", "VendorAll",
     "0A 01 \"i\" 10 03 1A 01 \"n\" 22 01 \"e\" 28 01 32 01 \"w\" 3A 01 \"B\" 42 01 \"s\" 4A 01 \"d\"",
     [] {
         auto m = std::make_unique<v1::Vendor>();
         // The message's fields 1 to 9 are set, and each text has its own letter. The capital B
         // marks the big logo, field 7, and s the small one, field 8, so the two would not pass
         // for each other.
         m->set_id("i");
         m->set_type(v1::Vendor::TYPE_PARTNER_AGENCY);
         m->set_name("n");
         m->set_email("e");
         m->set_visible(true);
         m->set_website("w");
         m->set_logo_big("B");
         m->set_logo_small("s");
         m->set_description("d");
         return Built(std::move(m));
     }},
};

const GoldenMessage vendorsApi[] = {
    {"v1beta2/vendors_api.proto", "FindVendorsRequest", "", empty<v1::FindVendorsRequest>},
    {"v1beta2/vendors_api.proto", "FindVendorsResponseOneEmpty", "0A 00",
     [] {
         auto m = std::make_unique<v1::FindVendorsResponse>();
         m->add_vendors();
         return Built(std::move(m));
     }},
    {"v1beta2/vendors_api.proto", "FindVendorsResponseTwo", "0A 03 0A 01 \"a\" 0A 02 10 01",
     [] {
         auto m = std::make_unique<v1::FindVendorsResponse>();
         m->add_vendors()->set_id("a");
         // The second vendor has a type and no id, so its record is 10 01, while the first has an
         // id and no type, 0A 01 "a". An element is complete in itself; nothing carries over from
         // the one before it.
         m->add_vendors()->set_type(v1::Vendor::TYPE_BASIC);
         return Built(std::move(m));
     }},
};

// Tag.TagPresentation and CreateTagsRequest.TagOptions share their fields 1 to 8.
template <class P>
void setPresentation(P* presentation) {
    // A template works here because the two message types share only the names of their setters,
    // not a base class that has them. The texts l, c, p, d, o and h differ, which keeps the logo
    // "o" in field 7 and the hero "h" in field 8 apart.
    presentation->set_label("l");
    presentation->set_color("c");
    presentation->set_well_known(true);
    presentation->set_preview("p");
    presentation->set_visibility(true);
    presentation->set_description("d");
    presentation->set_logo("o");
    presentation->set_hero("h");
}

const GoldenMessage tagTypes[] = {
    {"v1beta2/tag_types.proto", "TagIdAndParents", "08 05 12 03 01 AC 02",
     [] {
         auto m = std::make_unique<v1::Tag>();
         m->set_id(5);
         m->add_parents(1);
         // The packed parents are 1 in one byte and 300 in two, AC 02. The length in front counts
         // bytes and not entries, so it is 03 for two parents.
         m->add_parents(300);
         return Built(std::move(m));
     }},
    {"v1beta2/tag_types.proto", "TagEmptyPresentation", "1A 00",
     [] {
         auto m = std::make_unique<v1::Tag>();
         // The presentation is present but empty, 1A 00. A reader that asks only for the label
         // gets an empty string both here and when the presentation is absent.
         m->mutable_presentation();
         return Built(std::move(m));
     }},
    {"v1beta2/tag_types.proto", "TagLikedPackages", "2A 02 10 01",
     [] {
         auto m = std::make_unique<v1::Tag>();
         // liked is field 2 of the nested record, 10 01, and the record is field 5 of the tag, 2A
         // 02. The other three flags are false and are not written.
         m->mutable_tagged_packages()->set_liked(true);
         return Built(std::move(m));
     }},
    {"v1beta2/tag_types.proto", "TagOrder", "22 02 02 01",
     [] {
         auto m = std::make_unique<v1::Tag>();
         // The entries go out in the order in which they were added, 2 before 1. Nothing sorts
         // them, which is what a field that holds an order needs.
         m->add_order(2);
         m->add_order(1);
         return Built(std::move(m));
     }},
    // The one field the client reads: the label, compared whole.
    {"v1beta2/tag_types.proto", "TagPresentationAsRead", "0A 04 \"Wall\"",
     [] {
         auto m = std::make_unique<v1::Tag_TagPresentation>();
         m->set_label("Wall");
         return Built(std::move(m));
     }},
    {"v1beta2/tag_types.proto", "TagPresentationAll",
     "0A 01 \"l\" 12 01 \"c\" 18 01 22 01 \"p\" 28 01 32 01 \"d\" 3A 01 \"o\" 42 01 \"h\" 4A 01 \"t\"",
     [] {
         auto m = std::make_unique<v1::Tag_TagPresentation>();
         setPresentation(m.get());
         // The translated label is field 9 and exists only in the tag's presentation, so it is set
         // here and not in setPresentation(), which also has to compile for TagOptions. It
         // accounts for the closing 4A 01 "t".
         m->set_translated_label("t");
         return Built(std::move(m));
     }},
    {"v1beta2/tag_types.proto", "TaggedPackagesAll", "08 01 10 01 18 01 20 01",
     [] {
         auto m = std::make_unique<v1::Tag_TaggedPackages>();
         m->set_downloaded(true);
         m->set_liked(true);
         m->set_purchased(true);
         m->set_for_update(true);
         return Built(std::move(m));
     }},
};

const GoldenMessage tagsApi[] = {
    {"v1beta2/tags_api.proto", "FindAllTagsVisible", "08 02",
     [] {
         auto m = std::make_unique<v1::FindAllTagsRequest>();
         // The visibility options are INVISIBLE 1, VISIBLE 2 and BOTH 3, as the rows for the root
         // and child tags show. The value 0 would leave the request empty.
         m->set_visibility_option(v1::VISIBILITY_OPTION_VISIBLE);
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "FindAllTagsResponseTwo", "0A 02 08 01 0A 00",
     [] {
         auto m = std::make_unique<v1::FindAllTagsResponse>();
         m->add_tags()->set_id(1);
         m->add_tags();
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "FindRootTagsInvisible", "08 01",
     [] {
         auto m = std::make_unique<v1::FindRootTagsRequest>();
         m->set_visibility_option(v1::VISIBILITY_OPTION_INVISIBLE);
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "FindRootTagsResponseLabelled", "0A 0A 08 02 1A 06 0A 04 \"Wall\"",
     [] {
         auto m = std::make_unique<v1::FindRootTagsResponse>();
         // The tag's content is 08 02 and 1A 06 followed by 0A 04 "Wall": 2 + 2 + 6 = 10 bytes, so
         // the list entry starts 0A 0A. The second 0A is a length and not a tag.
         auto* tag = m->add_tags();
         tag->set_id(2);
         tag->mutable_presentation()->set_label("Wall");
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "FindChildTagsBoth", "08 0C 10 03",
     [] {
         auto m = std::make_unique<v1::FindChildTagsRequest>();
         // The tag id 12 is 0C in hex. The option takes field 2 here because the id comes first;
         // in FindAllTagsRequest and FindRootTagsRequest it is field 1.
         m->set_tag_id(12);
         m->set_visibility_option(v1::VISIBILITY_OPTION_BOTH);
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "FindChildTagsResponseNone", "", empty<v1::FindChildTagsResponse>},
    {"v1beta2/tags_api.proto", "CreateTagsOneOfEach", "0A 03 0A 01 \"a\" 12 02 08 03",
     [] {
         auto m = std::make_unique<v1::CreateTagsRequest>();
         // The new tags and the parents are two separate lists, fields 1 and 2. Each parent is a
         // record around its id, 12 02 08 03, and not a bare number as in LinkTagsRequest.
         m->add_tags()->set_label("a");
         m->add_parents()->set_parent_id(3);
         return Built(std::move(m));
     }},
    // The presentation's fields 1 to 8, without the translated label.
    {"v1beta2/tags_api.proto", "TagOptionsAll",
     "0A 01 \"l\" 12 01 \"c\" 18 01 22 01 \"p\" 28 01 32 01 \"d\" 3A 01 \"o\" 42 01 \"h\"",
     [] {
         auto m = std::make_unique<v1::CreateTagsRequest_TagOptions>();
         setPresentation(m.get());
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "ParentOptions", "08 07",
     [] {
         auto m = std::make_unique<v1::CreateTagsRequest_ParentOptions>();
         m->set_parent_id(7);
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "CreateTagsResponseOne", "0A 02 08 09",
     [] {
         auto m = std::make_unique<v1::CreateTagsResponse>();
         m->add_tags()->set_id(9);
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "LinkTags", "0A 02 03 04 10 01",
     [] {
         auto m = std::make_unique<v1::LinkTagsRequest>();
         // The ids are packed, 0A 02 03 04, and the single parent follows as an ordinary varint,
         // 10 01. retainedBytes() has the same message arriving with its ids unpacked.
         m->add_tag_ids(3);
         m->add_tag_ids(4);
         m->set_parent_id(1);
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "LinkTagsResponse", "", empty<v1::LinkTagsResponse>},
    {"v1beta2/tags_api.proto", "UnlinkTags", "0A 02 AC 02 10 02",
     [] {
         auto m = std::make_unique<v1::UnlinkTagsRequest>();
         // One id of 300 gives a packed field with the length 02, since the length counts the two
         // bytes of AC 02. A single entry is packed too.
         m->add_tag_ids(300);
         m->set_parent_id(2);
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "UnlinkTagsResponse", "", empty<v1::UnlinkTagsResponse>},
    // A oneof member that is set is written even at its default.
    {"v1beta2/tags_api.proto", "UpdateTagEmptyLabel", "12 00",
     [] {
         auto m = std::make_unique<v1::UpdateTagRequest>();
         m->set_label("");
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "UpdateTagNotWellKnown", "20 00",
     [] {
         auto m = std::make_unique<v1::UpdateTagRequest>();
         // Setting a oneof member to false still records that it was set, so 20 00 is written. The
         // request can thus ask to clear the flag; with nothing written it would be the same as
         // UpdateTagNothing.
         m->set_well_known(false);
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "UpdateTagSelector", "0A 02 08 09",
     [] {
         auto m = std::make_unique<v1::UpdateTagRequest>();
         m->mutable_selector()->set_id(9);
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "UpdateTagNothing", "", empty<v1::UpdateTagRequest>},
    {"v1beta2/tags_api.proto", "UpdateTagNullPreview", "30 01",
     [] {
         auto m = std::make_unique<v1::UpdateTagRequest>();
         m->set_preview("p");
         // The preview and this flag are members of one oneof, so setting the flag clears the
         // preview set just before. Only 30 01 is written and the text "p" never reaches the wire.
         m->set_is_null_preview(true);
         return Built(std::move(m));
     }},
    // Hero and logo numbered 10 and 11 here, the other way round from the presentation.
    {"v1beta2/tags_api.proto", "UpdateTagAll",
     "0A 02 08 01 12 01 \"l\" 1A 01 \"c\" 20 01 2A 01 \"p\" 3A 02 02 03 40 00 4A 01 \"d\" 52 01 \"h\" 5A 01 \"o\"",
     [] {
         auto m = std::make_unique<v1::UpdateTagRequest>();
         m->mutable_selector()->set_id(1);
         m->set_label("l");
         m->set_color("c");
         m->set_well_known(true);
         // The flag is_null_preview is left out of this row on purpose of the oneof: setting it
         // after this line would remove the preview, and setting it before would be undone here.
         // Field 6 is therefore the one number missing between 1 and 11.
         m->set_preview("p");
         m->add_parents(2);
         m->add_parents(3);
         // False is written here as 40 00 because the visibility has presence, in contrast to the
         // flag liked in FilterNotLikedWritesNothing, which disappears when it is false.
         m->set_visibility(false);
         m->set_description("d");
         m->set_hero("h");
         m->set_logo("o");
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "TagSelector", "08 09",
     [] {
         auto m = std::make_unique<v1::UpdateTagRequest_TagSelector>();
         m->set_id(9);
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "UpdateTagResponse", "", empty<v1::UpdateTagResponse>},
    {"v1beta2/tags_api.proto", "DeleteTag", "08 05",
     [] {
         auto m = std::make_unique<v1::DeleteTagRequest>();
         m->set_tag_id(5);
         return Built(std::move(m));
     }},
    // A child tag's id is a number, an assigned package's a string.
    {"v1beta2/tags_api.proto", "DeleteTagResponseOneOfEach",
     "0A 05 08 02 12 01 \"c\" 12 06 0A 01 \"p\" 12 01 \"a\"",
     [] {
         auto m = std::make_unique<v1::DeleteTagResponse>();
         // The child is 08 02 12 01 "c", 2 + 3 = 5 bytes, and the assigned package is 0A 01 "p" 12
         // 01 "a", 3 + 3 = 6 bytes. The first tag of each shows the type of the id: 08 for a
         // number, 0A for a string.
         auto* child = m->add_child_tags();
         child->set_id(2);
         child->set_label("c");
         auto* package = m->add_assigned_packages();
         package->set_id("p");
         package->set_label("a");
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "ChildTag", "08 02 12 01 \"c\"",
     [] {
         auto m = std::make_unique<v1::DeleteTagResponse_ChildTag>();
         m->set_id(2);
         m->set_label("c");
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "AssignedPackage", "0A 01 \"p\"",
     [] {
         auto m = std::make_unique<v1::DeleteTagResponse_AssignedPackage>();
         m->set_id("p");
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "MoveTagAfter", "08 04 28 02",
     [] {
         auto m = std::make_unique<v1::MoveTagRequest>();
         m->set_tag_id(4);
         // The direction is field 5, tag 28, and AFTER is 2. The sibling and the parent are unset,
         // so the tag id is followed directly by 28 02.
         m->set_direction(v1::MoveTagRequest::DIRECTION_AFTER);
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "MoveTagAll", "08 01 10 02 18 03 28 04",
     [] {
         auto m = std::make_unique<v1::MoveTagRequest>();
         // The fields are 1, 2, 3 and 5; tag 20, for field 4, does not occur. MoveTagFieldFourKept
         // in retainedBytes() shows what becomes of a field 4 on input: it is kept as unknown and
         // written after the direction.
         m->set_tag_id(1);
         m->set_sibling_id(2);
         m->set_parent_id(3);
         m->set_direction(v1::MoveTagRequest::DIRECTION_BOTTOM);
         return Built(std::move(m));
     }},
    {"v1beta2/tags_api.proto", "MoveTagResponse", "08 03 10 01",
     [] {
         auto m = std::make_unique<v1::MoveTagResponse>();
         m->set_tag_order(3);
         m->set_needs_refresh(true);
         return Built(std::move(m));
     }},
};

// Doubles as little-endian IEEE 754: 0.5, 1, 2, 50, 100.
#define HALF "00 00 00 00 00 00 E0 3F"
// 1 is 1.0 * 2^0. The exponent is stored with 1023 added, 3FF in hex, and the fraction is zero,
// which gives 3FF0 followed by zeros. The lowest byte comes first on the wire, so F0 3F ends the
// notation.
#define ONE "00 00 00 00 00 00 F0 3F"
// The exponent of 2 is 1, stored as 1024 or hex 400; the fraction is zero, so only the last byte,
// 40, is not zero.
#define TWO "00 00 00 00 00 00 00 40"
// 50 is 1.5625 * 2^5. The exponent is stored as 1028 (404) and the fraction 0.5625 is 9/16, one
// hex digit 9, so the number starts 4049 and is written with 49 40 at its end.
#define FIFTY "00 00 00 00 00 00 49 40"
// 100 is twice 50, so the fraction digit 9 stays and the exponent goes up by one, from 404 to 405:
// 4059, written with 59 40 at its end.
#define HUNDRED "00 00 00 00 00 00 59 40"
// A package as the client reads it: ready to import, named "Chair", one tag labelled "3D Models",
// current revision 2, size 1000.
#define PACKAGE_AS_READ "10 03 22 1D 0A 05 \"Chair\" 3A 0D 1A 0B 0A 09 \"3D Models\" 42 02 08 02 50 E8 07"
// A representation as the client reads it: id, name, targets HIGH and MEDIUM, and the files of its
// geometry, material, light, one texture and one asset.
#define REPRESENTATION_AS_READ                                                                                      \
    "12 01 \"r\" 1A 01 \"n\" 2A 02 04 05 32 0C 0A 0A 12 08 \"g.tsmesh\" 3A 0B 0A 09 12 07 \"m.tsmat\" 42 05 0A 03 " \
    "12 01 \"l\" 52 09 0A 07 12 05 \"t.png\" 7A 05 0A 03 12 01 \"a\""

// Builds what PACKAGE_AS_READ spells out, and must change with it. The details hold 7 bytes of
// name, 15 of tag, 4 of revision and 3 of size, in all 29 (1D). With the availability and the
// details' own tag and length the package is 2 + 2 + 29 = 33 bytes, the 0A 21 in
// FindPackageByIdResponseAsRead.
void setPackageAsRead(v1::Package* package) {
    package->set_availability(v1::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT);
    auto* details = package->mutable_details();
    details->set_name("Chair");
    // The label sits two records deep. Its 9 characters make 0A 09 and 11 bytes in all, the
    // presentation around them is 1A 0B and 13 bytes, and the tag is 3A 0D. The space in "3D
    // Models" counts as a character of the text.
    details->add_tags()->mutable_presentation()->set_label("3D Models");
    details->mutable_current_revision()->set_number(2);
    details->set_size(1000);
}

// Builds what REPRESENTATION_AS_READ spells out, so the two belong together. The parts are 3 + 3 +
// 4 + 14 + 13 + 7 + 11 + 7 = 62 bytes, which is the 3E in FindAllRepresentationsResponseAsRead.
void setRepresentationAsRead(v1::Representation* representation) {
    representation->set_id("r");
    representation->set_name("n");
    // HIGH is 4 and MEDIUM is 5, packed in the order added as 2A 02 04 05. LOW, used by other
    // rows, is 6.
    representation->add_targets(v1::Representation::TARGET_3D_HIGH);
    representation->add_targets(v1::Representation::TARGET_3D_MEDIUM);
    // The path sits in a file record inside the geometry. "g.tsmesh" is 8 bytes, the file 10 (0A
    // 0A) and the geometry 12 (32 0C). The format, field 1 of the file, is not set, so the file
    // starts at tag 12.
    representation->mutable_geometry()->mutable_file()->set_path("g.tsmesh");
    representation->mutable_material()->mutable_file()->set_path("m.tsmat");
    representation->mutable_light()->mutable_file()->set_path("l");
    // Textures and assets are lists, so they are added, while geometry, material and light are
    // single records reached through their mutable accessors. On the wire one element looks just
    // like a single record: 52 09 for the texture, 7A 05 for the asset.
    representation->add_textures()->mutable_file()->set_path("t.png");
    representation->add_assets()->mutable_file()->set_path("a");
}

// The placement as the client reads it: origin (1, 0, 2), up direction z 1.
void setPlacementAsRead(v1::PlacementInfo* placement) {
    // y is not set and is left out, so the origin is 09 with 1 and 19 with 2: two fields of 1 + 8
    // bytes, length 18 (12). A reader gets 0 for the missing y.
    placement->mutable_origin()->set_x(1);
    placement->mutable_origin()->set_z(2);
    placement->mutable_up_direction()->set_z(1);
}

// The origin takes 2 + 18 bytes and the up direction 2 + 9, together 31, the 1F that precedes this
// macro in FindPackageInfoResponsePlacement. The number macros stay outside the quotes so that the
// compiler joins the pieces.
#define PLACEMENT_AS_READ "0A 12 09 " ONE " 19 " TWO " 1A 09 19 " ONE

// PreviewImage and Preview3d have the same fields.
template <class M>
Built describedPreview() {
    // One function serves both types because their setters have the same names, and both rows
    // expect 0A 01 "p" 12 01 "d". If one of the types numbered its fields differently, only its
    // own row would need other bytes.
    auto m = std::make_unique<M>();
    m->set_path("p");
    m->set_description("d");
    return Built(std::move(m));
}

// FindNewerPackagesRevisions asks and answers with the same list.
template <class M>
Built oneIdentity() {
    auto m = std::make_unique<M>();
    // The element is fetched once and filled through the pointer, since another add_identities
    // call would append a second identity. Its 3 + 2 bytes give the 0A 05 in both rows.
    auto* identity = m->add_identities();
    identity->set_package_id("p");
    identity->set_revision_number(2);
    return Built(std::move(m));
}

// Geometry, Material, Asset, Light, Settings, Extras and Tsscene hold one file each.
template <class M>
Built withEmptyFile() {
    auto m = std::make_unique<M>();
    // The file is touched but not filled, so the result is 0A 00: the file is field 1 and is
    // present. TextureAll has its own builder because a texture also has a size, a depth and a
    // color space.
    m->mutable_file();
    return Built(std::move(m));
}

const GoldenMessage packageTypes[] = {
    // The two one-member oneofs give presence: false is written, unlike liked's.
    {"v1beta2/package_types.proto", "FilterNotPaid", "30 00",
     [] {
         auto m = std::make_unique<v1::FindPackagesFilterCriteria>();
         // A filter for packages that are not paid differs on the wire from a filter that says
         // nothing about payment. Without presence both would be the same empty message.
         m->set_paid(false);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "FilterWithoutProductUrl", "48 00",
     [] {
         auto m = std::make_unique<v1::FindPackagesFilterCriteria>();
         m->set_has_product_url(false);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "FilterNotLikedWritesNothing", "",
     [] {
         auto m = std::make_unique<v1::FindPackagesFilterCriteria>();
         // liked is a plain flag without presence, so setting it to false leaves the message as it
         // was. A filter can ask for liked packages but has no way to ask for those that are not
         // liked.
         m->set_liked(false);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "FilterStatusesPacked", "12 01 02 1A 02 01 03 22 01 03",
     [] {
         auto m = std::make_unique<v1::FindPackagesFilterCriteria>();
         // The three lists are fields 2, 3 and 4, each packed behind its own length. PUBLISHED is
         // 2, VISIBLE 1, HIDDEN 3 and READY_TO_IMPORT 3; the two visibility numbers keep the order
         // of the calls.
         m->add_revisions_statuses(v1::Revision::REVISION_STATUS_PUBLISHED);
         m->add_visibility_statuses(v1::Package::PACKAGE_VISIBILITY_STATUS_VISIBLE);
         m->add_visibility_statuses(v1::Package::PACKAGE_VISIBILITY_STATUS_HIDDEN);
         m->add_availability_statuses(v1::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "FilterFlags", "0A 02 08 01 28 01 38 01 40 01",
     [] {
         auto m = std::make_unique<v1::FindPackagesFilterCriteria>();
         // The setter ends in an underscore because operator is a keyword of C++. AND is 1 here,
         // and OR is 2 in ExpressionTree.
         m->mutable_expression()->set_operator_(
             v1::FindPackagesFilterCriteria::Expression::LOGICAL_OPERATOR_AND);
         // The flags liked, purchased and for_update are fields 5, 7 and 8. Field 6 between them
         // is paid, which is not set, so the tags go 28, 38, 40.
         m->set_liked(true);
         m->set_purchased(true);
         m->set_for_update(true);
         return Built(std::move(m));
     }},
    // A condition's tag 0 is written once set; a sub-expression holding only a sub-expression.
    {"v1beta2/package_types.proto", "ExpressionTree", "08 02 12 04 08 01 10 00 1A 02 1A 00",
     [] {
         auto m = std::make_unique<v1::FindPackagesFilterCriteria_Expression>();
         m->set_operator_(v1::FindPackagesFilterCriteria::Expression::LOGICAL_OPERATOR_OR);
         auto* condition = m->add_conditions();
         condition->set_operator_(
             v1::FindPackagesFilterCriteria::Expression::Condition::COMPARISON_OPERATOR_EQUAL);
         // The tag belongs to the condition's oneof, so 0 is written as 10 00. With the operator
         // EQUAL, 08 01, the condition is four bytes, 12 04. A search for tag 0 would otherwise
         // look like a condition without an operand.
         condition->set_tag(0);
         // The first call adds an expression and the second adds one inside it. The inner one is
         // empty, 1A 00, and the outer holds those two bytes, 1A 02, so the message type can nest
         // within itself.
         m->add_expressions()->add_expressions();
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "ConditionId", "08 02 22 01 \"i\"",
     [] {
         auto m = std::make_unique<v1::FindPackagesFilterCriteria_Expression_Condition>();
         m->set_operator_(
             v1::FindPackagesFilterCriteria::Expression::Condition::COMPARISON_OPERATOR_NOT_EQUAL);
         m->set_name("n");
         // The name and the id share one oneof, so setting the id drops the name. The row has 22
         // 01 "i" and no 1A; with the two lines the other way round the name would remain instead.
         m->set_id("i");
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "OrderByNameDescending", "08 03 10 02",
     [] {
         auto m = std::make_unique<v1::FindPackagesOrderCriteria>();
         m->set_order_by(v1::FindPackagesOrderCriteria::ORDER_BY_NAME);
         m->set_direction(v1::FindPackagesOrderCriteria::ORDER_DIRECTION_DESCENDING);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "LimitCriteria", "08 0A 10 14",
     [] {
         auto m = std::make_unique<v1::FindPackagesLimitCriteria>();
         // The numbers are hex in the notation: offset 10 is 0A and 20 items are 14. An offset of
         // 0 would be left out, as it is in FindPackagesAllCriteria.
         m->set_offset(10);
         m->set_items(20);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "PackageAsRead", PACKAGE_AS_READ,
     [] {
         auto m = std::make_unique<v1::Package>();
         setPackageAsRead(m.get());
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "PackageOtherRecords", "08 03 1A 00 2A 00 32 00",
     [] {
         auto m = std::make_unique<v1::Package>();
         // Covers the records that PackageAsRead leaves out: visibility 3 in field 1, then
         // identification, presentation and import options as empty records 1A 00, 2A 00 and 32
         // 00. Together the two rows use fields 1 to 6.
         m->set_visibility(v1::Package::PACKAGE_VISIBILITY_STATUS_HIDDEN);
         m->mutable_identification();
         m->mutable_presentation();
         m->mutable_available_import_options();
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "PackageIdentification", "0A 01 \"i\" 12 01 \"v\" 1A 01 \"s\"",
     [] {
         auto m = std::make_unique<v1::Package_PackageIdentification>();
         m->set_id("i");
         m->set_vendor_id("v");
         m->set_signature("s");
         return Built(std::move(m));
     }},
    // Fields 16 and 17 take two-byte tags.
    {"v1beta2/package_types.proto", "PackageDetailsTwoByteTags", "82 01 09 09 " HALF " 8A 01 03 0A 01 \"p\"",
     [] {
         auto m = std::make_unique<v1::Package_PackageDetails>();
         // Field 16 with wire type 2 has the tag 16 * 8 + 2 = 130, too large for one byte, so it
         // is the varint 82 01. Field 17 gives 138, or 8A 01. The price behind the first is 1 + 8
         // = 9 bytes, the preview behind the second 3.
         m->mutable_price()->set_shared_price(0.5);
         m->add_preview_3ds()->set_path("p");
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "PackageDetailsRest",
     "12 01 \"v\" 1A 01 \"l\" 22 01 \"s\" 2A 01 \"L\" 32 00 4A 00 50 FF FF FF FF 0F 58 05 60 06 68 01 72 01 \"u\" "
     "78 01",
     [] {
         auto m = std::make_unique<v1::Package_PackageDetails>();
         // Completes PackageDetails: the fields from 1 to 15 that PACKAGE_AS_READ does not use
         // appear here, and the size, field 10, in both. The lower-case l is the vendor's logo and
         // the capital L the long description.
         m->set_vendor_name("v");
         m->set_vendor_logo("l");
         m->set_short_description("s");
         m->set_long_description("L");
         m->add_preview_images();
         m->mutable_available_revision();
         // The size is the largest unsigned 32-bit number and takes five bytes, FF FF FF FF 0F,
         // where the 1000 in PackageAsRead takes two.
         m->set_size(4294967295u);
         m->set_compressed_size(5);
         m->set_downloads(6);
         m->set_readonly(true);
         m->set_product_url("u");
         // paid is field 15, the last number whose tag fits in one byte: 15 * 8 = 120, hex 78.
         m->set_paid(true);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "PackagePresentationAll", "08 01 10 01 18 01 20 01 28 01",
     [] {
         auto m = std::make_unique<v1::Package_PackagePresentation>();
         m->set_is_new(true);
         m->set_recently_updated(true);
         m->set_featured(true);
         m->set_liked(true);
         m->set_preview(true);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "PriceHalf", "09 " HALF,
     [] {
         auto m = std::make_unique<v1::Price>();
         // A double has wire type 1, so field 1 gets the tag 09, and eight bytes follow without a
         // length in front.
         m->set_shared_price(0.5);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "AvailableImportOptionsBoth", "08 01 10 01",
     [] {
         auto m = std::make_unique<v1::AvailableImportOptions>();
         m->set_triplanar_mapping(true);
         m->set_real_world_scale(true);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "PlacementAsRead", PLACEMENT_AS_READ,
     [] {
         auto m = std::make_unique<v1::PlacementInfo>();
         setPlacementAsRead(m.get());
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "PlacementRest", "10 02 22 0D 0A 00 12 09 09 " ONE " 29 " TWO " 31 " HALF,
     [] {
         auto m = std::make_unique<v1::PlacementInfo>();
         m->set_orientation(v1::PlacementInfo::ORIENTATION_CCW);
         // The box is 0A 00 for the empty minimum and 12 09 with 9 bytes for the maximum, so 2 + 2
         // + 9 = 13 bytes, 22 0D. Touching the minimum keeps it present even though its corner is
         // at zero.
         m->mutable_bounding_box()->mutable_min();
         m->mutable_bounding_box()->mutable_max()->set_x(1);
         // The multipliers are doubles in fields 5 and 6, tags 29 and 31. Their values differ, 2
         // and 0.5, so that space and time cannot be confused. CCW in front is number 2.
         m->set_space_multiplier(2);
         m->set_time_multiplier(0.5);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "TextureDimensions", "09 " HUNDRED " 11 " FIFTY,
     [] {
         auto m = std::make_unique<v1::TextureDimensionsInfo>();
         m->set_width_cm(100);
         m->set_height_cm(50);
         return Built(std::move(m));
     }},
    // One entry only: the order of several is not fixed.
    {"v1beta2/package_types.proto", "RandomizationOneMaterial",
     "0A 12 0A 01 \"m\" 12 0D 20 01 32 09 09 " HALF,
     [] {
         auto m = std::make_unique<v1::RandomizationInfo>();
         // The subscript creates the entry for the key "m" and gives a reference to its value. On
         // the wire a map is a list of small records with the key in field 1 and the value in
         // field 2: 3 bytes of key and 2 + 13 of value make 18, so the entry starts 0A 12.
         auto& parameters = (*m->mutable_randomizable_materials())["m"];
         parameters.set_slot_type(v1::RandomizationInfo::SLOT_TYPE_DIFFUSE);
         // The parameters contain a further set of parameters in field 6. The inner one holds a
         // hue of 0.5, 9 bytes, and with 20 01 for the slot type the value is 2 + 2 + 9 = 13
         // bytes, 12 0D.
         parameters.mutable_next()->set_hue(0.5);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "ColorFrequency", "0A 05 08 FF 01 10 01 11 " HALF,
     [] {
         auto m = std::make_unique<v1::RandomizationInfo_ColorFrequency>();
         // 255 needs eight bits and so two varint bytes, FF 01, while 1 needs one. The color is 3
         // + 2 = 5 bytes, 0A 05, and its unset blue component is left out.
         m->mutable_color()->set_r(255);
         m->mutable_color()->set_g(1);
         m->set_frequency(0.5);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "RandomizationParametersChain", "11 " ONE " 19 " TWO " 2A 00 32 02 32 00",
     [] {
         auto m = std::make_unique<v1::RandomizationInfo_RandomizationParameters>();
         m->set_saturation(1);
         m->set_gamma(2);
         m->add_colors();
         // Two steps down the chain create two records: the inner one is empty, 32 00, and the
         // outer holds it, 32 02. The colors entry before them, 2A 00, is likewise present without
         // content.
         m->mutable_next()->mutable_next();
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "GlimgenExterior", "08 01 12 01 \"v\" 19 " ONE,
     [] {
         auto m = std::make_unique<v1::GlimgenInfo>();
         m->set_type(v1::GlimgenInfo::TYPE_EXTERIOR);
         m->set_version("v");
         m->set_altitude(1);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "RgbColor", "08 01 10 02 18 AC 02",
     [] {
         auto m = std::make_unique<v1::RGBColor>();
         m->set_r(1);
         m->set_g(2);
         // The message takes a component above 255: 300 is written in full as AC 02. The field is
         // an ordinary integer, and nothing in the wire form limits it to a byte.
         m->set_b(300);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "Vector3All", "09 " ONE " 11 " HALF " 19 " TWO,
     [] {
         auto m = std::make_unique<v1::Vector3>();
         m->set_x(1);
         m->set_y(0.5);
         m->set_z(2);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "BoundingBoxEmptyCorners", "0A 00 12 00",
     [] {
         auto m = std::make_unique<v1::BoundingBox>();
         // Both corners are present and empty, 0A 00 12 00. A box whose corners are at the origin
         // is thus not the same as a box without corners.
         m->mutable_min();
         m->mutable_max();
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "RepresentationAsRead", REPRESENTATION_AS_READ,
     [] {
         auto m = std::make_unique<v1::Representation>();
         setRepresentationAsRead(m.get());
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "RepresentationEmptyGeometry", "32 00",
     [] {
         auto m = std::make_unique<v1::Representation>();
         m->mutable_geometry();
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "RepresentationRest",
     "0A 01 \"p\" 22 00 4A 00 5A 02 08 65 62 00 6A 00 72 00",
     [] {
         auto m = std::make_unique<v1::Representation>();
         // Uses the fields that RepresentationAsRead leaves out: 1, 4, 9, 11, 12, 13 and 14. The
         // two rows together run from field 1 to field 15.
         m->set_package_id("p");
         m->add_preview_images();
         m->mutable_settings();
         // The mesh format is 101, hex 65, and fits in one byte, so the file is 08 65 behind 5A
         // 02.
         m->add_files()->set_format(v1::FILE_FORMAT_TSMESH);
         m->mutable_extras();
         m->mutable_info();
         m->mutable_tsscene();
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "RepresentationInfoEmptyAssignment", "0A 00",
     [] {
         auto m = std::make_unique<v1::Representation_Info>();
         // An assignment record without any assignment is 0A 00. It tells the reader that the
         // information exists and is empty, where a missing field says nothing.
         m->mutable_optional_material_assignment_info();
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "PreviewImage", "0A 01 \"p\" 12 01 \"d\"",
     describedPreview<v1::PreviewImage>},
    {"v1beta2/package_types.proto", "Preview3d", "0A 01 \"p\" 12 01 \"d\"", describedPreview<v1::Preview3d>},
    // The formats are numbered in blocks of a hundred.
    {"v1beta2/package_types.proto", "FileTsmat", "08 C9 01 12 07 \"m.tsmat\"",
     [] {
         auto m = std::make_unique<v1::File>();
         // The number is 201 = 1 * 128 + 73, so it is written as C9 (73 plus the continuation bit)
         // and 01. In "m.tsmat" the dot counts as well, which makes 7 bytes.
         m->set_format(v1::FILE_FORMAT_TSMAT);
         m->set_path("m.tsmat");
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "FileMbc", "08 F5 03",
     [] {
         auto m = std::make_unique<v1::File>();
         // 501 is 3 * 128 + 117, written as F5 03.
         m->set_format(v1::FILE_FORMAT_MBC);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "GeometryEmptyFile", "0A 00", withEmptyFile<v1::Geometry>},
    {"v1beta2/package_types.proto", "MaterialEmptyFile", "0A 00", withEmptyFile<v1::Material>},
    {"v1beta2/package_types.proto", "AssetEmptyFile", "0A 00", withEmptyFile<v1::Asset>},
    {"v1beta2/package_types.proto", "TextureAll", "0A 00 10 80 08 18 80 04 20 18 28 02",
     [] {
         auto m = std::make_unique<v1::Texture>();
         m->mutable_file();
         // 1024 is 8 * 128, so its low seven bits are zero: 80 08. The height 512 is 4 * 128, or
         // 80 04, and the 24 bits per pixel are 18 in hex. Different width and height keep fields
         // 2 and 3 apart.
         m->set_width(1024);
         m->set_height(512);
         m->set_bpp(24);
         m->set_color_space(v1::Texture::COLOR_SPACE_SRGB);
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "LightEmptyFile", "0A 00", withEmptyFile<v1::Light>},
    {"v1beta2/package_types.proto", "SettingsEmptyFile", "0A 00", withEmptyFile<v1::Settings>},
    {"v1beta2/package_types.proto", "ExtrasEmptyFile", "0A 00", withEmptyFile<v1::Extras>},
    {"v1beta2/package_types.proto", "TssceneEmptyFile", "0A 00", withEmptyFile<v1::Tsscene>},
    {"v1beta2/package_types.proto", "MaterialByFaceId", "0A 08 08 07 12 04 \"wood\"",
     [] {
         // In this map the key is a number, so the entry for face 7 begins with 08 07, and the
         // text "wood" follows as 12 04. The entry is 2 + 6 = 8 bytes, 0A 08.
         auto m = std::make_unique<v1::MaterialAssignmentInfo>();
         (*m->mutable_materials_by_face_id())[7] = "wood";
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "MaterialByObjectName", "12 0C 0A 05 \"chair\" 12 03 \"oak\"",
     [] {
         // Here the key is a string. The entry is 0A 05 "chair" (7 bytes) and 12 03 "oak" (5
         // bytes), 12 in all, and as the map is field 2 it starts 12 0C.
         auto m = std::make_unique<v1::MaterialAssignmentInfo>();
         (*m->mutable_materials_by_object_name())["chair"] = "oak";
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "PackageFeature", "0A 01 \"c\" 12 01 \"o\"",
     [] {
         auto m = std::make_unique<v1::PackageFeature>();
         m->set_code("c");
         m->set_option("o");
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "PackageVariation", "0A 01 \"v\" 12 00",
     [] {
         auto m = std::make_unique<v1::PackageVariation>();
         m->set_id("v");
         // The variation holds one feature with neither code nor option, 12 00. Filled, such a
         // feature looks as in the row PackageFeature.
         m->add_features();
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "PackageFileInfoAll",
     "0A 02 \"/a\" 12 01 \"c\" 18 06 20 05 2A 01 \"d\" 32 01 \"r\"",
     [] {
         auto m = std::make_unique<v1::PackageFileInfo>();
         m->set_absolute_path("/a");
         m->set_checksum("c");
         // The type is field 3 and the size field 4, 18 06 20 05. FilePath orders the same kind of
         // data differently: its size is field 5, and its field 3 is the checksum.
         m->set_type(v1::FILE_TYPE_TEXTURE);
         m->set_size(5);
         m->set_description("d");
         m->set_remote_path("r");
         return Built(std::move(m));
     }},
    {"v1beta2/package_types.proto", "PackageFileInfoNegativeSize", "20 FF FF FF FF FF FF FF FF FF 01",
     [] {
         auto m = std::make_unique<v1::PackageFileInfo>();
         // The size is signed here as in FilePath, so -1 takes ten bytes, but behind the tag 20
         // because it is field 4.
         m->set_size(-1);
         return Built(std::move(m));
     }},
};

const GoldenMessage packagesApi[] = {
    {"v1beta2/packages_api.proto", "FindPackagesAllCriteria", "0A 02 28 01 12 02 08 03 1A 02 10 0A",
     [] {
         auto m = std::make_unique<v1::FindPackagesRequest>();
         // Each of the three criteria holds one value in two bytes: liked 28 01, order by name 08
         // 03 and ten items 10 0A. The direction and the offset are at their defaults and are not
         // sent.
         m->mutable_filter()->set_liked(true);
         m->mutable_order()->set_order_by(v1::FindPackagesOrderCriteria::ORDER_BY_NAME);
         m->mutable_limit()->set_items(10);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindPackagesResponseCounts", "0A 00 10 0A 18 03 22 00 2A 00 32 00 38 02",
     [] {
         auto m = std::make_unique<v1::FindPackagesResponse>();
         m->add_packages();
         // The three counts differ, 10, 3 and 2, and are not numbered in a row: total and matching
         // are fields 2 and 3, while downloaded is field 7, after the criteria in fields 4 to 6,
         // which are empty here.
         m->set_total_count(10);
         m->set_matching_count(3);
         m->mutable_filter();
         m->mutable_order();
         m->mutable_limit();
         m->set_downloaded_count(2);
         return Built(std::move(m));
     }},
    // As the client asks for a package's category or for an import: no revision.
    {"v1beta2/packages_api.proto", "FindPackageByIdOfClient", "0A 24 \"" PACKAGE_ID "\"",
     [] {
         auto m = std::make_unique<v1::FindPackageByIdRequest>();
         m->set_id(PACKAGE_ID);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindPackageByIdRevision", "0A 01 \"p\" 10 03",
     [] {
         auto m = std::make_unique<v1::FindPackageByIdRequest>();
         m->set_id("p");
         m->set_revision_number(3);
         return Built(std::move(m));
     }},
    // Set through the oneof, revision 0 is written; FindAllPackageVariationsRevisionZero is not.
    {"v1beta2/packages_api.proto", "FindPackageByIdRevisionZero", "10 00",
     [] {
         auto m = std::make_unique<v1::FindPackageByIdRequest>();
         // The revision has presence in this request, so 0 is written as 10 00. Leaving the line
         // out would give an empty message and, for the reader, a request that names no revision.
         m->set_revision_number(0);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindPackageByIdResponseAsRead", "0A 21 " PACKAGE_AS_READ,
     [] {
         auto m = std::make_unique<v1::FindPackageByIdResponse>();
         setPackageAsRead(m->mutable_package());
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindPackageByIdResponseDownloading", "0A 02 10 04",
     [] {
         auto m = std::make_unique<v1::FindPackageByIdResponse>();
         // DOWNLOADING is 4 and READY_TO_IMPORT is 3. Only the availability is set, so the package
         // is two bytes and its details are absent.
         m->mutable_package()->set_availability(v1::Package::PACKAGE_AVAILABILITY_STATUS_DOWNLOADING);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindPackageByIdResponseWithout", "", empty<v1::FindPackageByIdResponse>},
    {"v1beta2/packages_api.proto", "FindAllPackageRevisions", "0A 01 \"p\"",
     [] {
         auto m = std::make_unique<v1::FindAllPackageRevisionsRequest>();
         m->set_id("p");
         return Built(std::move(m));
     }},
    // No field 1: the revisions are field 2.
    {"v1beta2/packages_api.proto", "FindAllPackageRevisionsResponseTwo", "12 02 08 01 12 00",
     [] {
         auto m = std::make_unique<v1::FindAllPackageRevisionsResponse>();
         m->add_revisions()->set_number(1);
         m->add_revisions();
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindAllPackageVariations", "0A 01 \"p\" 10 02",
     [] {
         auto m = std::make_unique<v1::FindAllPackageVariationsRequest>();
         m->set_package_id("p");
         m->set_revision_number(2);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindAllPackageVariationsRevisionZero", "0A 01 \"p\"",
     [] {
         auto m = std::make_unique<v1::FindAllPackageVariationsRequest>();
         m->set_package_id("p");
         // This revision is a plain field without presence, so setting 0 changes nothing and the
         // message ends after the package id. The server cannot tell revision 0 from no revision
         // here.
         m->set_revision_number(0);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindAllPackageVariationsResponseOne", "0A 03 0A 01 \"v\"",
     [] {
         auto m = std::make_unique<v1::FindAllPackageVariationsResponse>();
         m->add_variations()->set_id("v");
         return Built(std::move(m));
     }},
    // The client's two questions per import.
    {"v1beta2/packages_api.proto", "FindPackageInfoPlacement", "0A 24 \"" PACKAGE_ID "\" 10 01",
     [] {
         auto m = std::make_unique<v1::FindPackageInfoRequest>();
         m->set_id(PACKAGE_ID);
         // The kinds of information are numbered placement 1, texture dimensions 2, randomization
         // 3 and glimgen 4. In the request the kind is field 2, in the answer it is field 1.
         m->set_type(v1::PACKAGE_INFO_PLACEMENT);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindPackageInfoTextureDimensions", "0A 24 \"" PACKAGE_ID "\" 10 02",
     [] {
         auto m = std::make_unique<v1::FindPackageInfoRequest>();
         m->set_id(PACKAGE_ID);
         m->set_type(v1::PACKAGE_INFO_TEXTURE_DIMENSIONS);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindPackageInfoResponsePlacement", "08 01 12 1F " PLACEMENT_AS_READ,
     [] {
         auto m = std::make_unique<v1::FindPackageInfoResponse>();
         m->set_type(v1::PACKAGE_INFO_PLACEMENT);
         // The type and the filled member go together here: 08 01 and then field 2 with the 31
         // bytes of the placement, 12 1F. Protobuf does not link the two, so the builder has to
         // set both.
         setPlacementAsRead(m->mutable_placement_info());
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindPackageInfoResponseTextureDimensions",
     "08 02 1A 12 09 " HUNDRED " 11 " FIFTY,
     [] {
         auto m = std::make_unique<v1::FindPackageInfoResponse>();
         m->set_type(v1::PACKAGE_INFO_TEXTURE_DIMENSIONS);
         // Two doubles at 1 + 8 bytes each make 18, hence 1A 12. The setters take whole numbers,
         // which are converted to double, so the bytes are those of 100.0 and 50.0.
         m->mutable_texture_dimensions_info()->set_width_cm(100);
         m->mutable_texture_dimensions_info()->set_height_cm(50);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindPackageInfoResponseEmptyRandomization", "08 03 22 00",
     [] {
         auto m = std::make_unique<v1::FindPackageInfoResponse>();
         m->set_type(v1::PACKAGE_INFO_RANDOMIZATION);
         m->mutable_randomization_info();
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindPackageInfoResponseEmptyGlimgen", "08 04 2A 00",
     [] {
         auto m = std::make_unique<v1::FindPackageInfoResponse>();
         m->set_type(v1::PACKAGE_INFO_GLIMGEN);
         m->mutable_glimgen_info();
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindPackageInfoResponseNoMember", "08 01",
     [] {
         auto m = std::make_unique<v1::FindPackageInfoResponse>();
         // The type says placement, but no member of the oneof is set, so 08 01 is the whole
         // answer. A reader has to check which member is present and cannot rely on the type
         // alone.
         m->set_type(v1::PACKAGE_INFO_PLACEMENT);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindAllPackageInfo", "0A 01 \"p\"",
     [] {
         auto m = std::make_unique<v1::FindAllPackageInfoRequest>();
         m->set_id("p");
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindAllPackageInfoResponseAll", "0A 00 12 00 1A 00 22 00",
     [] {
         auto m = std::make_unique<v1::FindAllPackageInfoResponse>();
         // The four records are separate fields 1 to 4 and can be present together, unlike in
         // FindPackageInfoResponse, where they are members of one oneof and setting one removes
         // another.
         m->mutable_optional_placement_info();
         m->mutable_optional_texture_dimensions_info();
         m->mutable_optional_randomization_info();
         m->mutable_optional_glimgen_info();
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindNewerPackagesRevisions", "0A 05 0A 01 \"p\" 10 02",
     oneIdentity<v1::FindNewerPackagesRevisionsRequest>},
    {"v1beta2/packages_api.proto", "FindNewerPackagesRevisionsResponse", "0A 05 0A 01 \"p\" 10 02",
     oneIdentity<v1::FindNewerPackagesRevisionsResponse>},
    {"v1beta2/packages_api.proto", "FindRepresentationById", "0A 01 \"p\" 12 01 \"r\"",
     [] {
         auto m = std::make_unique<v1::FindRepresentationByIdRequest>();
         m->set_package_id("p");
         m->set_representation_id("r");
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindRepresentationByIdResponseEmpty", "0A 00",
     [] {
         auto m = std::make_unique<v1::FindRepresentationByIdResponse>();
         m->mutable_representation();
         return Built(std::move(m));
     }},
    // As the client sends it: targets LOW, MEDIUM, HIGH packed, the revision always set.
    {"v1beta2/packages_api.proto", "FindAllRepresentationsOfClient",
     "0A 24 \"" PACKAGE_ID "\" 12 03 06 05 04 18 02",
     [] {
         auto m = std::make_unique<v1::FindAllRepresentationsRequest>();
         m->set_package_id(PACKAGE_ID);
         // The targets are packed in the order of the calls, LOW 6, MEDIUM 5, HIGH 4, so the bytes
         // are 06 05 04. Sorting the calls would change the row.
         m->add_targets(v1::Representation::TARGET_3D_LOW);
         m->add_targets(v1::Representation::TARGET_3D_MEDIUM);
         m->add_targets(v1::Representation::TARGET_3D_HIGH);
         m->set_revision_number(2);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindAllRepresentationsRevisionZero", "0A 01 \"p\" 18 00",
     [] {
         auto m = std::make_unique<v1::FindAllRepresentationsRequest>();
         m->set_package_id("p");
         // The revision has presence in this request, so 0 goes out as 18 00.
         // FindAllPackageVariationsRequest drops the same value.
         m->set_revision_number(0);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindAllRepresentationsResponseAsRead", "0A 3E " REPRESENTATION_AS_READ,
     [] {
         auto m = std::make_unique<v1::FindAllRepresentationsResponse>();
         setRepresentationAsRead(m->add_representations());
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindAllRepresentationsResponseTwo",
     "0A 06 12 01 \"a\" 2A 01 05 0A 07 12 01 \"b\" 2A 02 06 04",
     [] {
         auto m = std::make_unique<v1::FindAllRepresentationsResponse>();
         // The first representation is 3 bytes of id and 2A 01 05, 6 in all. The second has two
         // targets, LOW and HIGH, and is one byte longer, 0A 07. The targets keep the order in
         // which they were added, 06 before 04.
         auto* medium = m->add_representations();
         medium->set_id("a");
         medium->add_targets(v1::Representation::TARGET_3D_MEDIUM);
         auto* high = m->add_representations();
         high->set_id("b");
         high->add_targets(v1::Representation::TARGET_3D_LOW);
         high->add_targets(v1::Representation::TARGET_3D_HIGH);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindAllRepresentationsResponseNone", "",
     empty<v1::FindAllRepresentationsResponse>},
    {"v1beta2/packages_api.proto", "FindRepresentationInfo", "0A 01 \"p\" 12 01 \"r\" 18 01",
     [] {
         auto m = std::make_unique<v1::FindRepresentationInfoRequest>();
         m->set_package_id("p");
         m->set_representation_id("r");
         m->set_type(v1::REPRESENTATION_INFO_MATERIAL_ASSIGNMENT);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindRepresentationInfoResponseEmpty", "08 01 12 00",
     [] {
         auto m = std::make_unique<v1::FindRepresentationInfoResponse>();
         m->set_type(v1::REPRESENTATION_INFO_MATERIAL_ASSIGNMENT);
         // The assignment is present and empty, 12 00, which is an answer without any material.
         // Without this call only the type, 08 01, would be sent.
         m->mutable_material_assignment_info();
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "CreatePackageRequest", "", empty<v1::CreatePackageRequest>},
    {"v1beta2/packages_api.proto", "CreatePackageResponse", "", empty<v1::CreatePackageResponse>},
    {"v1beta2/packages_api.proto", "UpdatePackageEmptyPrice", "3A 00",
     [] {
         auto m = std::make_unique<v1::UpdatePackageRequest>();
         // The price record is present without an amount, 3A 00, and so is distinct from a request
         // that leaves the price alone. In UpdatePackageAll the amount 2 adds 9 bytes and gives 3A
         // 09.
         m->mutable_price();
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "UpdatePackageAll",
     "0A 01 \"i\" 12 01 \"n\" 18 01 22 01 \"s\" 2A 01 \"l\" 32 01 \"u\" 3A 09 09 " TWO,
     [] {
         auto m = std::make_unique<v1::UpdatePackageRequest>();
         m->set_id("i");
         m->set_name("n");
         m->set_readonly(true);
         m->set_short_description("s");
         m->set_long_description("l");
         m->set_product_url("u");
         m->mutable_price()->set_shared_price(2);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "UpdatePackageResponseVisible", "0A 02 08 01",
     [] {
         auto m = std::make_unique<v1::UpdatePackageResponse>();
         m->mutable_package()->set_visibility(v1::Package::PACKAGE_VISIBILITY_STATUS_VISIBLE);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "UpdatePackagesByTag", "08 05",
     [] {
         auto m = std::make_unique<v1::UpdatePackagesByTagRequest>();
         m->set_tag_id(5);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "UpdatePackagesByTagResponse", "", empty<v1::UpdatePackagesByTagResponse>},
    // Here the placement is member 3, not 2 as in FindPackageInfoResponse.
    {"v1beta2/packages_api.proto", "UpdatePackageInfoEmptyPlacement", "0A 01 \"p\" 10 01 1A 00",
     [] {
         auto m = std::make_unique<v1::UpdatePackageInfoRequest>();
         m->set_package_id("p");
         m->set_type(v1::PACKAGE_INFO_PLACEMENT);
         // Tag 1A is the placement in this request but the texture dimensions in
         // FindPackageInfoResponse. Bytes cannot be carried over from one message to the other,
         // although the type in front means the same.
         m->mutable_placement_info();
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "UpdatePackageInfoEmptyRandomization", "22 00",
     [] {
         auto m = std::make_unique<v1::UpdatePackageInfoRequest>();
         m->mutable_randomization_info();
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "UpdatePackageInfoGlimgen", "10 04 2A 02 08 01",
     [] {
         auto m = std::make_unique<v1::UpdatePackageInfoRequest>();
         m->set_type(v1::PACKAGE_INFO_GLIMGEN);
         // This member is set only to be replaced: the next line sets another member of the same
         // oneof, and the placement disappears. The row has no 1A, and the type 4 and the glimgen
         // record 2A 02 08 01 remain.
         m->mutable_placement_info();
         m->mutable_glimgen_info()->set_type(v1::GlimgenInfo::TYPE_EXTERIOR);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "UpdatePackageInfoResponse", "", empty<v1::UpdatePackageInfoResponse>},
    {"v1beta2/packages_api.proto", "UpdatePackagePreviews", "0A 01 \"p\" 10 01 1A 03 0A 01 \"a\"",
     [] {
         auto m = std::make_unique<v1::UpdatePackagePreviewsRequest>();
         m->set_package_id("p");
         m->set_revision_number(1);
         m->add_preview_images()->set_path("a");
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "UpdatePackagePreviewsResponse", "",
     empty<v1::UpdatePackagePreviewsResponse>},
    {"v1beta2/packages_api.proto", "UpdatePackage3dPreviews", "0A 01 \"p\" 10 01 1A 03 0A 01 \"a\"",
     [] {
         auto m = std::make_unique<v1::UpdatePackage3dPreviewsRequest>();
         m->set_package_id("p");
         m->set_revision_number(1);
         // The 3D previews are field 3, as the images are in UpdatePackagePreviewsRequest, so both
         // rows expect the same bytes. Only the message type tells the two requests apart.
         m->add_preview_3ds()->set_path("a");
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "UpdatePackage3dPreviewsResponse", "",
     empty<v1::UpdatePackage3dPreviewsResponse>},
    {"v1beta2/packages_api.proto", "SetLikedPackage", "0A 01 \"p\" 10 01",
     [] {
         auto m = std::make_unique<v1::SetLikedPackageRequest>();
         m->set_package_id("p");
         m->set_liked(true);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "SetLikedPackageResponse", "", empty<v1::SetLikedPackageResponse>},
    {"v1beta2/packages_api.proto", "DeletePackagePreview", "0A 01 \"p\" 10 02 1A 01 \"x\"",
     [] {
         auto m = std::make_unique<v1::DeletePackagePreviewRequest>();
         m->set_package_id("p");
         m->set_revision_number(2);
         m->set_preview_image_path("x");
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "DeletePackagePreviewResponse", "",
     empty<v1::DeletePackagePreviewResponse>},
    {"v1beta2/packages_api.proto", "DeletePackage3dPreview", "0A 01 \"p\" 10 02 1A 01 \"x\"",
     [] {
         auto m = std::make_unique<v1::DeletePackage3dPreviewRequest>();
         m->set_package_id("p");
         m->set_revision_number(2);
         m->set_preview_3d_path("x");
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "DeletePackage3dPreviewResponse", "",
     empty<v1::DeletePackage3dPreviewResponse>},
    {"v1beta2/packages_api.proto", "DeletePackage", "0A 01 \"p\"",
     [] {
         auto m = std::make_unique<v1::DeletePackageRequest>();
         m->set_package_id("p");
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "DeletePackagePermissionDenied", "08 02",
     [] {
         auto m = std::make_unique<v1::DeletePackageResponse>();
         // PERMISSION_DENIED is 2 in this status, and it is 2 in the error code of
         // WaitForAvailabilityStatusChangeResponse as well. The enums are separate, so a change to
         // one does not move the other.
         m->set_status(v1::DeletePackageResponse::STATUS_PERMISSION_DENIED);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "DownloadPackageAbc", "0A 03 61 62 63 10 02",
     [] {
         auto m = std::make_unique<v1::DownloadPackageRequest>();
         // The row gives this id as the hex pairs 61 62 63 instead of quoted text. wireBytes()
         // makes the same three bytes of either form.
         m->set_id("abc");
         m->set_revision_number(2);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "DownloadPackageEmpty", "", empty<v1::DownloadPackageRequest>},
    {"v1beta2/packages_api.proto", "DownloadPackageAll", "0A 01 \"p\" 10 01 18 01 22 03 0A 01 \"c\"",
     [] {
         auto m = std::make_unique<v1::DownloadPackageRequest>();
         m->set_id("p");
         m->set_revision_number(1);
         m->set_return_meta(true);
         // The feature has a code and no option: 0A 01 "c" is three bytes, so the entry is 22 03.
         // return_meta before it is field 3, 18 01.
         m->add_features()->set_code("c");
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "DownloadPackageResponseOfEach", "0A 00 12 00 1A 00 22 00",
     [] {
         auto m = std::make_unique<v1::DownloadPackageResponse>();
         // Single records and list elements look the same when empty, so the four calls give four
         // pairs of a tag and 00, from field 1 to field 4.
         m->mutable_package();
         m->mutable_package_info();
         m->add_files();
         m->add_representations();
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "DownloadPackageInfoSubset", "0A 00 22 00",
     [] {
         auto m = std::make_unique<v1::DownloadPackageResponse_PackageInfo>();
         // Only the first and the fourth record are made present, 0A 00 and 22 00. The two between
         // them are absent, which shows that each is optional by itself.
         m->mutable_optional_placement_info();
         m->mutable_optional_glimgen_info();
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "DownloadPackages", "08 03",
     [] {
         auto m = std::make_unique<v1::DownloadPackagesRequest>();
         m->set_tag_id(3);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "DownloadPackagesResponse", "", empty<v1::DownloadPackagesResponse>},
    {"v1beta2/packages_api.proto", "CancelDownloadingPackages", "08 03",
     [] {
         auto m = std::make_unique<v1::CancelDownloadingPackagesRequest>();
         m->set_tag_id(3);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "CancelDownloadingPackagesResponse", "",
     empty<v1::CancelDownloadingPackagesResponse>},
    {"v1beta2/packages_api.proto", "AssignTagsToAdd", "1A 03 01 AC 02",
     [] {
         auto m = std::make_unique<v1::AssignTagsToPackagesRequest>();
         m->add_tags_to_add_ids(1);
         // The packed field is 01 and AC 02, three bytes for two ids, so the length is 03. With
         // nothing to remove and no package named, fields 1 and 2 do not appear.
         m->add_tags_to_add_ids(300);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "AssignTagsAll", "0A 01 \"a\" 0A 01 \"b\" 12 01 02 1A 01 03",
     [] {
         auto m = std::make_unique<v1::AssignTagsToPackagesRequest>();
         m->add_package_ids("a");
         m->add_package_ids("b");
         // The ids to remove are field 2 and those to add field 3, each packed by itself. The
         // package ids are strings and cannot be packed, so 0A occurs once per package.
         m->add_tags_to_remove_ids(2);
         m->add_tags_to_add_ids(3);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "AssignTagsToPackagesResponse", "",
     empty<v1::AssignTagsToPackagesResponse>},
    {"v1beta2/packages_api.proto", "ChangePackagesVisibility", "0A 01 \"a\" 10 02",
     [] {
         auto m = std::make_unique<v1::ChangePackagesVisibilityRequest>();
         m->add_package_ids("a");
         // ARCHIVED is 2; the other rows have VISIBLE as 1 and HIDDEN as 3. The package ids are a
         // list even when there is only one.
         m->set_visibility(v1::Package::PACKAGE_VISIBILITY_STATUS_ARCHIVED);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "ChangePackagesVisibilityResponse", "",
     empty<v1::ChangePackagesVisibilityResponse>},
    {"v1beta2/packages_api.proto", "WaitForAvailabilityStatusChangeRequest", "",
     empty<v1::WaitForAvailabilityStatusChangeRequest>},
    // The end of a download as the client reads it.
    {"v1beta2/packages_api.proto", "AvailabilityReady", "0A 24 \"" PACKAGE_ID "\" 10 03",
     [] {
         auto m = std::make_unique<v1::WaitForAvailabilityStatusChangeResponse>();
         m->set_package_id(PACKAGE_ID);
         m->set_status(v1::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT);
         return Built(std::move(m));
     }},
    // The error code comes before the status: this one fails the download.
    {"v1beta2/packages_api.proto", "AvailabilityPermissionDenied", "0A 01 \"p\" 10 03 18 02",
     [] {
         auto m = std::make_unique<v1::WaitForAvailabilityStatusChangeResponse>();
         m->set_package_id("p");
         // The status alone would read as a finished download, 10 03 as in AvailabilityReady. What
         // changes its meaning is the 18 02 after it, so a reader that skips the error code
         // misjudges this message.
         m->set_status(v1::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT);
         m->set_error_code(v1::WaitForAvailabilityStatusChangeResponse::ERROR_CODE_PERMISSION_DENIED);
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "AvailabilityAll", "0A 01 \"p\" 10 05 18 01 20 02 28 01 32 02 08 01",
     [] {
         auto m = std::make_unique<v1::WaitForAvailabilityStatusChangeResponse>();
         m->set_package_id("p");
         m->set_status(v1::Package::PACKAGE_AVAILABILITY_STATUS_UNABLE_TO_DOWNLOAD);
         // INTERNAL is 1, and UNABLE_TO_DOWNLOAD before it is 5. All six fields are set, so the
         // tags run without a gap from 0A to 32.
         m->set_error_code(v1::WaitForAvailabilityStatusChangeResponse::ERROR_CODE_INTERNAL);
         m->set_revision_number(2);
         m->set_change_self_triggered(true);
         m->mutable_available_import_options()->set_triplanar_mapping(true);
         return Built(std::move(m));
     }},
    // The revision is a string here.
    {"v1beta2/packages_api.proto", "FindPackageFileInfo", "0A 01 \"p\" 12 01 \"2\"",
     [] {
         auto m = std::make_unique<v1::FindPackageFileInfoRequest>();
         m->set_package_id("p");
         // The revision goes out as text, 12 01 "2", which is the byte 32 after its length. Other
         // requests send revision 2 as the varint 10 02.
         m->set_revision_id("2");
         return Built(std::move(m));
     }},
    {"v1beta2/packages_api.proto", "FindPackageFileInfoResponseOne", "0A 02 20 05",
     [] {
         auto m = std::make_unique<v1::FindPackageFileInfoResponse>();
         // The entry has only a size, 20 05, and no path. The fields of a file entry are
         // independent, and the reader gets empty strings for the rest.
         m->add_files_info()->set_size(5);
         return Built(std::move(m));
     }},
};

// Taking the array by reference keeps its length in the type, so n is deduced and no count has to
// be kept by hand. A plain pointer parameter would lose it. The rows are copied to the end of the
// list, in their order.
template <class T, size_t n>
void append(std::vector<T>& all, const T (&rows)[n]) {
    all.insert(all.end(), std::begin(rows), std::end(rows));
}

// Gives the value of one hex digit in either case, for example 12 for 'C' and for 'c', and -1 for
// any other character. The terminating zero of a string also gives -1, and wireBytes() depends on
// that to stop at a digit without a partner.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Returns a reference to one list that lives until the program ends, so callers need not copy it
// and may keep pointers to its rows.
const std::vector<GoldenMessage>& goldenMessages() {
    // A function-local static is built by the first call only, and the language makes concurrent
    // first calls wait for it. The lambda allows the vector to be filled step by step and still be
    // const afterwards.
    static const std::vector<GoldenMessage> all = [] {
        std::vector<GoldenMessage> rows;
        // A table reaches callers only through a line here; a new array without one compiles, but
        // its rows are missing from the list. The order of these lines is the order of the rows.
        append(rows, importTypes);
        append(rows, notificationsTypes);
        append(rows, notificationsApi);
        append(rows, applicationStateTypes);
        append(rows, applicationStateApi);
        append(rows, importApi);
        append(rows, pathTypes);
        append(rows, pathApi);
        append(rows, configurationTypes);
        append(rows, configurationApi);
        append(rows, feedbackApi);
        append(rows, revisionTypes);
        append(rows, revisionsApi);
        append(rows, statsApi);
        append(rows, vendorTypes);
        append(rows, vendorsApi);
        append(rows, tagTypes);
        append(rows, tagsApi);
        append(rows, packageTypes);
        append(rows, packagesApi);
        return rows;
    }();
    return all;
}

// Rows for bytes that are accepted though they hold unknown data or take another form. After the
// proto file, the name and the default instance, which gives the message type, come the bytes read
// and the bytes written again, then a field path with its number, or nullptr and 0 where no field
// is named. Unknown fields move behind the known ones: A2 06 01 "x" 08 05 becomes 08 05 A2 06 01
// "x". An unknown enum number stays as it is, such as 12 in 08 0C.
const std::vector<RetainedBytes>& retainedBytes() {
    // Field 100 takes a two-byte tag (A2 06: length-delimited), field 16 too (80 01: varint).
    static const std::vector<RetainedBytes> all = {
        {"v1beta2/application_state_api.proto", "UnknownChangeNumber",
         &v1::WaitForStateChangeResponse::default_instance(), "08 0C", "08 0C", "changed_state", 12},
        {"v1beta2/application_state_api.proto", "UnpackedChangesReadAsPacked",
         &v1::WaitForStateChangeRequest::default_instance(), "08 01 08 05", "0A 02 01 05", nullptr, 0},
        {"v1beta2/application_state_api.proto", "MixedChangesReadAsPacked",
         &v1::WaitForStateChangeRequest::default_instance(), "0A 01 01 08 05", "0A 02 01 05", nullptr, 0},
        {"v1beta2/application_state_api.proto", "UnknownNumbersInPackedChanges",
         &v1::WaitForStateChangeRequest::default_instance(), "0A 02 0C 01", "0A 02 0C 01", nullptr, 0},
        {"v1beta2/application_state_api.proto", "UnknownFieldOfEmptyRequest",
         &v1::GetApplicationStateRequest::default_instance(), "A2 06 01 \"x\"", "A2 06 01 \"x\"", nullptr, 0},
        {"v1beta2/application_state_api.proto", "UnknownFieldWrittenAfterKnown",
         &v1::WaitForStateChangeResponse::default_instance(), "A2 06 01 \"x\" 08 05", "08 05 A2 06 01 \"x\"",
         "changed_state", 5},
        {"v1beta2/application_state_types.proto", "UnknownRunningState",
         &v1::ApplicationState::default_instance(), "0A 02 08 07", "0A 02 08 07",
         "running_state_info.running_state", 7},
        {"v1beta2/application_state_types.proto", "FieldsPastTheLastKept",
         &v1::ApplicationState::default_instance(), "70 01 78 01 80 01 02", "70 01 78 01 80 01 02",
         "packages_updates_available", 1},
        {"v1beta2/import_types.proto", "UnknownFeatureKept", &v1::SupportedFeatures::default_instance(),
         "48 01 10 01", "10 01 48 01", "materials", 1},
        {"v1beta2/import_api.proto", "UnknownImportStatus", &v1::ImportResponse::default_instance(), "08 09",
         "08 09", "status", 9},
        {"v1beta2/import_api.proto", "UnknownFieldOfStreamedRequest",
         &v1::WaitForImportResponse::default_instance(), "12 01 \"p\" 3A 01 \"x\"", "12 01 \"p\" 3A 01 \"x\"",
         nullptr, 0},
        {"v1beta2/notifications_types.proto", "UnknownNotificationType",
         &v1::PredefinedNotification::default_instance(), "08 07", "08 07", "type", 7},
        {"v1beta2/notifications_api.proto", "UnknownFieldOfEmptyResponse",
         &v1::SendNotificationsResponse::default_instance(), "08 01", "08 01", nullptr, 0},
        {"v1beta2/path_types.proto", "UnknownFixedField", &v1::FilePath::default_instance(),
         "3D 01 02 03 04 30 01", "30 01 3D 01 02 03 04", "resolved", 1},
        {"v1beta2/path_api.proto", "UnknownFieldOfResolveRequest",
         &v1::ResolveFilePathsRequest::default_instance(), "2A 01 \"x\" 10 02", "10 02 2A 01 \"x\"",
         "revision_number", 2},
        {"v1beta2/configuration_types.proto", "FeaturesKeepTheirOrder",
         &v1::Configuration::default_instance(), "12 03 0A 01 \"b\" 12 03 0A 01 \"a\"",
         "12 03 0A 01 \"b\" 12 03 0A 01 \"a\"", nullptr, 0},
        {"v1beta2/configuration_api.proto", "UnknownFieldOfConfigurationRequest",
         &v1::FindConfigurationRequest::default_instance(), "10 01", "10 01", nullptr, 0},
        {"v1beta2/feedback_api.proto", "UnknownFieldOfFeedbackResponse",
         &v1::RequestPackagesResponse::default_instance(), "0A 01 \"x\"", "0A 01 \"x\"", nullptr, 0},
        {"v1beta2/revision_types.proto", "UnknownRevisionStatus", &v1::Revision::default_instance(), "18 07",
         "18 07", "status", 7},
        {"v1beta2/revisions_api.proto", "UnknownFieldOfObsoleteRequest",
         &v1::DeleteObsoleteRevisionsRequest::default_instance(), "08 01", "08 01", nullptr, 0},
        {"v1beta2/stats_api.proto", "UnknownFieldOfStatsRequest",
         &v1::RevisionsStatsRequest::default_instance(), "12 00", "12 00", nullptr, 0},
        {"v1beta2/vendor_types.proto", "UnknownVendorType", &v1::Vendor::default_instance(), "10 09", "10 09",
         "type", 9},
        {"v1beta2/vendors_api.proto", "UnknownFieldOfVendorsRequest",
         &v1::FindVendorsRequest::default_instance(), "08 01", "08 01", nullptr, 0},
        {"v1beta2/tag_types.proto", "UnpackedParentsReadAsPacked", &v1::Tag::default_instance(),
         "10 01 10 AC 02", "12 03 01 AC 02", nullptr, 0},
        {"v1beta2/tag_types.proto", "MixedParentsReadAsPacked", &v1::Tag::default_instance(),
         "12 01 01 10 AC 02 12 01 05", "12 04 01 AC 02 05", nullptr, 0},
        {"v1beta2/tag_types.proto", "UnpackedOrderReadAsPacked", &v1::Tag::default_instance(), "20 07 08 05",
         "08 05 22 01 07", "id", 5},
        {"v1beta2/tag_types.proto", "IdOfOtherWireTypeKeptUnknown", &v1::Tag::default_instance(), "0A 01 05",
         "0A 01 05", "id", 0},
        {"v1beta2/tags_api.proto", "MoveTagFieldFourKept", &v1::MoveTagRequest::default_instance(),
         "08 04 20 09 28 02", "08 04 28 02 20 09", "direction", 2},
        {"v1beta2/tags_api.proto", "UnknownVisibilityOption", &v1::FindChildTagsRequest::default_instance(),
         "10 07", "10 07", "visibility_option", 7},
        {"v1beta2/tags_api.proto", "NullPreviewAfterPreviewWins", &v1::UpdateTagRequest::default_instance(),
         "2A 01 \"p\" 30 01", "30 01", "is_null_preview", 1},
        {"v1beta2/tags_api.proto", "PreviewAfterNullPreviewWins", &v1::UpdateTagRequest::default_instance(),
         "30 01 2A 01 \"p\"", "2A 01 \"p\"", "is_null_preview", 0},
        {"v1beta2/tags_api.proto", "MixedUpdateParentsReadAsPacked",
         &v1::UpdateTagRequest::default_instance(), "38 02 3A 01 03", "3A 02 02 03", nullptr, 0},
        {"v1beta2/tags_api.proto", "UnpackedLinkedTagsReadAsPacked", &v1::LinkTagsRequest::default_instance(),
         "08 03 08 04 10 01", "0A 02 03 04 10 01", "parent_id", 1},
        {"v1beta2/tags_api.proto", "MixedUnlinkedTagsReadAsPacked",
         &v1::UnlinkTagsRequest::default_instance(), "0A 01 03 08 04", "0A 02 03 04", nullptr, 0},
        {"v1beta2/tags_api.proto", "UnknownFieldOfEmptyTagResponse",
         &v1::UpdateTagResponse::default_instance(), "08 01", "08 01", nullptr, 0},
        {"v1beta2/package_types.proto", "UnpackedStatusesReadAsPacked",
         &v1::FindPackagesFilterCriteria::default_instance(), "10 02 18 01 18 03 20 03",
         "12 01 02 1A 02 01 03 22 01 03", nullptr, 0},
        {"v1beta2/package_types.proto", "SeveralStatusRunsAppend",
         &v1::FindPackagesFilterCriteria::default_instance(), "1A 01 01 1A 01 03", "1A 02 01 03", nullptr, 0},
        {"v1beta2/package_types.proto", "ConditionNameAfterTagWins",
         &v1::FindPackagesFilterCriteria_Expression_Condition::default_instance(), "10 05 1A 01 \"n\"",
         "1A 01 \"n\"", "tag", 0},
        {"v1beta2/package_types.proto", "ConditionTagAfterNameWins",
         &v1::FindPackagesFilterCriteria_Expression_Condition::default_instance(), "1A 01 \"n\" 10 05",
         "10 05", "tag", 5},
        {"v1beta2/package_types.proto", "MixedTargetsReadAsPacked", &v1::Representation::default_instance(),
         "28 04 2A 01 05 28 06", "2A 03 04 05 06", nullptr, 0},
        {"v1beta2/package_types.proto", "UnknownFileFormat", &v1::File::default_instance(), "08 E7 07",
         "08 E7 07", "format", 999},
        {"v1beta2/package_types.proto", "UnknownAvailability", &v1::Package::default_instance(), "10 09",
         "10 09", "availability", 9},
        {"v1beta2/package_types.proto", "FieldAfterTheTwoByteTags",
         &v1::Package_PackageDetails::default_instance(), "90 01 01 50 01", "50 01 90 01 01", "size", 1},
        {"v1beta2/package_types.proto", "NaNPriceWritten", &v1::Price::default_instance(),
         "09 00 00 00 00 00 00 F8 7F", "09 00 00 00 00 00 00 F8 7F", nullptr, 0},
        {"v1beta2/packages_api.proto", "RevisionsFieldOneKeptUnknown",
         &v1::FindAllPackageRevisionsResponse::default_instance(), "0A 01 \"x\" 12 00", "12 00 0A 01 \"x\"",
         nullptr, 0},
        {"v1beta2/packages_api.proto", "UnknownDeleteStatus", &v1::DeletePackageResponse::default_instance(),
         "08 07", "08 07", "status", 7},
        {"v1beta2/packages_api.proto", "UnpackedTagsToAddReadAsPacked",
         &v1::AssignTagsToPackagesRequest::default_instance(), "18 01 18 AC 02", "1A 03 01 AC 02", nullptr,
         0},
        {"v1beta2/packages_api.proto", "MixedTagListsReadAsPacked",
         &v1::AssignTagsToPackagesRequest::default_instance(), "1A 01 01 18 AC 02 12 01 02 10 03",
         "12 02 02 03 1A 03 01 AC 02", nullptr, 0},
        {"v1beta2/packages_api.proto", "LastPackageInfoMemberWins",
         &v1::UpdatePackageInfoRequest::default_instance(), "1A 00 2A 02 08 01", "2A 02 08 01",
         "glimgen_info.type", 1},
        {"v1beta2/packages_api.proto", "SamePackageInfoMemberMerges",
         &v1::UpdatePackageInfoRequest::default_instance(), "2A 02 08 01 2A 03 12 01 \"v\"",
         "2A 05 08 01 12 01 \"v\"", "glimgen_info.type", 1},
        {"v1beta2/packages_api.proto", "LastAnswerMemberWins",
         &v1::FindPackageInfoResponse::default_instance(), "12 00 1A 00", "1A 00", nullptr, 0},
        {"v1beta2/packages_api.proto", "UnpackedRequestedTargetsReadAsPacked",
         &v1::FindAllRepresentationsRequest::default_instance(), "10 06 12 01 05 10 04", "12 03 06 05 04",
         nullptr, 0},
        {"v1beta2/packages_api.proto", "RevisionOfOtherWireTypeKeptUnknown",
         &v1::FindPackageByIdRequest::default_instance(), "12 01 00", "12 01 00", "revision_number", 0},
        {"v1beta2/packages_api.proto", "UnknownFieldOfEmptyPackageResponse",
         &v1::CreatePackageResponse::default_instance(), "08 01", "08 01", nullptr, 0},
        {"v1beta2/packages_api.proto", "UnknownAvailabilityError",
         &v1::WaitForAvailabilityStatusChangeResponse::default_instance(), "10 09 18 05", "10 09 18 05",
         "error_code", 5},
    };
    // For the members of a oneof the last one on the wire wins, in either order: 2A 01 "p" 30 01
    // becomes 30 01, and the reverse becomes 2A 01 "p". The same message member occurring twice is
    // merged instead: 2A 02 08 01 and 2A 03 12 01 "v" become one record of 2 + 3 = 5 bytes, 2A 05
    // 08 01 12 01 "v". A known field number with the wrong wire type counts as unknown, so the
    // field itself stays 0.
    return all;
}

// Rows for bytes that fail to parse. The last column names the string field whose bytes are not
// UTF-8, or is nullptr where the wire format itself is broken. In 12 02 C3 28 the byte C3 opens a
// two-byte character and 28 cannot continue it. The name is that of the message which declares the
// field, so a bad importer name inside WaitForImportResponse is listed as
// content.v1beta2.ImporterInfo.name.
const std::vector<RejectedBytes>& rejectedBytes() {
    // The rows point to the default instances of the generated classes, which last as long as the
    // program, as this list does.
    static const std::vector<RejectedBytes> all = {
        {"v1beta2/import_types.proto", "InvalidUtf8Version", &v1::SoftwareInfo::default_instance(),
         "12 02 C3 28", "content.v1beta2.SoftwareInfo.version"},
        {"v1beta2/import_api.proto", "InvalidUtf8PackageId", &v1::ImportRequest::default_instance(),
         "12 01 C0", "content.v1beta2.ImportRequest.package_id"},
        {"v1beta2/import_api.proto", "InvalidUtf8ImporterName",
         &v1::WaitForImportResponse::default_instance(), "0A 03 0A 01 FF",
         "content.v1beta2.ImporterInfo.name"},
        {"v1beta2/import_api.proto", "InvalidUtf8UpdatedName", &v1::UpdateImporterRequest::default_instance(),
         "12 01 80", "content.v1beta2.UpdateImporterRequest.name"},
        {"v1beta2/notifications_types.proto", "InvalidUtf8Message", &v1::RawNotification::default_instance(),
         "12 01 FF", "content.v1beta2.RawNotification.message"},
        {"v1beta2/notifications_api.proto", "InvalidUtf8ImporterId",
         &v1::SendNotificationsRequest::default_instance(), "0A 01 FF",
         "content.v1beta2.SendNotificationsRequest.importer_id"},
        {"v1beta2/application_state_api.proto", "InvalidUtf8InState",
         &v1::GetApplicationStateResponse::default_instance(), "0A 05 12 03 0A 01 FF",
         "content.v1beta2.VersionInfo.current_version"},
        {"v1beta2/application_state_types.proto", "LengthPastTheEnd",
         &v1::ApplicationState::default_instance(), "0A 7F 08", nullptr},
        {"v1beta2/path_types.proto", "InvalidUtf8Token", &v1::FilePath::default_instance(), "0A 02 C3 28",
         "content.v1beta2.FilePath.token"},
        {"v1beta2/path_api.proto", "InvalidUtf8Absolute", &v1::ResolveFilePathsResponse::default_instance(),
         "0A 03 12 01 FF", "content.v1beta2.FilePath.absolute"},
        {"v1beta2/path_api.proto", "InvalidUtf8RequestToken",
         &v1::ResolveFilePathsRequest::default_instance(), "1A 01 \"a\" 1A 01 FE",
         "content.v1beta2.ResolveFilePathsRequest.tokens"},
        {"v1beta2/configuration_types.proto", "InvalidUtf8FeatureCode",
         &v1::Configuration::default_instance(), "12 03 0A 01 FF",
         "content.v1beta2.Configuration.Feature.code"},
        {"v1beta2/configuration_api.proto", "InvalidUtf8ConfigurationPackage",
         &v1::FindConfigurationRequest::default_instance(), "0A 01 FF",
         "content.v1beta2.FindConfigurationRequest.package_id"},
        {"v1beta2/feedback_api.proto", "InvalidUtf8Body", &v1::RequestPackagesRequest::default_instance(),
         "0A 01 FF", "content.v1beta2.RequestPackagesRequest.body"},
        {"v1beta2/revision_types.proto", "InvalidUtf8RevisionPackage",
         &v1::RevisionIdentity::default_instance(), "0A 01 FF",
         "content.v1beta2.RevisionIdentity.package_id"},
        {"v1beta2/revisions_api.proto", "InvalidWireType", &v1::PublishRevisionsRequest::default_instance(),
         "0F", nullptr},
        {"v1beta2/stats_api.proto", "TruncatedVarint", &v1::RevisionsStatsResponse::default_instance(),
         "08 80", nullptr},
        {"v1beta2/vendor_types.proto", "InvalidUtf8Email", &v1::Vendor::default_instance(), "22 01 FF",
         "content.v1beta2.Vendor.email"},
        {"v1beta2/vendor_types.proto", "TruncatedString", &v1::Vendor::default_instance(), "0A 05 \"a\"",
         nullptr},
        {"v1beta2/vendors_api.proto", "InvalidUtf8InOneVendor", &v1::FindVendorsResponse::default_instance(),
         "0A 00 0A 03 0A 01 FF", "content.v1beta2.Vendor.id"},
        {"v1beta2/tag_types.proto", "InvalidUtf8TagLabel", &v1::Tag::default_instance(), "1A 03 0A 01 FF",
         "content.v1beta2.Tag.TagPresentation.label"},
        {"v1beta2/tags_api.proto", "InvalidUtf8UpdatedPreview", &v1::UpdateTagRequest::default_instance(),
         "2A 01 FF", "content.v1beta2.UpdateTagRequest.preview"},
        {"v1beta2/tags_api.proto", "InvalidUtf8AssignedPackageId", &v1::DeleteTagResponse::default_instance(),
         "12 03 0A 01 FF", "content.v1beta2.DeleteTagResponse.AssignedPackage.id"},
        {"v1beta2/tags_api.proto", "TruncatedMoveTag", &v1::MoveTagRequest::default_instance(), "08",
         nullptr},
        {"v1beta2/package_types.proto", "InvalidUtf8PackageName", &v1::Package::default_instance(),
         "22 03 0A 01 FF", "content.v1beta2.Package.PackageDetails.name"},
        {"v1beta2/package_types.proto", "InvalidUtf8ObjectName",
         &v1::MaterialAssignmentInfo::default_instance(), "12 03 0A 01 FF",
         "content.v1beta2.MaterialAssignmentInfo.MaterialsByObjectNameEntry.key"},
        {"v1beta2/package_types.proto", "InvalidUtf8MaterialKey", &v1::RandomizationInfo::default_instance(),
         "0A 03 0A 01 FF", "content.v1beta2.RandomizationInfo.RandomizableMaterialsEntry.key"},
        {"v1beta2/package_types.proto", "InvalidUtf8Checksum", &v1::PackageFileInfo::default_instance(),
         "12 01 FF", "content.v1beta2.PackageFileInfo.checksum"},
        {"v1beta2/package_types.proto", "GeometryPastTheEnd", &v1::Representation::default_instance(),
         "32 05 0A", nullptr},
        {"v1beta2/packages_api.proto", "InvalidUtf8DownloadId",
         &v1::DownloadPackageRequest::default_instance(), "0A 01 FF",
         "content.v1beta2.DownloadPackageRequest.id"},
        {"v1beta2/packages_api.proto", "InvalidUtf8OneOfThePackageIds",
         &v1::AssignTagsToPackagesRequest::default_instance(), "0A 01 \"a\" 0A 01 FF",
         "content.v1beta2.AssignTagsToPackagesRequest.package_ids"},
        {"v1beta2/packages_api.proto", "InvalidUtf8PackageIdAsked",
         &v1::FindPackageByIdRequest::default_instance(), "0A 01 C0",
         "content.v1beta2.FindPackageByIdRequest.id"},
        {"v1beta2/packages_api.proto", "InvalidUtf8InTheFoundPackage",
         &v1::FindPackageByIdResponse::default_instance(), "0A 05 22 03 0A 01 FF",
         "content.v1beta2.Package.PackageDetails.name"},
        {"v1beta2/packages_api.proto", "InvalidUtf8RepresentationId",
         &v1::FindAllRepresentationsResponse::default_instance(), "0A 03 12 01 FF",
         "content.v1beta2.Representation.id"},
        {"v1beta2/packages_api.proto", "InvalidUtf8AvailabilityPackage",
         &v1::WaitForAvailabilityStatusChangeResponse::default_instance(), "0A 01 FF",
         "content.v1beta2.WaitForAvailabilityStatusChangeResponse.package_id"},
        {"v1beta2/packages_api.proto", "TruncatedPackageInfo",
         &v1::FindPackageInfoResponse::default_instance(), "12 05 0A", nullptr},
    };
    // The rows with nullptr break the format in several ways: 0A 7F 08 announces 127 bytes and
    // only one follows, 08 80 ends on a byte whose continuation bit promises another, and 0F
    // carries wire type 7, which does not exist. A bad map key is named through the entry type
    // that protobuf makes for the map, as in MaterialsByObjectNameEntry.key.
    return all;
}

// Reads the notation from left to right: white space is skipped, text in double quotes is copied
// as it stands, and anything else must be a pair of hex digits. For example 0A 02 "hi" gives the
// four bytes 0A 02 68 69. An empty notation gives an empty string, and a malformed one throws
// std::invalid_argument. Lengths are not checked against the text that follows.
std::string wireBytes(const char* notation) {
    std::string bytes;
    // The loop ends at the terminating zero and has no step of its own, because each branch moves
    // p past what it has used: one character, a whole quoted text or two digits.
    for (const char* p = notation; *p;) {
        // isspace is defined only for values of unsigned char and EOF; a character above 7F could
        // be negative as a plain char, hence the cast.
        if (std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        } else if (*p == '"') {
            const char* end = p + 1;
            while (*end && *end != '"') ++end;
            // The scan stops at a closing quote or at the end of the string. Stopping at the end
            // means that the quote is missing, and going on would step past the terminator.
            if (!*end) throw std::invalid_argument(std::string("unterminated text in: ") + notation);
            // The text is taken byte for byte with no escapes, so it cannot contain a double
            // quote; that byte has to be given as the pair 22. Two quotes with nothing between
            // them add nothing.
            bytes.append(p + 1, end);
            p = end + 1;
        } else {
            const int high = hexDigit(p[0]);
            // The second digit is looked at only if the first one is valid. If p[0] is a digit,
            // p[1] is at worst the terminator, which hexDigit() answers with -1, so nothing beyond
            // the string is read.
            const int low = high < 0 ? -1 : hexDigit(p[1]);
            if (low < 0) throw std::invalid_argument(std::string("not a hex pair in: ") + notation);
            // For C3 this is 12 * 16 + 3 = 195. The result is at most 255 and is stored as one
            // char, whose sign does not matter because only the bits count.
            bytes.push_back(static_cast<char>(high * 16 + low));
            // Exactly two characters are used, so pairs may also follow each other without a
            // space: 0A05 reads like 0A 05.
            p += 2;
        }
    }
    return bytes;
}

// Writes each byte as two upper-case digits with single spaces between them. Text is not quoted
// again, so 0A 01 "p" comes back as 0A 01 70; wireBytes() turns that into the same bytes. Empty
// input gives an empty string.
std::string hexText(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The loop variable is unsigned so that bytes from 80 upwards stay positive. As a signed char
    // FF would be -1, and the shift below would give a negative index.
    for (const unsigned char byte : bytes) {
        // The space goes in front of each byte except the first, which leaves none at the end of
        // the text.
        if (!text.empty()) text.push_back(' ');
        // The upper four bits select the first digit and the lower four the second: C3 gives index
        // 12 and then 3.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

}  // namespace astrel_golden
