#include "src/import/user_attributes.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "src/import/bin_user_attributes.h"
#include "sdkutils/base/farm_hash.h"
#include "src/import/import_state.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx {

namespace {

constexpr size_t kMaxValue = 607;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isListSeparator(char c) { return c == ';' || c == '\n' || c == '\r'; }
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first two of a colour text's three values.
void parsePair(const std::string& value, float (&out)[2]) {
    float c[3];
    parseColorText(value.c_str(), c);
    out[0] = c[0], out[1] = c[1];
}

void handlePair(InstanceUserInfo& info, const std::string& key, const std::string& value, int32_t mode) {
    if (mode == kUserAttributesNode) {
        if (key == "ZELK_EXPORT_NODE_HANDLE") {
            info.handle = std::atoi(value.c_str());
            info.flags |= InstanceUserInfo::kHandle;
        } else if (key == "ZELK_EXPORT_NODE_NAME") {
            info.nameId = value.empty() ? -1 : nameIdOf(value.c_str());
            info.flags |= InstanceUserInfo::kNameId;
        } else if (key == "__zelk_uvwscale") {
            parsePair(value, info.uvwScale);
            info.flags |= InstanceUserInfo::kUvwScale;
        } else if (key == "__zelk_uvwscale_0") {
            parsePair(value, info.uvScale0);
            info.flags |= InstanceUserInfo::kUvScale0;
        } else if (key == "__thumbnail_target") {
            info.thumbnailTarget = std::atoi(value.c_str());
            info.flags |= InstanceUserInfo::kThumbnailTarget;
        }
    } else if (mode == kUserAttributesInstance) {
        if (key == "FCOL") {
            parseColorText(value.c_str(), info.colour);
            info.flags |= InstanceUserInfo::kColour;
        } else if (key == "RCUV") {
            parsePair(value, info.secondColour);
            info.flags |= InstanceUserInfo::kSecondColour;
        }
    }
}

}  // namespace

int32_t nameIdOf(const char* text) { return int32_t(uint32_t(TsUtils::farmHash64(text))); }

void parseColorText(const char* input, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    char text[608];
    std::snprintf(text, sizeof text, "%s", input ? input : "");
    const char* hash = nullptr;
    for (const char* c = text; *c; ++c) {
        const bool allowed = hash ? isHexDigit(*c)
                                  : ((*c >= '0' && *c <= '9') || *c == ',' || *c == '-' || *c == '.' ||
                                     *c == ' ' || *c == '#');
        if (!allowed) return;
        if (!hash && *c == '#') hash = c;
    }
    if (hash) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(hash + 1, &end, 16);
        if (end == hash + 1) return;
        out[0] = float(v & 0xFF) / 255.0f;
        out[1] = float((v >> 8) & 0xFF) / 255.0f;
        out[2] = float((v >> 16) & 0xFF) / 255.0f;
        return;
    }
    const char point = *std::localeconv()->decimal_point;
    float values[4] = {0, 0, 0, 0};
    int n = 0;
    for (const char* start = text; n < 4;) {
        const char* comma = std::strchr(start, ',');
        std::string part = comma ? std::string(start, size_t(comma - start)) : std::string(start);
        for (char& ch : part)
            if (ch == '.') ch = point;
        values[n++] = float(std::atof(part.c_str()));
        if (!comma) break;
        start = comma + 1;
    }
    if (n == 1) {
        out[0] = out[1] = out[2] = values[0];
    } else if (n == 2) {
        out[0] = values[0], out[1] = values[1];
    } else {
        out[0] = values[0], out[1] = values[1], out[2] = values[2];
    }
}

void parseUserAttributes(InstanceUserInfo& info, const char* text, int32_t mode) {
    if (!text) return;
    const char* p = text;
    while (*p) {
        const char* end = p;
        while (*end && !isListSeparator(*end)) ++end;
        const char* eq = static_cast<const char*>(std::memchr(p, '=', size_t(end - p)));
        if (eq) {
            const char* k0 = p;
            const char* k1 = eq;
            while (k0 < k1 && isBlank(*k0)) ++k0;
            while (k1 > k0 && isBlank(k1[-1])) --k1;
            const char* v = eq + 1;
            while (v < end && isBlank(*v)) ++v;
            std::string value(v, size_t(end - v));
            if (value.size() > kMaxValue) value.resize(kMaxValue);
            handlePair(info, std::string(k0, size_t(k1 - k0)), value, mode);
        }
        p = *end ? end + 1 : end;
    }
}

void fillInstanceUserInfo(Scene& scene, InstanceUserInfo& info, TsUtils::ZelkPlugin* node,
                          TsUtils::ZelkPlugin* geometry) {
    // The node's object id, unless the instance gave one.
    if (!(info.flags & InstanceUserInfo::kObjectId)) {
        info.objectId = getPluginParamInt(node, findPluginParamIndex(node, "objectID"));
        info.flags |= InstanceUserInfo::kObjectId;
    }
    // The node's text user attributes.
    parseUserAttributes(info, getPluginParamString(node, findPluginParamIndex(node, "user_attributes")),
                        kUserAttributesNode);
    // The binary user attributes, whose exported node name gives the name id.
    if (TsUtils::ZelkPluginParameter* bin =
            pluginParamValue(node, findPluginParamIndex(node, "user_attributes_bin"))) {
        TsUtils::SharedArray<int32_t> block = bin->getIntList(0.0);
        if (block.count() == 0) {
            int32_t count = bin->getCount(0.0);
            if (count == -1) count = 1;
            if (count > 0 && block.allocate(count))
                for (int32_t i = 0; i < count; ++i) block[i] = bin->getInt(i, 0.0);
        }
        if (block.count() > 0) {
            SceneImportState& state = sceneImportState(scene);
            TsUtils::BinUserAttributesReader reader;
            reader.read(state.strings, block);  // an error keeps what was read before it
            if (const TsUtils::UserAttributeValue* v = reader.find(state.exportNodeNameKey())) {
                switch (v->tag) {
                    case TsUtils::UserAttributeValue::kScalar:
                    case TsUtils::UserAttributeValue::kVector:
                        info.nameId = int32_t(v->v[0]);
                        break;
                    case TsUtils::UserAttributeValue::kString:
                    case TsUtils::UserAttributeValue::kString2:
                        info.nameId = v->hash;
                        break;
                    default:
                        info.nameId = -1;
                        break;
                }
                info.flags |= InstanceUserInfo::kNameId;
            }
        }
    }
    // Else the name id of the geometry's name.
    if (!(info.flags & InstanceUserInfo::kNameId)) {
        const char* name = geometry ? geometry->getPluginName() : nullptr;
        info.nameId = name && *name ? nameIdOf(name) : 0;
        info.flags |= InstanceUserInfo::kNameId;
    }
    // The scene name path, joined with commas.
    if (TsUtils::ZelkPluginParameter* names =
            pluginParamValue(node, findPluginParamIndex(node, "scene_name"))) {
        TsUtils::Table<TsUtils::CharString> parts(-1);
        collectPluginStringListParam(parts, names);
        std::string joined;
        joined.reserve(1024);
        for (int32_t i = 0; i < parts.count(); ++i) {
            if (i) joined += ',';
            joined += parts[i].c_str();
        }
        info.sceneNameId = joined.empty() ? -1 : nameIdOf(joined.c_str());
    }
    info.flags |= InstanceUserInfo::kSceneNameId;
}

}  // namespace nebx
