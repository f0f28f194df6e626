#include "platform/zelk/dr_observers.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sdkutils/base/char_string.h"

namespace TsUtils {

struct ZelkAssetManager::Prefixes {
    std::mutex lock;
    std::map<std::string, std::string> map;
};

ZelkAssetManager::ZelkAssetManager() : prefixes_(new Prefixes) {}
ZelkAssetManager::~ZelkAssetManager() { delete prefixes_; }

void ZelkAssetManager::setPrefix(const char* from, const char* to) {
    if (from == nullptr || *from == '\0') return;
    std::lock_guard<std::mutex> hold(prefixes_->lock);
    if (to == nullptr || *to == '\0')
        prefixes_->map.erase(from);
    else
        prefixes_->map[from] = to;
}

void ZelkAssetManager::resolve(CharString& name) {
    const std::string text(name.view());
    std::lock_guard<std::mutex> hold(prefixes_->lock);
    const std::pair<const std::string, std::string>* best = nullptr;
    for (const auto& entry : prefixes_->map)
        if (text.compare(0, entry.first.size(), entry.first) == 0 &&
            (best == nullptr || entry.first.size() > best->first.size()))
            best = &entry;
    if (best != nullptr) name = CharString(std::string_view(best->second + text.substr(best->first.size())));
}

ZelkAssetManager* getZelkAssetManager(ZelkRenderer* renderer) {
    static std::mutex lock;
    // Kept to the end of the process: callers hold the pointer.
    static auto* managers = new std::map<ZelkRenderer*, std::unique_ptr<ZelkAssetManager>>;
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<ZelkAssetManager>& manager = (*managers)[renderer];
    if (!manager) manager = std::make_unique<ZelkAssetManager>();
    return manager.get();
}

}  // namespace TsUtils
