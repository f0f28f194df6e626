/*
 * Gathers facts about the machine and the process from /proc, /sys, /etc, the environment and C
 * library calls. The parsers take their text or folder from the caller, so they work on made-up
 * input as well as on the real files. The functions that hand back a name, a path or a byte count
 * store it only once it is known to be good, so a false return leaves the caller's variable as it
 * was; the file-reading helpers do not promise that. Topology and display adapters share one path:
 * numberedEntries lists the folders and readNumberFile reads a figure from each.
 */
#include "platform/os/system_info.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "platform/os/text_escape.h"

namespace kxos {

namespace {

// The casts matter because isspace is undefined for negative char values. Text of blanks alone
// gives an empty string, which callers treat as no name.
std::string trimmedLower(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::string out = text.substr(begin, end - begin);
    for (char& c : out) c = static_cast<char>(kxos::asciiLower(c));
    return out;
}

std::string readLink(const char* link) {
    char buf[PATH_MAX + 1];
    // readlink adds no terminator, so the string is built from the returned length. Any failure
    // gives an empty string.
    ssize_t n = ::readlink(link, buf, PATH_MAX);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

bool getComputerNameFrom(const char* hostnameFile, bool useHostnameCall, std::string& name) {
    if (hostnameFile) {
        std::ifstream in(hostnameFile);
        std::string line;
        if (in && std::getline(in, line)) {
            std::string n = trimmedLower(line);
            // A blank first line counts as no name, even if later lines hold text; the host name
            // call then gets its turn.
            if (!n.empty()) {
                name = n;
                return true;
            }
        }
    }
    if (useHostnameCall) {
        // Zero-filled with the last byte withheld from the call, so the text stays terminated even
        // if a long name is cut.
        char buf[HOST_NAME_MAX + 1] = {};
        if (::gethostname(buf, sizeof buf - 1) == 0) {
            std::string n = trimmedLower(buf);
            if (!n.empty()) {
                name = n;
                return true;
            }
        }
    }
    return false;
}

bool getComputerName(std::string& name) { return getComputerNameFrom("/etc/hostname", true, name); }

uint64_t parseMemTotalBytes(const char* meminfoText) {
    if (!meminfoText) return 0;
    const char* p = std::strstr(meminfoText, "MemTotal:");
    if (!p) return 0;
    uint64_t kib = 0;
    // Skips the nine characters of "MemTotal:". The "kB" of /proc means 1024 bytes, so "16384000
    // kB" gives 16777216000.
    if (std::sscanf(p + 9, " %" SCNu64, &kib) != 1) return 0;
    return kib * 1024;
}

uint64_t getPhysicalMemoryBytes() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for a figure it does not know, hence the check before the unsigned product.
    // The fallback text is empty when /proc/meminfo cannot be read, which parses to 0.
    if (pages > 0 && pageSize > 0) return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    std::ifstream in("/proc/meminfo");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseMemTotalBytes(text.c_str());
}

bool getProcessExecutablePath(uint32_t processId, std::string& path) {
    // The longest link, "/proc/4294967295/exe", is 20 characters, well within the buffer.
    char link[64];
    if (processId == 0)
        std::snprintf(link, sizeof link, "/proc/self/exe");
    else
        std::snprintf(link, sizeof link, "/proc/%" PRIu32 "/exe", processId);
    std::string target = readLink(link);
    if (target.empty()) return false;
    path = target;
    return true;
}

bool procKibField(const std::string& text, const char* field, uint64_t& bytes) {
    // With the colon in the key and the comparison at a line's start, "Total" does not match
    // "MemTotal:", nor does "Mem".
    const std::string key = std::string(field) + ":";
    for (size_t at = 0; at < text.size();) {
        // A last line without a line end runs to the end of the text; at then passes the size and
        // the loop stops.
        const size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, key.size(), key) == 0) {
            uint64_t kib = 0;
            // The first line with the field decides: if no number follows, the search does not go
            // on.
            if (std::sscanf(text.c_str() + at + key.size(), " %" SCNu64, &kib) != 1) return false;
            bytes = kib * 1024;
            return true;
        }
        at = end + 1;
    }
    return false;
}

bool readSmallFile(const char* path, std::string& text) {
    std::ifstream in(path);
    if (!in) return false;
    // Read to the end rather than by size, since /proc files report a size of 0. An empty file
    // still counts as read.
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool getLoggedInUserName(std::string& name) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // A user without an entry gives a return of 0 with found null, so both are tested. pw_name
    // points into the local buffer, so the name is copied out before returning.
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name &&
        *found->pw_name) {
        name = found->pw_name;
        return true;
    }
    const char* user = std::getenv("USER");
    if (!user || !*user) return false;
    name = user;
    return true;
}

bool getUserLocaleName(std::string& name) {
    const char* value = nullptr;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(variable);
        if (value && *value) break;
        // An empty variable counts as unset. Resetting the pointer keeps an empty LANG, the last
        // one tried, from passing the check below.
        value = nullptr;
    }
    if (!value) return false;
    std::string text = value;
    // Cuts the encoding and modifier: "de_AT@euro" becomes "de_AT", and "C.UTF-8" becomes "C",
    // which the next line refuses. Without either mark the whole text stays.
    text = text.substr(0, text.find_first_of(".@"));
    // The first variable set has the final word: "POSIX" in LC_ALL fails even when LANG names a
    // locale.
    if (text.empty() || text == "C" || text == "POSIX") return false;
    for (char& c : text)
        if (c == '_') c = '-';
    name = text;
    return true;
}

bool osReleasePrettyName(const std::string& osReleaseText, std::string& name) {
    static const std::string key = "PRETTY_NAME=";
    for (size_t at = 0; at < osReleaseText.size();) {
        const size_t end = std::min(osReleaseText.find('\n', at), osReleaseText.size());
        if (osReleaseText.compare(at, key.size(), key) == 0) {
            std::string value = osReleaseText.substr(at + key.size(), end - at - key.size());
            // Quotes go only as a matching pair; the size check keeps a lone quote from serving as
            // both ends.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (value.empty()) return false;
            name = value;
            return true;
        }
        at = end + 1;
    }
    return false;
}

std::string kernelRelease() {
    utsname u{};
    return ::uname(&u) == 0 ? std::string(u.release) : std::string();
}

namespace {

// The names "<prefix>N" of a folder, by N.
std::vector<std::string> numberedEntries(const char* folder, const std::string& prefix) {
    // Sorted by number, not by text, so card10 comes after card2. Names with equal numbers, such
    // as cpu1 and cpu01, keep only the first one met.
    std::map<long, std::string> byNumber;
    std::error_code failed;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        // Digits alone may follow the prefix, which drops "cpufreq" and "card0-HDMI-A-1"; the size
        // check above drops a bare "cpu".
        if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
        byNumber.emplace(std::strtol(name.c_str() + prefix.size(), nullptr, 10), entry.path().string());
    }
    std::vector<std::string> paths;
    for (auto& [number, path] : byNumber) paths.push_back(path);
    return paths;
}

bool readNumberFile(const std::string& path, long& number) {
    std::string text;
    if (!readSmallFile(path.c_str(), text)) return false;
    char* end = nullptr;
    // Base 0 reads both "3" and "0x10de" (4318). The line end after the digits is ignored; text
    // without a number leaves end at the start and fails.
    number = std::strtol(text.c_str(), &end, 0);
    return end != text.c_str();
}

}  // namespace

ProcessorTopology readProcessorTopology(const char* cpuFolder) {
    std::set<long> packages;
    // Core ids repeat from package to package, so a core is known by the pair: (0, 1) and (1, 1)
    // are two cores, while two threads of one core give the same pair once.
    std::set<std::pair<long, long>> cores;
    for (const std::string& cpu : numberedEntries(cpuFolder, "cpu")) {
        long package = 0, core = 0;
        if (!readNumberFile(cpu + "/topology/physical_package_id", package) ||
            !readNumberFile(cpu + "/topology/core_id", core))
            continue;  // offline processors have no topology
        packages.insert(package);
        cores.insert({package, core});
    }
    return {static_cast<int>(packages.size()), static_cast<int>(cores.size())};
}

std::vector<uint32_t> displayAdapterVendors(const char* drmFolder) {
    std::vector<uint32_t> vendors;
    for (const std::string& card : numberedEntries(drmFolder, "card")) {
        long vendor = 0;
        // A card without a readable vendor is left out, so a position in the result need not be
        // the card's number. Equal vendors are kept, one per card.
        if (readNumberFile(card + "/device/vendor", vendor)) vendors.push_back(static_cast<uint32_t>(vendor));
    }
    return vendors;
}

}  // namespace kxos
