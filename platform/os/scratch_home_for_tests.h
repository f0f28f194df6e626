// Tests: a fresh per-user home (data, config, runtime and temporary folders) for one test,
// so tests running side by side never share a registry file or a lock.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"

namespace kxos {

class ScratchHome {
public:
    ScratchHome() {
        m_root = uniqueScratchFolder("scratch-");
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const char* old = ::getenv(name);
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        set("XDG_DATA_HOME", "data");
        set("XDG_CONFIG_HOME", "config");
        set("XDG_RUNTIME_DIR", "run");
        set("TMPDIR", "tmp");
    }
    ~ScratchHome() {
        for (auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
        std::error_code ec;
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ec);
    }
    const std::string& root() const { return m_root; }
    std::string path(const char* sub) const { return m_root + "/" + sub; }

private:
    void set(const char* name, const char* sub) {
        std::filesystem::create_directories(path(sub));
        ::setenv(name, path(sub).c_str(), 1);
    }
    std::string m_root;
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

}  // namespace kxos
