/*
 * Turns the asset paths stored in a scene into files that exist on this machine. The simple
 * resolver tries the path itself, then its bare file name in the base folder and a list of search
 * folders; the advanced one falls back to an index of files found in the tree under the base
 * folder. setBaseFolder comes first, because it resets search folders, cached answers, image lists
 * and index together. That state is shared between threads under m_lock, which has to be
 * re-entrant: public methods call each other while holding it.
 */
#include "src/import/asset_path_resolver.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cwctype>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "platform/os/text_escape.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/text_convert.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/bitmaps/bitmap_manager.h"
#include "sdkutils/bitmaps/image_file_list.h"
#include "sdkutils/log/log.h"
#include "sdkutils/render_output/tsimg_bitmap_kind.h"

namespace nebx {

using TsUtils::CharString;

namespace {

// Tried in this order under the base folder. extraSearchFolderCount relies on these names being
// the first entries of m_searchFolders.
constexpr const char* kSubfolders[] = {"assets", "maps", "proxy", "textures", "zelk_proxy"};

// ASCII letters pair whatever the locale: under Turkish towlower makes 'I' a dotless 'ı', and
// "IMAGE.PNG" would name no "image.png".
char16_t lower(char16_t c) {
    return c < 0x80 ? char16_t(kxos::asciiLower(char(c))) : char16_t(std::towlower(wint_t(c)));
}

// Measures first, then converts. The n + 1 leaves room for the terminator, which lands on the
// string's own; a result of 0 or less gives an empty string.
std::u16string toUtf16(const char* text) {
    const int n = TsUtils::utf8ToUtf16(text, nullptr, 0);
    std::u16string out(size_t(n > 0 ? n : 0), u'\0');
    if (n > 0) TsUtils::utf8ToUtf16(text, out.data(), n + 1);
    return out;
}
CharString toUtf8(const std::u16string& text) {
    const int n = TsUtils::utf16ToUtf8(text.c_str(), nullptr, 0);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) TsUtils::utf16ToUtf8(text.c_str(), out.data(), n + 1);
    return CharString(out.data(), out.size());
}

// Where the file name of a path starts.
size_t fileNameStart(const std::u16string& path) {
    for (size_t i = path.size(); i > 0; --i)
        if (TsUtils::isPathSeparator(path[i - 1])) return i;
    return 0;
}

// Works unit by unit, so the length stays the same; findBestMatch counts on that when it cuts a
// file name off a candidate.
std::u16string lowered(std::u16string text) {
    for (char16_t& c : text) c = lower(c);
    return text;
}

// A steady clock, so that setting the system time during a scan neither ends it early nor prolongs
// it.
int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The file of a candidate path, exact or (uniquely) in another letter case.
bool existing(const CharString& candidate, CharString& found) {
    return TsUtils::findReadableFile(candidate.c_str(), &found);
}

}  // namespace

// ---- SimplePathResolver

SimplePathResolver::SimplePathResolver() {
    m_lock.initialize(2000);
    // Scenes may name tsimg files as bitmaps also where the renderer has not started.
    TsUtils::registerTsImgBitmaps();
    // The manager is handed this resolver, so the lock is initialized before it is created, and
    // the destructor deletes it before the lists and the lock go.
    m_bitmaps = TsUtils::newDefaultBmpManager(nullptr, 0, this);
}

TsUtils::BmpManager* SimplePathResolver::getBitmapManager() const { return m_bitmaps; }

SimplePathResolver::~SimplePathResolver() {
    delete m_bitmaps;
    freeLists();
    m_lock.destroy();
}

// A slot may hold null: getImageFileList stores that for a list that failed to load, and there is
// nothing to destroy then.
void SimplePathResolver::freeLists() {
    for (uint32_t i = 0; i < m_lists.capacity(); ++i) {
        if (!m_lists.occupied(i)) continue;
        if (TsUtils::ImageFileList* list = m_lists.valueAt(i)) {
            TsUtils::destroyImageFileList(*list);
            delete list;
        }
    }
    m_lists.clear();
}

// Starts over for another scene: folders added with addSearchFolder are dropped too and must be
// added again. A null or empty path leaves the resolver without a base, so relative paths are no
// longer joined to one.
void SimplePathResolver::setBaseFolder(const char* scenePath) {
    TsUtils::CriticalSectionLock guard(m_lock);
    m_baseFolder = scenePath && *scenePath ? TsUtils::getFileDirectory(scenePath) : CharString();
    // A file name alone lies in the working folder; an empty base means no scene file at all.
    if (scenePath && *scenePath && m_baseFolder.empty()) m_baseFolder = CharString(".");
    // A relative base is made absolute: joined to it, a path that climbs out ("../maps/a.png")
    // would lose the climb at the base's first name.
    if (!m_baseFolder.empty() && !TsUtils::isAbsolutePath(m_baseFolder.c_str())) {
        if (char* cwd = getcwd(nullptr, 0)) {
            m_baseFolder = TsUtils::joinPath(cwd, m_baseFolder.c_str());
            std::free(cwd);
        }
    }
    // Cached hits, cached misses and lists were all found through the old folders, so they go
    // together with them.
    m_searchFolders.setCount(0);
    m_linkedFolders.setCount(0);
    m_cache.clear();
    freeLists();
    // Without a base folder there is nothing to search under it.
    if (m_baseFolder.empty()) return;
    for (const char* name : kSubfolders)
        addSearchFolder(TsUtils::joinPath(m_baseFolder.c_str(), name).c_str());
    // A scene opened through a symbolic link keeps its files beside the file the link names.
    struct stat info;
    // lstat looks at the link itself, where stat would report the file it names. The unresolved
    // scenePath is used, since m_baseFolder holds only its folder.
    if (lstat(scenePath, &info) != 0 || !S_ISLNK(info.st_mode)) return;
    char* target = realpath(scenePath, nullptr);
    char* base = realpath(m_baseFolder.c_str(), nullptr);
    const CharString folder = target ? TsUtils::getFileDirectory(target) : CharString();
    // Both sides are real paths, so a link to a file in its own folder adds nothing. If the base
    // cannot be resolved, the target's folder is added anyway.
    if (!folder.empty() && !(base && folder == base)) {
        // The target's own folder has to be entry 0: resolve() joins relative paths to that entry
        // alone, and uses the subfolders only for bare file names.
        m_linkedFolders.add(folder);
        for (const char* name : kSubfolders) m_linkedFolders.add(TsUtils::joinPath(folder.c_str(), name));
    }
    std::free(target);
    std::free(base);
}

void SimplePathResolver::addSearchFolder(const char* folder) {
    TsUtils::CriticalSectionLock guard(m_lock);
    m_searchFolders.add(CharString(folder ? folder : ""));
}

// Removes the folders added last. A negative count removes nothing; a count above the extra
// folders goes on into the standard ones, down to an empty list.
void SimplePathResolver::popSearchFolders(int32_t count) {
    TsUtils::CriticalSectionLock guard(m_lock);
    const int32_t left = m_searchFolders.count() - (count > 0 ? count : 0);
    m_searchFolders.setCount(left > 0 ? left : 0);
}

int32_t SimplePathResolver::extraSearchFolderCount() const {
    TsUtils::CriticalSectionLock guard(m_lock);
    const int32_t standard = m_baseFolder.empty() ? 0 : int32_t(std::size(kSubfolders));
    return m_searchFolders.count() > standard ? m_searchFolders.count() - standard : 0;
}

CharString SimplePathResolver::searchedFolders() const {
    // The table below borrows the strings' characters, so the lock stays held until the names are
    // joined.
    TsUtils::CriticalSectionLock guard(m_lock);
    // In the order resolve() tries them.
    TsUtils::Table<const char*> folders{-1};
    folders.add(m_baseFolder.c_str());
    for (const CharString& folder : m_searchFolders) folders.add(folder.c_str());
    for (const CharString& folder : m_linkedFolders) folders.add(folder.c_str());
    return joinFolderNames(folders);
}

void SimplePathResolver::remember(const char* path, const CharString& result) const {
    TsUtils::CriticalSectionLock guard(m_lock);
    m_cache.insert(path, result);
}

// Returns the file found, or the path as asked when there is none; only the flag tells the two
// apart. Both outcomes are cached under the path as asked.
CharString SimplePathResolver::resolve(const char* path, bool* found) const {
    bool dummy = false;
    bool& ok = found ? *found : dummy;
    ok = false;
    const CharString asked(path ? path : "");
    if (asked.empty()) return asked;
    TsUtils::CriticalSectionLock guard(m_lock);
    const uint32_t slot = m_cache.find(asked.c_str());
    if (slot != m_cache.capacity()) {
        const CharString& cached = m_cache.valueAt(slot);
        // An empty entry is a remembered miss: the path comes back unchanged without another look
        // at the disk.
        if (cached.empty()) return asked;
        ok = true;
        return cached;
    }
    CharString hit;
    // Index 1 is readable because asked is not empty; for a single character it is the terminator.
    // "C:\maps\a.png" counts as a Windows path and goes straight to the search by file name.
    const bool windows = TsUtils::isWindowsPath(asked.c_str()) || asked.c_str()[1] == ':';
    if (asked.c_str()[0] == '/' && !windows) {
        // A Linux absolute path.
        if (existing(asked, hit)) {
            remember(asked.c_str(), hit);
            ok = true;
            return hit;
        }
    } else if (!windows && !m_baseFolder.empty()) {
        // With base "/s", "maps/a.png" is tried as "/s/maps/a.png", then under the folder of the
        // linked scene file, if there is one.
        for (const CharString* base :
             {&m_baseFolder, m_linkedFolders.count() > 0 ? &m_linkedFolders[0] : nullptr}) {
            if (base && existing(TsUtils::joinPath(base->c_str(), asked.c_str()), hit)) {
                remember(asked.c_str(), hit);
                ok = true;
                return hit;
            }
        }
    }
    // By file name: Windows paths, and paths their folders do not lead to here.
    const CharString name = TsUtils::getFileName(asked.c_str());
    if (!name.empty()) {
        TsUtils::Table<const char*> folders{-1};
        if (!m_baseFolder.empty()) folders.add(m_baseFolder.c_str());
        for (const CharString& folder : m_searchFolders)
            if (!folder.empty()) folders.add(folder.c_str());
        for (const CharString& folder : m_linkedFolders) folders.add(folder.c_str());
        for (const char* folder : folders) {
            if (existing(TsUtils::joinPath(folder, name.c_str()), hit)) {
                remember(asked.c_str(), hit);
                ok = true;
                return hit;
            }
        }
    }
    // Stored even when called from the advanced resolver, which does not take this miss as final
    // and goes on to its index.
    remember(asked.c_str(), CharString(""));
    return asked;
}

// The path is overwritten in either case; on a miss it receives its own text back.
bool SimplePathResolver::resolveInPlace(CharString& path) const {
    TsUtils::CriticalSectionLock guard(m_lock);
    bool found = false;
    path = resolve(path.c_str(), &found);
    return found;
}

bool SimplePathResolver::checkAsset(CharString&, TsUtils::PreTransferAssetCallback*) { return true; }

bool SimplePathResolver::transferAsset(CharString& path, int32_t, int32_t,
                                       TsUtils::PreTransferAssetCallback*) {
    return resolveInPlace(path);
}

// The resolver owns the returned list: it stays valid until the next setBaseFolder or the
// resolver's end. Null means that loading failed.
const TsUtils::ImageFileList* SimplePathResolver::getImageFileList(const char* path,
                                                                   const ImageSequenceParams& params) const {
    char settings[96];
    std::snprintf(settings, sizeof settings, ":%d:%f:%d", params.listStartFrame,
                  double(params.listPlaybackRate), params.listEndCondition);
    // The settings are part of the key, because they are written into the list: one file asked for
    // with start frames 0 and 10 gives two separate lists.
    const std::string key = std::string(path ? path : "") + settings;
    // Held during the load as well, so two threads asking for the same list load it once.
    TsUtils::CriticalSectionLock guard(m_lock);
    const uint32_t slot = m_lists.find(key.c_str());
    if (slot != m_lists.capacity()) return m_lists.valueAt(slot);
    auto* list = new TsUtils::ImageFileList;
    TsUtils::initImageFileList(*list);
    list->startFrame = params.listStartFrame;
    list->playbackRate = params.listPlaybackRate;
    list->endCondition = params.listEndCondition;
    if (!TsUtils::loadImageFileList(*list, path)) {
        TsUtils::destroyImageFileList(*list);
        delete list;
        list = nullptr;
    }
    // A failure is stored as null, so that a broken list is not read again at each request.
    m_lists.insert(key.c_str(), list);
    return list;
}

// ---- AdvancedPathResolver

void AdvancedPathResolver::setBaseFolder(const char* scenePath) {
    TsUtils::CriticalSectionLock guard(m_lock);
    SimplePathResolver::setBaseFolder(scenePath);
    // An empty index means "not scanned": the next findBestMatch scans the new base folder.
    m_names.clear();
}

// The limit is compared with differences of clock's values, so a replacement clock must count
// milliseconds too. A null clock selects the steady one.
void AdvancedPathResolver::setScanLimit(int64_t milliseconds, int64_t (*clock)()) {
    TsUtils::CriticalSectionLock guard(m_lock);
    m_scanLimit = milliseconds;
    m_clock = clock;
}

CharString AdvancedPathResolver::resolve(const char* path, bool* found) const {
    bool dummy = false;
    bool& ok = found ? *found : dummy;
    ok = false;
    if (!path || !*path) return CharString(path ? path : "");
    TsUtils::CriticalSectionLock guard(m_lock);
    const CharString simple = SimplePathResolver::resolve(path, &ok);
    if (ok) return simple;
    std::u16string requested = toUtf16(path);
    if (requested.size() > 8192) requested.resize(8192);
    const std::u16string key = lowered(requested.substr(fileNameStart(requested)));
    // A path that ends in a separator has no file name to look up.
    if (key.empty()) return simple;
    const Match match = findBestMatch(key, requested);
    if (match.path.empty()) return simple;
    CharString result = toUtf8(match.path);
    // A choice among several candidates depends on more than the name and is not cached; it is
    // made, and its warning logged, at each request.
    if (match.unique) remember(path, result);
    ok = true;
    return result;
}

CharString AdvancedPathResolver::searchedFolders() const {
    TsUtils::CriticalSectionLock guard(m_lock);
    const CharString simple = SimplePathResolver::searchedFolders();
    if (m_baseFolder.empty()) return simple;
    const std::string text =
        std::string(simple.c_str()) + " and the folders under " + std::string(m_baseFolder.c_str());
    return CharString(text.c_str(), text.size());
}

// Walks the tree with a stack of pending folders instead of recursion, and maps each lowered file
// name to the full paths that carry it.
void AdvancedPathResolver::scanFolders() const {
    int64_t (*clock)() = m_clock ? m_clock : steadyMilliseconds;
    const int64_t start = clock();
    m_names.clear();
    m_names[u"."].push_back(u".");  // scanned, also when nothing was found
    // An empty base folder (the live-link scene) has no tree to scan.
    if (m_baseFolder.empty()) return;
    struct Seen {
        int64_t time, size;
    };
    // Keeps the stamp of the first file of each name; later ones are compared with that one only.
    // Of three "a.png" where the second matches the first in time and size and the third is newer,
    // the first and third are indexed.
    std::unordered_map<std::u16string, Seen> seen;
    std::vector<std::string> pending{std::string(m_baseFolder.c_str(), m_baseFolder.length())};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* entry = readdir(dir)) {
                // Leaves out hidden entries along with "." and "..", which would otherwise send
                // the walk round in circles.
                if (entry->d_name[0] == '.') continue;
                const std::string full = folder + "/" + entry->d_name;
                struct stat info;
                if (lstat(full.c_str(), &info) != 0) continue;
                if (S_ISDIR(info.st_mode)) {
                    pending.push_back(full);
                    continue;
                }
                // A link counts by what it names, and never leads into another folder.
                if (S_ISLNK(info.st_mode) && (stat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)))
                    continue;
                if (!S_ISREG(info.st_mode)) continue;
                const std::u16string name = lowered(toUtf16(entry->d_name));
                // For a link, info now describes the file it names, so a link beside its target
                // counts as a copy of it.
                const Seen stamp{int64_t(info.st_mtime), int64_t(info.st_size)};
                auto known = seen.find(name);
                if (known == seen.end()) {
                    seen.emplace(name, stamp);
                } else if (known->second.time == stamp.time && known->second.size == stamp.size) {
                    continue;  // a copy of the same file
                }
                // The path keeps its real letter case, since it is what gets opened; only the key
                // is lowered.
                m_names[name].push_back(toUtf16(full.c_str()));
            }
            closedir(dir);
        }
        // Checked between folders, so a folder once begun is read to its end. What was found until
        // then stays in the index, and the scan is not repeated for this base.
        if (clock() - start > m_scanLimit) {
            logWarning("Abandoning asset path resolving subfolder scan - it took over 10 seconds!");
            return;
        }
    }
}

AdvancedPathResolver::Match AdvancedPathResolver::findBestMatch(const std::u16string& key,
                                                                const std::u16string& requested) const {
    // The scan waits until a path first gets past the simple search, so scenes whose files are
    // found there do not pay for it.
    if (m_names.empty()) scanFolders();
    const auto entry = m_names.find(key);
    if (entry == m_names.end() || entry->second.empty()) return {};
    const std::vector<std::u16string>& candidates = entry->second;
    if (candidates.size() == 1) return {candidates[0], true};
    logWarning("There are multiple ways to resolve file '%s'. Trying to choose best match...",
               toUtf8(key).c_str());
    // The candidate whose folders agree longest with the requested path's, from the file
    // name backwards; separators of either kind agree.
    const size_t folderEnd = fileNameStart(requested);
    // Stands when no folder character agrees, as for a request that is a bare file name (folderEnd
    // is 0).
    const std::u16string* choice = &candidates[0];
    size_t bestScore = 0, bestRemainder = 10000;
    for (const std::u16string& c : candidates) {
        if (c.size() <= key.size()) continue;
        // The length of the candidate's folder part, last separator included.
        const size_t d = c.size() - key.size();
        for (size_t j = 1; j <= d && j <= folderEnd; ++j) {
            const char16_t a = requested[folderEnd - j], b = c[d - j];
            const bool agree =
                (TsUtils::isPathSeparator(a) && TsUtils::isPathSeparator(b)) || lower(a) == lower(b);
            if (!agree) break;
            const size_t e = d - j;
            // For "D:\proj\maps\wood.png", "/s/maps/wood.png" agrees over "/maps/", score 6 with 2
            // characters left in front. "/s/x/maps/wood.png" also scores 6 but leaves 4, so the
            // shorter remainder wins; "/s/old/wood.png" scores 1. On a full tie the earlier
            // candidate stays.
            if (j > bestScore || (j == bestScore && e < bestRemainder)) {
                choice = &c;
                bestScore = j;
                bestRemainder = e;
            }
        }
    }
    return {*choice, false};
}

}  // namespace nebx
