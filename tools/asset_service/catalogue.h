// The on-disk catalogue the local asset service serves: one package per folder, described by
// its package.json, and the service's own settings in catalogue.json at the top.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxasset {

struct Representation {
    std::string id, name;
    std::vector<std::string> targets;  // "TARGET_3D_HIGH", ..., checked when read
    // Path tokens relative to the revision's folder, as the service hands them out.
    std::string geometry, material, light;
    std::vector<std::string> textures, assets;
};

struct Revision {
    uint32_t number = 0;
    std::string folder;  // absolute
    std::vector<Representation> representations;
};

struct Package {
    std::string id;      // 36-character UUID
    std::string folder;  // absolute
    std::string name;
    std::vector<std::string> tags;  // presentation labels, in order
    uint32_t currentRevision = 0;
    uint32_t size = 0;  // bytes, the size of its details and of a download
    // Package.PackageAvailabilityStatus before any download: ready to import unless it says so.
    int availability = 3;
    // How a download of it ends: READY_TO_IMPORT or UNABLE_TO_DOWNLOAD, with an error code of
    // the availability event; its speed, 0 for the catalogue's.
    int downloadStatus = 3;
    int downloadErrorCode = 0;
    uint32_t bytesPerSecond = 0;
    std::string preview;  // token in the current revision, may be empty
    bool hasPlacement = false;
    double origin[3] = {0, 0, 0};
    double upDirection[3] = {0, 0, 0};
    bool hasTextureDimensions = false;
    double widthCm = 0, heightCm = 0;
    std::vector<Revision> revisions;

    // The revision of that number; 0 is the current one. Null when there is none.
    const Revision* revision(uint32_t number) const;
};

struct Settings {
    std::string name;
    std::string currentVersion, buildNumber, latestVersion;
    std::string frontendUrl, backendUrl;
    bool online = true;
    uint32_t bytesPerSecond = 1000000;         // download speed of the packages that name none
    std::string userInfoAnswer = "signed-in";  // "signed-in", "login" or "other"
    std::string loginUrl, otherBody;
};

struct Catalogue {
    std::string folder;  // absolute
    Settings settings;
    std::vector<Package> packages;  // by folder name

    const Package* find(const std::string& id) const;
};

// Reads the catalogue of the folder; false with the reason (file and what is wrong) otherwise.
bool loadCatalogue(const std::string& folder, Catalogue& catalogue, std::string& error);

// The file a token names inside a revision: separators of either kind, one leading separator
// dropped. False (path still set where there is one) when the token leaves the folder, names
// no regular file or is empty.
bool resolveToken(const Revision& revision, const std::string& token, std::string& path);

}  // namespace kxasset
