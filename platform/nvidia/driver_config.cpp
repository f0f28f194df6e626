#include "platform/nvidia/driver_config.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/os/json_switches.h"

namespace kxnv {

namespace {
std::mutex g_configMutex;
std::unique_ptr<DriverConfig> g_config;

bool readStrings(const rapidjson::Value& v, std::vector<std::string>& out) {
    if (!v.IsArray()) return false;
    out.clear();
    for (const rapidjson::Value& s : v.GetArray()) {
        if (!s.IsString()) return false;
        out.emplace_back(s.GetString());
    }
    return true;
}

DriverConfig fromEnvironment() {
    DriverConfig config;
    const char* path = std::getenv("NEBX_NVIDIA_CONFIG");
    if (!path || !*path) return config;
    std::string text, error;
    DriverConfig read;
    if (kxos::readSwitchFile(path, text, error) && parseDriverConfig(text, read, error)) return read;
    std::fprintf(stderr, "nvidia: NEBX_NVIDIA_CONFIG %s: %s; using the default driver\n", path,
                 error.c_str());
    return config;
}
}  // namespace

bool driverCallFails(const char* name) {
    const DriverConfig c = driverConfig();
    return std::find(c.cudaFailing.begin(), c.cudaFailing.end(), name) != c.cudaFailing.end();
}

bool parseDriverConfig(const std::string& json, DriverConfig& out, std::string& error) {
    rapidjson::Document doc;
    if (!kxos::parseJsonSwitches(json, doc, error)) return false;
    if (!doc.IsObject()) {
        error = "expected an object";
        return false;
    }
    DriverConfig c;
    const bool read = kxos::readSwitches(doc, {}, error, [&](const char* key, const rapidjson::Value& v) {
        // Switches of one plain field each, unsigned ones up to their largest value.
        static constexpr struct {
            const char* key;
            bool DriverConfig::*field;
        } kBools[] = {{"nvapi", &DriverConfig::nvapiPresent},
                      {"cuda", &DriverConfig::cudaPresent},
                      {"optix", &DriverConfig::optixPresent},
                      {"nvenc", &DriverConfig::nvencPresent}};
        static constexpr struct {
            const char* key;
            int32_t DriverConfig::*field;
        } kInts[] = {{"initializeStatus", &DriverConfig::initializeStatus},
                     {"versionStatus", &DriverConfig::versionStatus}};
        static constexpr struct {
            const char* key;
            uint32_t DriverConfig::*field;
            uint32_t largest;
        } kUints[] = {{"driverVersion", &DriverConfig::driverVersion, 999999},
                      {"shaderSubPipeCount", &DriverConfig::shaderSubPipeCount, 4096},
                      {"nvencVersion", &DriverConfig::nvencMaxVersion, 4095}};
        const auto result = [](bool ok) {
            return ok ? kxos::SwitchRead::kRead : kxos::SwitchRead::kBadValue;
        };
        for (const auto& b : kBools)
            if (!std::strcmp(key, b.key)) {
                if (v.IsBool()) c.*b.field = v.GetBool();
                return result(v.IsBool());
            }
        for (const auto& i : kInts)
            if (!std::strcmp(key, i.key)) {
                if (v.IsInt()) c.*i.field = v.GetInt();
                return result(v.IsInt());
            }
        for (const auto& u : kUints)
            if (!std::strcmp(key, u.key)) {
                const bool ok = v.IsUint() && v.GetUint() <= u.largest;
                if (ok) c.*u.field = v.GetUint();
                return result(ok);
            }
        bool ok = true;
        if (!std::strcmp(key, "branch")) {
            ok = v.IsString() && v.GetStringLength() < 64;
            if (ok) c.branch = v.GetString();
        } else if (!std::strcmp(key, "tccGpus")) {
            ok = readStrings(v, c.tccGpus) && c.tccGpus.size() <= 32;
        } else if (!std::strcmp(key, "cudaMissing")) {
            ok = readStrings(v, c.cudaMissing);
        } else if (!std::strcmp(key, "cudaFailing")) {
            ok = readStrings(v, c.cudaFailing);
        } else if (!std::strcmp(key, "adaptersWithoutCuda")) {
            ok = v.IsArray();
            c.adaptersWithoutCuda.clear();
            if (ok)
                for (const rapidjson::Value& i : v.GetArray()) {
                    if (!i.IsUint()) {
                        ok = false;
                        break;
                    }
                    c.adaptersWithoutCuda.push_back(i.GetUint());
                }
        } else {
            return kxos::SwitchRead::kUnknown;
        }
        return result(ok);
    });
    if (!read) return false;
    out = c;
    return true;
}

DriverConfig driverConfig() {
    std::lock_guard<std::mutex> lock(g_configMutex);
    if (!g_config) g_config = std::make_unique<DriverConfig>(fromEnvironment());
    return *g_config;
}

void setDriverConfig(const DriverConfig& config) {
    std::lock_guard<std::mutex> lock(g_configMutex);
    g_config = std::make_unique<DriverConfig>(config);
}

void resetDriverConfig() {
    std::lock_guard<std::mutex> lock(g_configMutex);
    g_config.reset();
}

}  // namespace kxnv
