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
#include "v1beta2/path_api.pb.h"
#include "v1beta2/path_types.pb.h"
#include "v1beta2/revision_types.pb.h"
#include "v1beta2/revisions_api.pb.h"
#include "v1beta2/stats_api.pb.h"
#include "v1beta2/vendor_types.pb.h"
#include "v1beta2/vendors_api.pb.h"

namespace astrel_golden {

namespace {

namespace v1 = content::v1beta2;

// Ids as the client writes them: 36 lower-case characters, no braces.
#define IMPORTER_ID "5f0c9b6e-2d4a-4c1e-9a53-0b7e6d2c8f41"
#define PACKAGE_ID "b3e1c2d4-7a8f-4e2b-9c6d-1f0a2b3c4d5e"
// The client's importer record: name "empty" until it is given one, its process id 4242.
#define CLIENT_IMPORTER "0A 05 \"empty\" 12 24 \"" IMPORTER_ID "\" 18 92 21"

template <class M>
Built empty() {
    return std::make_unique<M>();
}

void setClientImporter(v1::ImporterInfo* importer) {
    importer->set_name("empty");
    importer->set_importer_id(IMPORTER_ID);
    importer->set_process_id(4242);
}

void setKestrix(v1::SoftwareInfo* software) {
    software->set_name("Kestrix");
    software->set_version("2.0.1");
}

const GoldenMessage importTypes[] = {
    {"v1beta2/import_types.proto", "ImporterInfoOfClient", CLIENT_IMPORTER,
     [] {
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
         m->set_materials(true);
         m->set_ies_lights(true);
         return Built(std::move(m));
     }},
    {"v1beta2/import_types.proto", "SupportedFeaturesAll", "08 01 10 01 18 01 20 01 28 01 30 01 38 01 40 01",
     [] {
         auto m = std::make_unique<v1::SupportedFeatures>();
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
         m->mutable_supported_import_options();
         return Built(std::move(m));
     }},
};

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
         m->mutable_importing_broken_package();
         return Built(std::move(m));
     }},
    {"v1beta2/notifications_types.proto", "PredefinedNotificationBrokenPackage",
     "08 02 12 05 0A 01 \"p\" 10 03",
     [] {
         auto m = std::make_unique<v1::PredefinedNotification>();
         m->set_type(v1::NOTIFICATION_TYPE_INFO);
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
         m->add_raw_notifications();
         m->add_predefined_notifications()->set_type(v1::NOTIFICATION_TYPE_INFO);
         return Built(std::move(m));
     }},
    {"v1beta2/notifications_api.proto", "SendNotificationsResponse", "",
     empty<v1::SendNotificationsResponse>},
};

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
         m->set_total_size(300);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "DownloadingCollection", "0A 01 \"c\" 10 03 18 02 20 05 28 01",
     [] {
         auto m = std::make_unique<v1::DownloadingCollectionState>();
         m->set_id("c");
         m->set_total_size(3);
         m->set_downloaded_size(2);
         m->set_total_packages(5);
         m->set_downloaded_packages(1);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "UserAuthAnonymous", "0A 02 08 01 18 01",
     [] {
         auto m = std::make_unique<v1::UserAuthState>();
         m->mutable_user()->set_anonymous(true);
         m->set_supports_ula(true);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "UserAuthLicense", "12 06 0A 01 \"a\" 22 01 \"b\"",
     [] {
         auto m = std::make_unique<v1::UserAuthState>();
         m->mutable_license()->set_product_code("a");
         m->mutable_license()->set_product_sub_type("b");
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "ProxySettingsHttp", "08 02 12 01 \"h\" 18 90 3F",
     [] {
         auto m = std::make_unique<v1::ProxySettings>();
         m->set_type(v1::PROXY_TYPE_HTTP);
         m->set_host("h");
         m->set_port(8080);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "ProxySettingsNegativePort", "18 FF FF FF FF FF FF FF FF FF 01",
     [] {
         auto m = std::make_unique<v1::ProxySettings>();
         m->set_port(-1);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "ImportersOneDescription", "0A 04 2A 02 38 01",
     [] {
         auto m = std::make_unique<v1::Importers>();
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
         m->add_predefined_notifications()->set_type(v1::NOTIFICATION_TYPE_SUCCESS);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "StateOnlineWithUpdates", "22 02 08 01 70 01",
     [] {
         auto m = std::make_unique<v1::ApplicationState>();
         m->mutable_connection_info()->set_online(true);
         m->set_packages_updates_available(true);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "StateOneEmptyDownload", "32 02 0A 00",
     [] {
         auto m = std::make_unique<v1::ApplicationState>();
         m->mutable_download_state()->add_downloading_packages();
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_types.proto", "StateLastFields", "62 02 08 01 6A 00",
     [] {
         auto m = std::make_unique<v1::ApplicationState>();
         m->mutable_download_collection_status()->set_tag_id(1);
         m->mutable_notifications();
         return Built(std::move(m));
     }},
};

const GoldenMessage applicationStateApi[] = {
    {"v1beta2/application_state_api.proto", "WaitForStateChangeRequestPacked", "0A 02 01 05",
     [] {
         auto m = std::make_unique<v1::WaitForStateChangeRequest>();
         m->add_changes(v1::APPLICATION_STATE_CHANGE_STOPPING);
         m->add_changes(v1::APPLICATION_STATE_CHANGE_DOWNLOAD_PROGRESS);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "WaitForStateChangeResponseChangeOnly", "08 05",
     [] {
         auto m = std::make_unique<v1::WaitForStateChangeResponse>();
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
         auto* download = m->mutable_current_state()->mutable_download_state()->add_downloading_packages();
         download->set_package_id(PACKAGE_ID);
         download->set_revision_number(2);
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
         m->set_status(v1::ChangeWorkingDirectoryResponse::STATUS_DOWNLOAD_IN_PROGRESS);
         return Built(std::move(m));
     }},
    {"v1beta2/application_state_api.proto", "SetProxyRequestAuto", "0A 02 08 01",
     [] {
         auto m = std::make_unique<v1::SetProxyRequest>();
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
         m->add_paths("a");
         m->add_paths("b");
         return Built(std::move(m));
     }},
};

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
         m->mutable_supported_features()->set_materials(true);
         m->mutable_supported_features()->set_ies_lights(true);
         return Built(std::move(m));
     }},
    {"v1beta2/import_api.proto", "WaitForImportResponseRequest",
     "0A 03 18 92 21 12 24 \"" PACKAGE_ID "\" 18 07 22 04 08 01 10 01 2A 01 \"m\" 32 01 \"v\"",
     [] {
         auto m = std::make_unique<v1::WaitForImportResponse>();
         m->mutable_importer()->set_process_id(4242);
         m->set_package_id(PACKAGE_ID);
         m->set_revision_number(7);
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
         m->set_name("\xC3\xBC");
         return Built(std::move(m));
     }},
    {"v1beta2/import_api.proto", "UpdateImporterResponse", "", empty<v1::UpdateImporterResponse>},
};

const GoldenMessage pathTypes[] = {
    {"v1beta2/path_types.proto", "FilePathResolvedOnly", "30 01",
     [] {
         auto m = std::make_unique<v1::FilePath>();
         m->set_resolved(true);
         return Built(std::move(m));
     }},
    {"v1beta2/path_types.proto", "FilePathAll",
     "0A 01 \"t\" 12 02 \"/a\" 1A 01 \"c\" 22 01 \"d\" 28 05 30 01",
     [] {
         auto m = std::make_unique<v1::FilePath>();
         m->set_token("t");
         m->set_absolute("/a");
         m->set_checksum("c");
         m->set_description("d");
         m->set_size(5);
         m->set_resolved(true);
         return Built(std::move(m));
     }},
    {"v1beta2/path_types.proto", "FilePathNegativeSize", "28 FF FF FF FF FF FF FF FF FF 01",
     [] {
         auto m = std::make_unique<v1::FilePath>();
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
         m->add_tokens("mesh.tsmesh");
         m->add_tokens("mat.tsmat");
         return Built(std::move(m));
     }},
    {"v1beta2/path_api.proto", "ResolveFilePathsRequestTokensOnly", "1A 01 \"a\" 1A 00",
     [] {
         auto m = std::make_unique<v1::ResolveFilePathsRequest>();
         m->add_tokens("a");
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
         auto m = std::make_unique<v1::Configuration_Feature>();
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
         m->set_release_date(2147483648u);
         m->set_status(v1::Revision::REVISION_STATUS_PUBLISHED);
         m->set_checksum(1);
         return Built(std::move(m));
     }},
    {"v1beta2/revision_types.proto", "RevisionAllZero", "", empty<v1::Revision>},
    {"v1beta2/revision_types.proto", "RevisionIdentityWithoutNumber", "0A 01 \"p\"",
     [] {
         auto m = std::make_unique<v1::RevisionIdentity>();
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
         m->set_obsolete_revisions_size(4294967295u);
         return Built(std::move(m));
     }},
};

const GoldenMessage vendorTypes[] = {
    {"v1beta2/vendor_types.proto", "VendorPartnerBrand", "0A 03 \"abc\" 10 02",
     [] {
         auto m = std::make_unique<v1::Vendor>();
         m->set_id("abc");
         m->set_type(v1::Vendor::TYPE_PARTNER_BRAND);
         return Built(std::move(m));
     }},
    {"v1beta2/vendor_types.proto", "VendorDefault", "", empty<v1::Vendor>},
    {"v1beta2/vendor_types.proto", "VendorAll",
     "0A 01 \"i\" 10 03 1A 01 \"n\" 22 01 \"e\" 28 01 32 01 \"w\" 3A 01 \"B\" 42 01 \"s\" 4A 01 \"d\"",
     [] {
         auto m = std::make_unique<v1::Vendor>();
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
         m->add_vendors()->set_type(v1::Vendor::TYPE_BASIC);
         return Built(std::move(m));
     }},
};

template <class T, size_t n>
void append(std::vector<T>& all, const T (&rows)[n]) {
    all.insert(all.end(), std::begin(rows), std::end(rows));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

const std::vector<GoldenMessage>& goldenMessages() {
    static const std::vector<GoldenMessage> all = [] {
        std::vector<GoldenMessage> rows;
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
        return rows;
    }();
    return all;
}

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
    };
    return all;
}

const std::vector<RejectedBytes>& rejectedBytes() {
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
    };
    return all;
}

std::string wireBytes(const char* notation) {
    std::string bytes;
    for (const char* p = notation; *p;) {
        if (std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        } else if (*p == '"') {
            const char* end = p + 1;
            while (*end && *end != '"') ++end;
            if (!*end) throw std::invalid_argument(std::string("unterminated text in: ") + notation);
            bytes.append(p + 1, end);
            p = end + 1;
        } else {
            const int high = hexDigit(p[0]);
            const int low = high < 0 ? -1 : hexDigit(p[1]);
            if (low < 0) throw std::invalid_argument(std::string("not a hex pair in: ") + notation);
            bytes.push_back(static_cast<char>(high * 16 + low));
            p += 2;
        }
    }
    return bytes;
}

std::string hexText(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : bytes) {
        if (!text.empty()) text.push_back(' ');
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

}  // namespace astrel_golden
