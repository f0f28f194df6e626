/*
 * Loads a folder of JSON descriptions into a Catalogue and looks up packages, revisions and files
 * in it. loadCatalogue reads catalogue.json first, then passes each direct subfolder that holds a
 * package.json to readPackage, and stops at the first error with a text that says what is wrong.
 * Many optional fields of the wrong type simply keep their defaults, while ids, sizes,
 * availability and revisions are refused. The lookups return pointers into the catalogue's own
 * vectors, and resolveToken works on the absolute folders that loading put into the revisions.
 */
#include "tools/asset_service/catalogue.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "v1beta2/packages_api.pb.h"

namespace kxasset {
namespace fs = std::filesystem;
namespace v1 = content::v1beta2;

namespace {

// On success doc is an object, which the helpers below rely on: FindMember and HasMember may only
// be called on one. The callers check nested values with IsObject for the same reason.
bool readJson(const fs::path& file, rapidjson::Document& doc, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    doc.Parse(text.str().c_str());
    if (doc.HasParseError()) {
        error = file.string() + ": " + rapidjson::GetParseError_En(doc.GetParseError()) + " at offset " +
                std::to_string(doc.GetErrorOffset());
        return false;
    }
    if (!doc.IsObject()) {
        error = file.string() + ": not a JSON object";
        return false;
    }
    return true;
}

// A member of another type reads like a missing one, so a number under "name" gives the fallback
// and no error.
std::string text(const rapidjson::Value& object, const char* name, const std::string& fallback = {}) {
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : fallback;
}

// Elements that are not strings are skipped; a missing member or one that is no list gives an
// empty vector.
std::vector<std::string> texts(const rapidjson::Value& object, const char* name) {
    std::vector<std::string> out;
    auto it = object.FindMember(name);
    if (it != object.MemberEnd() && it->value.IsArray())
        for (const auto& v : it->value.GetArray())
            if (v.IsString()) out.push_back(v.GetString());
    return out;
}

// Takes a list of exactly three numbers, integers included. When the member is missing or has
// another length, out keeps what it held.
bool vector3(const rapidjson::Value& object, const char* name, double out[3]) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsArray() || it->value.Size() != 3) return false;
    for (unsigned i = 0; i < 3; ++i) {
        if (!it->value[i].IsNumber()) return false;
        out[i] = it->value[i].GetDouble();
    }
    return true;
}

// Checks only the 8-4-4-4-12 layout, with dashes at indexes 8, 13, 18 and 23 and hex digits of
// either case elsewhere. Version bits are not looked at.
bool isUuid(const std::string& id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: std::isxdigit is undefined for a negative char, which a non-ASCII byte
        // can be.
        if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    }
    return true;
}

// A field of enum names given without their prefix ("READY_TO_DOWNLOAD"); absent keeps value.
template <class Parse>
bool enumText(const rapidjson::Value& object, const char* name, const std::string& prefix, Parse parse,
              int& value) {
    // Unlike text(), a value of the wrong type is an error here. With the prefix "ERROR_CODE_", a
    // value "X" is looked up as "ERROR_CODE_X", so a name written with its prefix would carry it
    // twice and be refused.
    auto it = object.FindMember(name);
    if (it == object.MemberEnd()) return true;
    if (!it->value.IsString()) return false;
    return parse(prefix + it->value.GetString(), &value);
}

// Reads the status before a download and how a download ends. Absent fields leave the defaults of
// Package in place, so a package.json with neither member passes.
bool readDownload(const rapidjson::Value& doc, Package& p) {
    // The generated parsers write to their own enum types, while Package holds plain ints; this
    // lambda and the next bridge the two for enumText.
    const auto status = [](const std::string& name, int* v) {
        v1::Package::PackageAvailabilityStatus s;
        if (!v1::Package::PackageAvailabilityStatus_Parse(name, &s)) return false;
        *v = s;
        return true;
    };
    const auto errorCode = [](const std::string& name, int* v) {
        v1::WaitForAvailabilityStatusChangeResponse::ErrorCode c;
        if (!v1::WaitForAvailabilityStatusChangeResponse::ErrorCode_Parse(name, &c)) return false;
        *v = c;
        return true;
    };
    const std::string prefix = "PACKAGE_AVAILABILITY_STATUS_";
    if (!enumText(doc, "availability", prefix, status, p.availability)) return false;
    auto it = doc.FindMember("download");
    if (it == doc.MemberEnd()) return true;
    const auto& d = it->value;
    if (!d.IsObject() || !enumText(d, "outcome", prefix, status, p.downloadStatus) ||
        !enumText(d, "error_code", "ERROR_CODE_", errorCode, p.downloadErrorCode))
        return false;
    if (d.HasMember("bytes_per_second")) {
        if (!d["bytes_per_second"].IsUint()) return false;
        p.bytesPerSecond = d["bytes_per_second"].GetUint();
    }
    // Any status name parses as an outcome, but a download can end in only these two, so the
    // others are refused here.
    return p.downloadStatus == v1::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT ||
           p.downloadStatus == v1::Package::PACKAGE_AVAILABILITY_STATUS_UNABLE_TO_DOWNLOAD;
}

// Fills p as it goes, so after false it is only partly filled; loadCatalogue drops it then. Each
// refusal goes through fail, which puts the file's path before the reason.
bool readPackage(const fs::path& folder, Package& p, std::string& error) {
    rapidjson::Document doc;
    const fs::path file = folder / "package.json";
    if (!readJson(file, doc, error)) return false;
    const auto fail = [&](const std::string& what) {
        error = file.string() + ": " + what;
        return false;
    };
    p.folder = folder.string();
    p.id = text(doc, "id");
    if (!isUuid(p.id)) return fail("\"id\" is not a 36-character UUID");
    p.name = text(doc, "name");
    p.tags = texts(doc, "tags");
    p.preview = text(doc, "preview");
    // A missing or mistyped number leaves 0 here, which the last check of this function turns into
    // an error.
    if (doc.HasMember("current_revision") && doc["current_revision"].IsUint())
        p.currentRevision = doc["current_revision"].GetUint();
    // The protocol carries a size in 32 bits: a larger one would be served as no size at all.
    if (doc.HasMember("size")) {
        if (!doc["size"].IsUint()) return fail("\"size\" is not a byte count from 0 to 4294967295");
        p.size = doc["size"].GetUint();
    }
    if (!readDownload(doc, p)) return fail("\"availability\" or \"download\" is not as the README says");
    if (doc.HasMember("placement") && doc["placement"].IsObject()) {
        p.hasPlacement = true;
        vector3(doc["placement"], "origin", p.origin);
        vector3(doc["placement"], "up_direction", p.upDirection);
    }
    if (doc.HasMember("texture_dimensions") && doc["texture_dimensions"].IsObject()) {
        const auto& d = doc["texture_dimensions"];
        p.hasTextureDimensions = true;
        if (d.HasMember("width_cm") && d["width_cm"].IsNumber()) p.widthCm = d["width_cm"].GetDouble();
        if (d.HasMember("height_cm") && d["height_cm"].IsNumber()) p.heightCm = d["height_cm"].GetDouble();
    }
    if (!doc.HasMember("revisions") || !doc["revisions"].IsArray() || doc["revisions"].Empty())
        return fail("\"revisions\" is not a non-empty list");
    // Number 0 is refused because Package::revision takes 0 to mean the current revision; a stored
    // 0 would be ambiguous.
    for (const auto& r : doc["revisions"].GetArray()) {
        if (!r.IsObject() || !r.HasMember("number") || !r["number"].IsUint() || r["number"].GetUint() == 0)
            return fail("a revision without a positive \"number\"");
        Revision revision;
        // The number is also the default folder name: revision 2 without a "folder" is looked for
        // in "2" under the package.
        revision.number = r["number"].GetUint();
        // Its files are served by absolute path: a folder outside the package's would hand out
        // any file of the machine.
        const fs::path revisionFolder(text(r, "folder", std::to_string(revision.number)));
        // Any ".." part is refused, even in "a/../b", which would end inside the package. The test
        // needs no look at the disk.
        if (revisionFolder.is_absolute() || std::any_of(revisionFolder.begin(), revisionFolder.end(),
                                                        [](const fs::path& part) { return part == ".."; }))
            return fail("the revision folder \"" + revisionFolder.string() +
                        "\" is not inside the package's");
        revision.folder = (folder / revisionFolder).string();
        if (!fs::is_directory(revision.folder)) return fail("no folder " + revision.folder);
        if (r.HasMember("representations") && r["representations"].IsArray()) {
            for (const auto& e : r["representations"].GetArray()) {
                if (!e.IsObject()) return fail("a representation that is not an object");
                Representation rep;
                rep.id = text(e, "id");
                rep.name = text(e, "name");
                rep.targets = texts(e, "targets");
                // Only the parse result counts; target is thrown away and the names stay as text.
                for (const std::string& t : rep.targets)
                    if (v1::Representation::Target target; !v1::Representation::Target_Parse(t, &target))
                        return fail("a representation's target " + t + " is none of the protocol's");
                rep.geometry = text(e, "geometry");
                rep.material = text(e, "material");
                rep.light = text(e, "light");
                rep.textures = texts(e, "textures");
                rep.assets = texts(e, "assets");
                revision.representations.push_back(std::move(rep));
            }
        }
        p.revisions.push_back(std::move(revision));
    }
    // This also catches a missing "current_revision": the lookup of 0 is replaced by
    // currentRevision, itself 0, and no stored revision has that number, so the result is null.
    if (!p.revision(p.currentRevision)) return fail("\"current_revision\" names no revision");
    return true;
}

}  // namespace

// Returns a pointer into revisions, valid only while that vector is unchanged. If two revisions
// share a number, the first in the list is found.
const Revision* Package::revision(uint32_t number) const {
    if (number == 0) number = currentRevision;
    for (const Revision& r : revisions)
        if (r.number == number) return &r;
    return nullptr;
}

// Compares ids as exact text, so the same UUID in another letter case is not found. The pointer is
// into packages and does not survive adding to that vector.
const Package* Catalogue::find(const std::string& id) const {
    for (const Package& p : packages)
        if (p.id == id) return &p;
    return nullptr;
}

// Starts from an empty Catalogue, so nothing of an earlier load remains. After false it holds what
// was read up to the error and should not be served.
bool loadCatalogue(const std::string& folderText, Catalogue& catalogue, std::string& error) {
    catalogue = Catalogue{};
    std::error_code ec;
    // canonical makes the path absolute and resolves links, and fails for a missing folder.
    // Package and revision folders are built from it, which makes them absolute too.
    const fs::path folder = fs::canonical(folderText, ec);
    if (ec || !fs::is_directory(folder)) {
        error = folderText + ": not a folder";
        return false;
    }
    catalogue.folder = folder.string();
    rapidjson::Document doc;
    if (!readJson(folder / "catalogue.json", doc, error)) return false;
    Settings& s = catalogue.settings;
    s.name = text(doc, "name");
    if (doc.HasMember("version") && doc["version"].IsObject()) {
        s.currentVersion = text(doc["version"], "current");
        s.buildNumber = text(doc["version"], "build");
        s.latestVersion = text(doc["version"], "latest");
    }
    if (doc.HasMember("configuration") && doc["configuration"].IsObject()) {
        s.frontendUrl = text(doc["configuration"], "frontend_url");
        s.backendUrl = text(doc["configuration"], "backend_url");
    }
    if (doc.HasMember("online") && doc["online"].IsBool()) s.online = doc["online"].GetBool();
    if (doc.HasMember("download_bytes_per_second") && doc["download_bytes_per_second"].IsUint())
        s.bytesPerSecond = doc["download_bytes_per_second"].GetUint();
    if (doc.HasMember("userinfo") && doc["userinfo"].IsObject()) {
        const auto& u = doc["userinfo"];
        // The present value is the fallback, so a "userinfo" without "answer" stays "signed-in"
        // and passes the check below.
        s.userInfoAnswer = text(u, "answer", s.userInfoAnswer);
        s.loginUrl = text(u, "login_url");
        s.otherBody = text(u, "body");
        if (s.userInfoAnswer != "signed-in" && s.userInfoAnswer != "login" && s.userInfoAnswer != "other") {
            error = (folder / "catalogue.json").string() +
                    ": \"userinfo\".\"answer\" is not signed-in, login or other";
            return false;
        }
    }
    // directory_iterator gives no fixed order. Collecting and sorting first gives the packages the
    // same order on each run, and of two packages with one id the later folder is always the one
    // reported.
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory() && fs::exists(entry.path() / "package.json"))
            folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& f : folders) {
        Package p;
        if (!readPackage(f, p, error)) return false;
        // The package is not in the catalogue yet, so a hit can only be an earlier one.
        if (catalogue.find(p.id)) {
            error = (f / "package.json").string() + ": the id of another package";
            return false;
        }
        catalogue.packages.push_back(std::move(p));
    }
    return true;
}

// Turns a token into a path under the revision's folder. For example "\textures\a.png" becomes
// "/textures/a.png", loses its leading slash and is joined to the folder as "textures/a.png".
bool resolveToken(const Revision& revision, const std::string& token, std::string& path) {
    std::string relative = token;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // One separator only: "//x" becomes "/x", which is still absolute and is refused below.
    if (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
    // Cleared first, so after an early refusal the caller does not see a path from a previous
    // call.
    path.clear();
    if (relative.empty()) return false;
    const fs::path rel(relative);
    // A drive prefix such as "C:" is not absolute on POSIX systems, so the colon is tested for by
    // itself. Joining an absolute path would drop the revision's folder altogether.
    if (rel.is_absolute() || relative.find(':') != std::string::npos) return false;
    for (const auto& part : rel)
        if (part == "..") return false;
    const fs::path full = fs::path(revision.folder) / rel;
    // Set before the file is looked for, so a caller can still name the path that was missing.
    path = full.lexically_normal().string();
    std::error_code ec;
    // With ec, a file that cannot be examined gives false where the other overload could throw.
    return fs::is_regular_file(full, ec);
}

}  // namespace kxasset
