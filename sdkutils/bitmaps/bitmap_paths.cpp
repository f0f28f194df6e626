/*
 * Turns a file name written in a scene into a file that opens on this machine. resolveBitmapPath
 * expands environment variables, tries the scene base folders, then the name as it stands, then
 * the asset folders; the existence tests on the way go through findReadableFile. The asset folders
 * sit in one process-wide table behind a mutex, filled from the environment on first need.
 * findFrameFile writes frame numbers into a name and runs the resulting forms through the same
 * resolution, where a transfer callback, if given, has the last word.
 */
#include "sdkutils/bitmaps/bitmap_paths.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/os/text_escape.h"
#include "sdkutils/base/env_settings.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/progress_callback.h"

namespace TsUtils {

namespace {

bool opensForReading(const char* path) {
    FILE* f = fopenUtf8(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// The text after the last separator (the whole text without one).
const char* fileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (isPathSeparator(*p)) name = p + 1;
    return name;
}

int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct AssetFolders {
    std::mutex lock;
    Table<CharString> folders{-1};
    int64_t (*clock)() = steadyMilliseconds;
};
AssetFolders& assetFolders() {
    static AssetFolders* folders = new AssetFolders;  // lives as long as the process
    return *folders;
}

// The existing file a candidate names, or nothing.
bool existing(const CharString& candidate, CharString& path) {
    // A local result keeps path untouched when nothing is found; the callers rely on that to leave
    // their own path unchanged.
    CharString found;
    if (!findReadableFile(candidate.c_str(), &found)) return false;
    path = found;
    return true;
}

bool frameTagAt(const char* p) { return kxos::asciiCaseCompare(p, "<frameNum>", 10) == 0; }

// name with every frame tag replaced by text.
void replaceFrameTags(const char* name, const char* text, std::string& out) {
    // out is cleared before name is read, so name must not point into it. With text "0012",
    // "img.<frameNum>.png" gives "img.0012.png"; inserted text is not scanned again.
    out.clear();
    for (const char* p = name; *p;) {
        if (frameTagAt(p)) {
            out += text;
            p += 10;
        } else {
            out += *p++;
        }
    }
}

void copyInto(char* name, int32_t size, const std::string& text) {
    if (size <= 0) return;
    // Room is kept for the final zero, so longer text is cut without notice: size 4 turns "abcdef"
    // into "abc".
    const size_t n = text.size() < size_t(size) ? text.size() : size_t(size) - 1;
    std::memcpy(name, text.data(), n);
    name[n] = 0;
}

}  // namespace

bool isWindowsPath(const char* path) {
    if (!path || !*path) return false;
    if (path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return true;
    return isPathSeparator(path[0]) && path[1] == path[0];
}

bool isSceneRelativePath(const char* path) {
    // The last test also shuts out a colon after a non-letter, such as "1:x", which isWindowsPath
    // lets through.
    return path && *path && path[0] != '/' && !isWindowsPath(path) && !(path[1] == ':');
}

CharString unixSeparators(const char* path) {
    const std::string text = forwardSlashes(path);
    return CharString(text.data(), text.size());
}

bool findReadableFile(const char* path, CharString* found) {
    if (!path || !*path || isWindowsPath(path)) return false;
    const CharString unix = unixSeparators(path);
    if (opensForReading(unix.c_str())) {
        if (found) *found = unix;
        return true;
    }
    // The same name in another letter case, when exactly one entry of the folder has it.
    const char* name = fileNamePart(unix.c_str());
    if (!*name) return false;
    // folder keeps its trailing '/', so entry names can be appended directly: "/p/Wood.PNG" splits
    // into "/p/" and "Wood.PNG", and an entry "wood.png" gives "/p/wood.png".
    const std::string folder(unix.c_str(), size_t(name - unix.c_str()));
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    std::string match;
    int matches = 0;
    while (dirent* entry = readdir(dir)) {
        if (kxos::asciiCaseCompare(entry->d_name, name) != 0) continue;
        if (++matches > 1) break;
        match = folder + entry->d_name;
    }
    closedir(dir);
    if (matches != 1 || !opensForReading(match.c_str())) return false;
    if (found) *found = CharString(match.data(), match.size());
    return true;
}

CharString joinSceneBasePath(const CharString& path, const char* base) {
    if (!base || !*base || !isSceneRelativePath(path.c_str())) return path;
    std::string joined(base);
    if (!isPathSeparator(joined.back())) joined += '/';
    const char* rest = path.c_str();
    if (isPathSeparator(*rest)) ++rest;
    joined += rest;
    return unixSeparators(joined.c_str());
}

bool resolveBitmapPath(CharString& path, ProgressCallback* log, bool noExistenceCheck,
                       const char* sceneBase) {
    if (path.empty()) return false;
    // Work goes on in a copy, so that a false answer leaves path as the scene wrote it. Expansion
    // comes before the relative test because a variable may supply the leading '/'.
    CharString candidate = path;
    expandEnvironmentVariables(candidate);
    if (isSceneRelativePath(candidate.c_str())) {
        CharString base;
        const char* bases[2] = {nullptr, sceneBase};
        if (getEnvString("ZELK_SCENE_BASE_PATH", base)) bases[0] = base.c_str();
        for (const char* b : bases) {
            if (!b || !*b) continue;
            const CharString joined = joinSceneBasePath(candidate, b);
            if (noExistenceCheck) {
                path = joined;
                return true;
            }
            if (existing(joined, path)) return true;
        }
    }
    if (noExistenceCheck) {
        // Reached when no base is usable or the path is not relative. Windows forms keep their
        // backslashes.
        path = isWindowsPath(candidate.c_str()) ? candidate : unixSeparators(candidate.c_str());
        return true;
    }
    // A relative name that no base folder holds is tried here against the working directory.
    if (existing(candidate, path)) return true;
    const Table<CharString>& folders = getAssetSearchFolders(log);
    // An empty first entry turns the whole search off, whatever follows it. That covers the unset
    // variable as well as a value such as ";/assets".
    if (folders.count() > 0 && !folders[0].empty()) {
        CharString found = candidate;
        if (searchAssetFolders(folders, found)) {
            path = found;
            return true;
        }
    }
    return false;
}

const Table<CharString>& getAssetSearchFolders(ProgressCallback* log) {
    AssetFolders& state = assetFolders();
    std::lock_guard<std::mutex> guard(state.lock);
    Table<CharString>& folders = state.folders;
    // Later calls return here without timing the folders again, so slow folders are reported to
    // the log of the filling call alone, and not at all when that log is null.
    if (folders.count() > 0) return folders;
    const char* value = std::getenv("ZELK_ASSETS_PATH");
    if (!value) {
        // The empty entry records that the variable was looked up and was unset. A variable set to
        // empty text adds nothing and is therefore read again next time.
        folders.add(CharString());
        return folders;
    }
    std::string text(value);
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        size_t end = text.find(';', start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        if (last && end == start && start > 0) break;  // "a;" is one folder
        const std::string folder = text.substr(start, end - start);
        // The lock is held during the test and the warnings, so log must not call back into these
        // folder functions.
        const int64_t before = state.clock();
        const bool accessible = !folder.empty() && fileExists(folder.c_str());
        const int64_t took = state.clock() - before;
        if (took > 1000 && log) {
            log->warning(
                "Time for checking ZELK_ASSETS_PATH path \"%s\" : %.2f seconds! Path was %saccessible.\n",
                folder.c_str(), double(took) * 0.001, accessible ? "" : "not ");
            log->warning(
                "Removing \"%s\" from the ZELK_ASSETS_PATH environment variable will speed up rendering!\n",
                folder.c_str());
        }
        // Folders that failed the test are added too; the test serves the timing report and does
        // not filter.
        folders.add(CharString(folder.data(), folder.size()));
        if (last) break;
        start = end + 1;
    }
    return folders;
}

bool searchAssetFolders(const Table<CharString>& folders, CharString& path) {
    // whole points into path's text. It stays usable through the loop because existing() writes
    // path only on success, and the function returns right after.
    const char* whole = path.c_str();
    // Windows forms are looked for by name only; their folders mean nothing here.
    const bool byNameOnly = isWindowsPath(whole) || (path.length() >= 2 && whole[1] == ':');
    const std::string fileName = fileNamePart(whole);
    if (fileName.empty()) return false;
    for (const CharString& folder : folders) {
        if (folder.empty()) continue;
        std::string prefix(folder.c_str(), folder.length() < 2047 ? folder.length() : 2047);
        if (prefix.size() < 2047 && !isPathSeparator(prefix.back())) prefix += '/';
        std::string candidate = prefix + fileName;
        if (candidate.size() > 2047) candidate.resize(2047);
        if (existing(CharString(candidate.data(), candidate.size()), path)) return true;
        if (!byNameOnly) {
            candidate = prefix + (isPathSeparator(whole[0]) ? whole + 1 : whole);
            if (existing(CharString(candidate.data(), candidate.size()), path)) return true;
        }
    }
    return false;
}

void resetAssetSearchFoldersForTesting() {
    AssetFolders& state = assetFolders();
    std::lock_guard<std::mutex> guard(state.lock);
    state.folders.setCount(0);
}

void setAssetFolderClockForTesting(int64_t (*milliseconds)()) {
    AssetFolders& state = assetFolders();
    std::lock_guard<std::mutex> guard(state.lock);
    state.clock = milliseconds ? milliseconds : steadyMilliseconds;
}

int32_t tryFrameFile(const char* sceneBase, TransferAssetsCallback* callback, char* name, int32_t size,
                     int32_t frame) {
    if (!name) return 0;
    std::string digits = std::to_string(frame);
    std::string candidate;
    // Frame 12 is tried as "12", "012", "0012", "00012" and "000012"; a number of six or more
    // digits gets a single attempt.
    for (;;) {
        replaceFrameTags(name, digits.c_str(), candidate);
        CharString copy(candidate.data(), candidate.size());
        bool ok = resolveBitmapPath(copy, nullptr, false, sceneBase);
        // The callback's answer replaces ours: it may turn down a file that resolved, or supply
        // one that did not.
        if (callback)
            ok = ok ? callback->checkAsset(copy, nullptr) : callback->transferAsset(copy, 0, 0, nullptr);
        if (ok) {
            // name receives the written form with its digits, not the resolved path, which stays
            // in copy and is dropped.
            copyInto(name, size, candidate);
            return 1;
        }
        if (digits.size() > 5) return 0;
        digits.insert(digits.begin(), '0');
    }
}

bool moveFrameTagBeforeExtension(const char* name, char* out, int32_t size) {
    if (!name || !out || size <= 0) return false;
    const size_t length = std::strlen(name);
    if (length < 12) return false;
    // The '.' of the extension: the last one at or before the character before ".<frameNum>".
    size_t dot = std::string::npos;
    // For "name.exr.<frameNum>", 19 characters long, i stops at 7 and dot ends at 4. The last 11
    // characters are taken to be the tag with its '.', so 19 - 11 - 4 = 4 characters, ".exr",
    // follow the moved tag. The caller has to check that the name ends that way.
    for (size_t i = 0; i + 12 <= length; ++i)
        if (name[i] == '.') dot = i;
    if (dot == std::string::npos) return false;
    std::string moved(name, dot);
    moved += ".<frameNum>";
    moved.append(name + dot, length - 11 - dot);
    copyInto(out, size, moved);
    return true;
}

int32_t findFrameFile(const char* sceneBase, TransferAssetsCallback* callback, char* name, int32_t size,
                      int32_t frame) {
    if (!name || size <= 0) return 0;
    if (const int32_t r = tryFrameFile(sceneBase, callback, name, size, frame)) return r;
    const size_t length = std::strlen(name);
    // This comparison is exact in letter case, unlike the tag replacement, so a trailing
    // ".<FRAMENUM>" is not moved.
    if (length >= 11 && std::strcmp(name + length - 11, ".<frameNum>") == 0) {
        std::string scratch(size_t(size), '\0');
        if (moveFrameTagBeforeExtension(name, scratch.data(), size)) {
            if (const int32_t r = tryFrameFile(sceneBase, callback, scratch.data(), size, frame)) {
                // On success scratch already holds the digits. On failure name is still untouched,
                // so the stripping below works on the original text.
                copyInto(name, size, scratch.c_str());
                return r;
            }
        }
    }
    std::string stripped;
    replaceFrameTags(name, "", stripped);
    copyInto(name, size, stripped);
    return 0;
}

}  // namespace TsUtils
