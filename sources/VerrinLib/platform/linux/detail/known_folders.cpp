/*
 * Finds per-user and machine folders from the environment, the password database and the desktop's
 * user-dirs file, and returns them as text ending in one added or existing slash. knownFolder
 * picks the source by id, and withSeparator turns an empty result into no value. While the test
 * switch is off, every id yields no value.
 */
#include "sources/VerrinLib/platform/linux/detail/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/os/user_folders.h"

namespace Verrin::Linux {

namespace {

std::atomic<bool> g_enabled{true};

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    // Without an absolute HOME, the password entry of the effective user decides; an empty text
    // means no home was found.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir && *entry->pw_dir == '/' ? entry->pw_dir : "";
}

// XDG_DESKTOP_DIR of the user-dirs file: a quoted text in which "$HOME/" may begin the path.
std::string desktopFolder(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base = config && *config == '/' ? std::string(config) : home + "/.config";
    std::ifstream in(base + "/user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        // The length check keeps the opening quote from also counting as the closing one when the
        // line ends right after it.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // Drops the five characters of "$HOME": with home "/home/u", "$HOME/Desk" becomes
        // "/home/u/Desk".
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        // A relative or empty value is passed over, and reading goes on to later lines before the
        // default applies.
        if (!value.empty() && value[0] == '/') return value;
    }
    return home.empty() ? "" : home + "/Desktop";
}

Optional<String> withSeparator(const std::string& folder) {
    if (folder.empty()) return nullOptional;
    return String::fromUtf8((folder.back() == '/' ? folder : folder + "/").c_str(), '?');
}

}  // namespace

Optional<String> knownFolder(KnownFolderId id) {
    if (!g_enabled) return nullOptional;
    switch (id) {
        case KnownFolderId::Profile:
            return withSeparator(homeFolder());
        case KnownFolderId::Desktop:
            return withSeparator(desktopFolder(homeFolder()));
        case KnownFolderId::LocalAppData:
            return withSeparator(kxos::localAppDataFolder());
        case KnownFolderId::ProgramData:
            return withSeparator(kSystemDataFolder);
        case KnownFolderId::Temporary:
            return withSeparator(kxos::tempFolder());
        default:
            return nullOptional;
    }
}

void setKnownFoldersEnabledForTests(bool enabled) { g_enabled = enabled; }

}  // namespace Verrin::Linux
