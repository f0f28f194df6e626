// The adapter list from a JSON description (NEBX_SOFTGPU_CONFIG), so that tests and
// experiments can describe several adapters, nodes, budgets, vendors and failure switches:
//   {"adapters": [{"description": "A", "nodeCount": 2, "localBudget": 1073741824,
//                  "raytracingTier": 10, "createDeviceResult": "0x887A0004",
//                  "outputs": [{"deviceName": "HDR-1", "colorSpace": 12}]}, ...]}
// An output takes the figures of an HDR10 display when its colour space is 12, else those
// of an sRGB display, and any of them can be given.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/environment.h"
#include "platform/os/json_switches.h"
#include "platform/softgpu/adapter.h"

namespace softgpu {

namespace {
bool readUnsigned(const rapidjson::Value& v, uint64_t& out) {
    if (!v.IsUint64()) return false;
    out = v.GetUint64();
    return true;
}

// Result codes as numbers or as hexadecimal text ("0x887A0004").
bool readResult(const rapidjson::Value& v, Result& out) {
    if (v.IsInt64() || v.IsUint64()) {
        int64_t n = v.IsInt64() ? v.GetInt64() : static_cast<int64_t>(v.GetUint64());
        if (n < INT32_MIN || n > UINT32_MAX) return false;
        out = static_cast<Result>(static_cast<uint32_t>(n));
        return true;
    }
    if (!v.IsString()) return false;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v.GetString(), &end, 0);
    if (!end || *end || n > UINT32_MAX) return false;
    out = static_cast<Result>(static_cast<uint32_t>(n));
    return true;
}

bool readPair(const rapidjson::Value& v, float* out) {
    if (!v.IsArray() || v.Size() != 2 || !v[0].IsNumber() || !v[1].IsNumber()) return false;
    out[0] = v[0].GetFloat();
    out[1] = v[1].GetFloat();
    return true;
}

bool readNonNegative(const rapidjson::Value& v, float& out) {
    if (!v.IsNumber() || v.GetDouble() < 0) return false;
    out = v.GetFloat();
    return true;
}

bool parseOutput(const rapidjson::Value& o, OutputConfig& c, std::string& error) {
    if (!o.IsObject()) {
        error = "an output is not an object";
        return false;
    }
    c = OutputConfig::standard();
    if (o.HasMember("colorSpace") && o["colorSpace"].IsUint() && o["colorSpace"].GetUint() == 12)
        c = OutputConfig::hdr10();
    static constexpr kxos::SwitchWords kWords{"unknown output setting", "bad value for output setting"};
    return kxos::readSwitches(o, kWords, error, [&](const char* key, const rapidjson::Value& v) {
        bool ok = true;
        if (!std::strcmp(key, "deviceName")) {
            ok = v.IsString();
            if (ok) c.deviceName = v.GetString();
        } else if (!std::strcmp(key, "bitsPerColor")) {
            ok = v.IsUint() && v.GetUint() >= 1 && v.GetUint() <= 16;
            if (ok) c.bitsPerColor = v.GetUint();
        } else if (!std::strcmp(key, "colorSpace")) {
            ok = v.IsUint() && (v.GetUint() == 0 || v.GetUint() == 1 || v.GetUint() == 12);
            if (ok) c.colorSpace = static_cast<ColorSpace>(v.GetUint());
        } else if (!std::strcmp(key, "redPrimary")) {
            ok = readPair(v, c.redPrimary);
        } else if (!std::strcmp(key, "greenPrimary")) {
            ok = readPair(v, c.greenPrimary);
        } else if (!std::strcmp(key, "bluePrimary")) {
            ok = readPair(v, c.bluePrimary);
        } else if (!std::strcmp(key, "whitePoint")) {
            ok = readPair(v, c.whitePoint);
        } else if (!std::strcmp(key, "minLuminance")) {
            ok = readNonNegative(v, c.minLuminance);
        } else if (!std::strcmp(key, "maxLuminance")) {
            ok = readNonNegative(v, c.maxLuminance);
        } else if (!std::strcmp(key, "maxFullFrameLuminance")) {
            ok = readNonNegative(v, c.maxFullFrameLuminance);
        } else {
            return kxos::SwitchRead::kUnknown;
        }
        return ok ? kxos::SwitchRead::kRead : kxos::SwitchRead::kBadValue;
    });
}

bool parseAdapter(const rapidjson::Value& a, AdapterConfig& c, std::string& error) {
    if (!a.IsObject()) {
        error = "an adapter is not an object";
        return false;
    }
    static constexpr kxos::SwitchWords kWords{"unknown adapter setting", "bad value for"};
    return kxos::readSwitches(a, kWords, error, [&](const char* key, const rapidjson::Value& v) {
        uint64_t n = 0;
        bool ok = true;
        auto u32 = [&](uint32_t& field) {
            ok = readUnsigned(v, n) && n <= UINT32_MAX;
            if (ok) field = static_cast<uint32_t>(n);
        };
        auto u64 = [&](uint64_t& field) {
            ok = readUnsigned(v, n);
            if (ok) field = n;
        };
        if (!std::strcmp(key, "description")) {
            ok = v.IsString();
            if (ok) c.description = v.GetString();
        } else if (!std::strcmp(key, "vendorId")) {
            u32(c.vendorId);
        } else if (!std::strcmp(key, "deviceId")) {
            u32(c.deviceId);
        } else if (!std::strcmp(key, "subSysId")) {
            u32(c.subSysId);
        } else if (!std::strcmp(key, "revision")) {
            u32(c.revision);
        } else if (!std::strcmp(key, "dedicatedVideoMemory")) {
            u64(c.dedicatedVideoMemory);
        } else if (!std::strcmp(key, "dedicatedSystemMemory")) {
            u64(c.dedicatedSystemMemory);
        } else if (!std::strcmp(key, "sharedSystemMemory")) {
            u64(c.sharedSystemMemory);
        } else if (!std::strcmp(key, "localBudget")) {
            u64(c.localBudget);
        } else if (!std::strcmp(key, "nonLocalBudget")) {
            u64(c.nonLocalBudget);
        } else if (!std::strcmp(key, "nodeCount")) {
            u32(c.nodeCount);
            ok = ok && c.nodeCount >= 1 && c.nodeCount <= 4;
        } else if (!std::strcmp(key, "raytracingTier")) {
            uint32_t tier = 0;
            u32(tier);
            ok = ok && (tier == 0 || tier == 10 || tier == 11);
            if (ok) c.raytracingTier = static_cast<RaytracingTier>(tier);
        } else if (!std::strcmp(key, "createDeviceResult")) {
            ok = readResult(v, c.createDeviceResult);
        } else if (!std::strcmp(key, "featureSupportResult")) {
            ok = readResult(v, c.featureSupportResult);
        } else if (!std::strcmp(key, "deviceRemovedReason")) {
            ok = readResult(v, c.deviceRemovedReason);
        } else if (!std::strcmp(key, "timestampFrequencyResult")) {
            ok = readResult(v, c.timestampFrequencyResult);
        } else if (!std::strcmp(key, "outputs")) {
            if (!v.IsArray() || v.Size() > 8) {
                error = "\"outputs\" must be an array of at most 8 outputs";
                return kxos::SwitchRead::kFailed;
            }
            c.outputs.clear();
            for (const rapidjson::Value& o : v.GetArray()) {
                OutputConfig oc;
                if (!parseOutput(o, oc, error)) return kxos::SwitchRead::kFailed;
                c.outputs.push_back(oc);
            }
        } else {
            return kxos::SwitchRead::kUnknown;
        }
        return ok ? kxos::SwitchRead::kRead : kxos::SwitchRead::kBadValue;
    });
}
}  // namespace

bool parseAdapterConfigs(const std::string& json, std::vector<AdapterConfig>& out, std::string& error) {
    out.clear();
    rapidjson::Document doc;
    if (!kxos::parseJsonSwitches(json, doc, error)) return false;
    if (!doc.IsObject() || !doc.HasMember("adapters") || !doc["adapters"].IsArray()) {
        error = "expected an object with an \"adapters\" array";
        return false;
    }
    if (!kxos::readSwitches(doc, {}, error, [](const char* key, const rapidjson::Value&) {
            return std::strcmp(key, "adapters") == 0 ? kxos::SwitchRead::kRead : kxos::SwitchRead::kUnknown;
        }))
        return false;
    const rapidjson::Value& list = doc["adapters"];
    if (list.Empty() || list.Size() > 8) {
        error = "between 1 and 8 adapters are needed";
        return false;
    }
    for (const rapidjson::Value& a : list.GetArray()) {
        AdapterConfig c;
        if (!parseAdapter(a, c, error)) {
            out.clear();
            return false;
        }
        out.push_back(c);
    }
    return true;
}

bool loadAdapterConfigs(const char* path, std::vector<AdapterConfig>& out, std::string& error) {
    std::string text;
    if (!kxos::readSwitchFile(path, text, error)) {
        error = std::string("cannot open ") + path + ": " + error;
        return false;
    }
    return parseAdapterConfigs(text, out, error);
}

std::vector<AdapterConfig> defaultAdapterConfigs() {
    if (const char* path = std::getenv("NEBX_SOFTGPU_CONFIG"); path && *path) {
        std::vector<AdapterConfig> configs;
        std::string error;
        if (loadAdapterConfigs(path, configs, error)) return configs;
        std::fprintf(stderr, "softgpu: NEBX_SOFTGPU_CONFIG %s: %s; using the default adapters\n", path,
                     error.c_str());
    }
    int count = 1;
    if (const char* v = std::getenv("NEBX_SOFTGPU_DEVICES")) count = std::max(1, std::min(std::atoi(v), 8));
    std::vector<AdapterConfig> configs(static_cast<size_t>(count));
    if (count > 1)
        for (int i = 0; i < count; ++i) {
            configs[static_cast<size_t>(i)].description += " " + std::to_string(i);
            // The display hangs on the first adapter.
            if (i > 0) configs[static_cast<size_t>(i)].outputs.clear();
        }
    // NEBX_SOFTGPU_HDR=1: the display is an HDR10 one, to try the HDR paths.
    if (kxos::environmentSwitchOn("NEBX_SOFTGPU_HDR")) configs[0].outputs.assign(1, OutputConfig::hdr10());
    return configs;
}

}  // namespace softgpu
