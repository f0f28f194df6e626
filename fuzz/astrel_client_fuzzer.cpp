// Fuzzes what the asset-library client makes of the service's answers. The first byte picks:
//   0: the rest as a WaitForImportResponse through the acceptance rule of import requests;
//   1: the rest as a WaitForAvailabilityStatusChangeResponse matched against pending downloads;
//   2: three parts, each after a 16-bit little-endian length: a FindAllRepresentationsResponse,
//      a ResolveFilePathsResponse and a package's material file, through the representation
//      choice, the file list, the path walk, the material document and the token replacement.
// Broken invariants trap.
#include <google/protobuf/stubs/logging.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdkutils/log/log.h"
#include "src/astrel/astrel_client_impl.h"
#include "v1beta2/import_api.pb.h"
#include "v1beta2/packages_api.pb.h"
#include "v1beta2/path_api.pb.h"

namespace {

namespace v1 = content::v1beta2;
using namespace kestrix;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void quietProtobuf(google::protobuf::LogLevel, const char*, int, const std::string&) {}
void quietLog(int, const char*, void*) {}

// The package's material file: the fuzzer's own file, so that no path from the input is opened.
std::string g_materialFile;

void importRequest(const uint8_t* data, size_t size) {
    v1::WaitForImportResponse request;
    if (!request.ParseFromArray(data, int(size))) return;
    const uint32_t pid = request.importer().process_id();
    if (acceptsImportRequest(request, pid)) {
        check(!QUuid(QString::fromLatin1(QByteArray::fromStdString(request.package_id()))).isNull());
        check(!acceptsImportRequest(request, pid + 1));
    }
}

void availability(const uint8_t* data, size_t size) {
    v1::WaitForAvailabilityStatusChangeResponse event;
    if (!event.ParseFromArray(data, int(size))) return;
    QList<AstrelDownloadInfo> pending;
    for (const char* key :
         {"5b7d2c1e-8f3a-4d6b-9c2e-1a4f6e8b0d3c:1", "5b7d2c1e:2", ":3", "x", "5b7d2c1e-8f3a:4"}) {
        AstrelDownloadInfo d;
        d.key = key;
        pending.append(d);
    }
    const int index = matchingDownload(pending, event);
    check(index >= -1 && index < pending.size());
    if (index < 0) return;
    const QString prefix = QString::fromStdString(event.package_id()) + ":";
    check(!event.package_id().empty() && pending[index].key.startsWith(prefix));
    for (int i = 0; i < index; ++i) check(!pending[i].key.startsWith(prefix));
}

// The next part: a 16-bit little-endian length and as many bytes (fewer at the end).
std::string part(const uint8_t*& data, size_t& size) {
    if (size < 2) {
        size = 0;
        return std::string();
    }
    const size_t length = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    std::string out(reinterpret_cast<const char*>(data + 2), length);
    data += 2 + length;
    size -= 2 + length;
    return out;
}

void import(const uint8_t* data, size_t size) {
    const bool zUp = size > 0 && (data[0] & 1);
    const std::string listBytes = part(data, size), pathBytes = part(data, size), material = part(data, size);
    v1::FindAllRepresentationsResponse list;
    v1::ResolveFilePathsResponse paths;
    if (!list.ParseFromString(listBytes) || !paths.ParseFromString(pathBytes)) return;
    std::vector<const v1::Representation*> candidates;
    for (const v1::Representation& r : list.representations()) candidates.push_back(&r);
    const v1::Representation* chosen = chooseRepresentation(candidates);
    check((chosen == nullptr) == candidates.empty());
    if (!chosen) return;

    std::vector<QString> files = representationFiles(*chosen);
    const size_t listed = 3 + size_t(chosen->textures_size()) + size_t(chosen->assets_size());
    check(files.size() == listed);
    int nonEmpty = 0;
    for (const QString& f : files) nonEmpty += f.isEmpty() ? 0 : 1;
    const int resolved = applyResolvedPaths(paths, files);
    check(files.size() == listed);
    check(resolved >= 0 && resolved <= paths.paths_size() && resolved <= nonEmpty);

    if (FILE* f = std::fopen(g_materialFile.c_str(), "wb")) {
        std::fwrite(material.data(), 1, material.size(), f);
        std::fclose(f);
    }
    if (!files[1].isEmpty()) files[1] = QString::fromStdString(g_materialFile);
    if (!files[2].isEmpty()) files[2] = QString::fromStdString(g_materialFile);
    const float pivot[3] = {1.5f, -2.0f, 0.0f};
    QStringList folders;
    const QByteArray document = importDocument(*chosen, files, resolved, zUp, pivot, folders);
    check(document.startsWith("<tsmat>\n"));
    check(document.endsWith("</tsmat>"));
    check(folders.removeDuplicates() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    google::protobuf::SetLogHandler(quietProtobuf);
    kestrix::setLogHandler({quietLog, nullptr});
    const char* tmp = std::getenv("TMPDIR");
    g_materialFile = std::string(tmp && *tmp ? tmp : "/tmp") + "/astrel_client_fuzzer_" +
                     std::to_string(getpid()) + ".tsmat";
    std::atexit([] { std::remove(g_materialFile.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    switch (data[0] % 3) {
        case 0:
            importRequest(data + 1, size - 1);
            break;
        case 1:
            availability(data + 1, size - 1);
            break;
        default:
            import(data + 1, size - 1);
            break;
    }
    return 0;
}
