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
        bool ok = true;
        if (!std::strcmp(key, "nvapi")) {
            ok = v.IsBool();
            if (ok) c.nvapiPresent = v.GetBool();
        } else if (!std::strcmp(key, "initializeStatus")) {
            ok = v.IsInt();
            if (ok) c.initializeStatus = v.GetInt();
        } else if (!std::strcmp(key, "driverVersion")) {
            ok = v.IsUint() && v.GetUint() <= 999999;
            if (ok) c.driverVersion = v.GetUint();
        } else if (!std::strcmp(key, "branch")) {
            ok = v.IsString() && v.GetStringLength() < 64;
            if (ok) c.branch = v.GetString();
        } else if (!std::strcmp(key, "versionStatus")) {
            ok = v.IsInt();
            if (ok) c.versionStatus = v.GetInt();
        } else if (!std::strcmp(key, "shaderSubPipeCount")) {
            ok = v.IsUint() && v.GetUint() <= 4096;
            if (ok) c.shaderSubPipeCount = v.GetUint();
        } else if (!std::strcmp(key, "tccGpus")) {
            ok = readStrings(v, c.tccGpus) && c.tccGpus.size() <= 32;
        } else if (!std::strcmp(key, "cuda")) {
            ok = v.IsBool();
            if (ok) c.cudaPresent = v.GetBool();
        } else if (!std::strcmp(key, "cudaMissing")) {
            ok = readStrings(v, c.cudaMissing);
        } else if (!std::strcmp(key, "cudaFailing")) {
            ok = readStrings(v, c.cudaFailing);
        } else if (!std::strcmp(key, "optix")) {
            ok = v.IsBool();
            if (ok) c.optixPresent = v.GetBool();
        } else if (!std::strcmp(key, "nvenc")) {
            ok = v.IsBool();
            if (ok) c.nvencPresent = v.GetBool();
        } else if (!std::strcmp(key, "nvencVersion")) {
            ok = v.IsUint() && v.GetUint() <= 4095;
            if (ok) c.nvencMaxVersion = v.GetUint();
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
        return ok ? kxos::SwitchRead::kRead : kxos::SwitchRead::kBadValue;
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
