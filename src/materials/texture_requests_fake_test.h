// A texture manager for the material tests: it records what it is asked for, hands out
// indices by path (or by plugin name), and counts pins and released references. Its image
// sequences are simple: with the frame-sequence switch, the digits before the extension
// become the number of the frame shown.
#pragma once

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "platform/zelk/zelk_plugin.h"
#include "src/materials/material_seams.h"

namespace nebx::testing {

class RecordingTextures : public TextureRequests {
public:
    struct Request {
        std::string path;      // as asked for; the plugin's name for a plugin request
        std::string resolved;  // through the resolver given, else the path
        bool fromPlugin = false;
        TextureColorSettings settings;
        bool hasVariant = false;
        TextureVariant variant;
    };

    TextureRef requestTexture(const char* path, const PathResolver* resolver,
                              const TextureColorSettings& settings, const TextureVariant* variant) override {
        Request r;
        r.path = path ? path : "";
        r.resolved = resolver ? resolver->resolvePath(path).c_str() : r.path;
        r.settings = settings;
        r.hasVariant = variant != nullptr;
        if (variant) r.variant = *variant;
        requests.push_back(r);
        events.push_back("request " + r.path);
        return refFor(r.path.empty() ? -1 : indexOf(r.path));
    }
    bool resolveSequenceFrame(const PathResolver*, TsUtils::CharString& fileName,
                              const ImageSequenceParams& params) const override {
        if (!params.frameSequence) return false;
        std::string name = fileName.c_str();
        const size_t dot = name.find_last_of('.');
        size_t end = dot == std::string::npos ? name.size() : dot, begin = end;
        while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9') --begin;
        if (begin == end) return false;
        const int32_t frame =
            params.frameNumber == INT_MIN ? params.currentFrame : params.frameOffset + params.frameNumber;
        name = name.substr(0, begin) + std::to_string(frame) + name.substr(end);
        fileName = TsUtils::CharString(name.c_str());
        return true;
    }
    TextureRef requestTextureFromPlugin(TsUtils::ZelkPlugin* plugin, const TextureConversionContext&,
                                        const TextureColorSettings& settings) override {
        Request r;
        r.path = r.resolved = plugin ? plugin->getPluginName() : "";
        r.fromPlugin = true;
        r.settings = settings;
        requests.push_back(r);
        return refFor(plugin ? indexOf(r.path) : -1);
    }

    bool hasTexture(int32_t index) const override { return index >= 0 && index < 16; }
    int32_t addPins(int32_t index, int32_t delta) override { return pins[index] += delta; }
    void markPinsChanged() override { ++changes; }
    void releaseTexture(int32_t index, bool pinned) override {
        events.push_back("release " + std::to_string(index));
        ++released[index];
        if (pinned) --pins[index];
    }
    void addReference(int32_t index, bool pinned) override {
        ++added[index];
        if (pinned) ++pins[index];
    }

    // Paths with an index of their own; others cannot be loaded (-1).
    std::map<std::string, int32_t> indices;
    std::vector<Request> requests;
    std::map<int32_t, int32_t> pins;
    std::map<int32_t, int32_t> released;
    std::map<int32_t, int32_t> added;
    std::vector<std::string> events;  // requests by path and releases by index, in order
    int changes = 0;

private:
    int32_t indexOf(const std::string& path) const {
        auto it = indices.find(path);
        return it == indices.end() ? -1 : it->second;
    }
    // A request hands out a pinned reference, as the manager does.
    TextureRef refFor(int32_t index) {
        if (index >= 0) ++pins[index];
        return TextureRef{this, index, 1};
    }
};

}  // namespace nebx::testing
