#include "platform/zelk/change_buffer.h"

#include <cstring>

#include "platform/zelk/param_value_layout.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/value.h"
#include "platform/zelk/value_param.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/plugin_manager.h"

namespace TsUtils {

namespace {

template <class T>
void appendLe(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof(T));
}

class CollectPlugins : public EnumPluginCallback {
public:
    int visit(Plugin* plugin) override {
        if (auto* p = dynamic_cast<ZelkPlugin*>(plugin)) plugins.push_back(p);
        return 1;
    }
    std::vector<ZelkPlugin*> plugins;
};

class CollectParams : public EnumParamsCallback {
public:
    int process(ZelkPluginParameter* param) override {
        if (auto* p = dynamic_cast<ZelkValueParam*>(param)) params.push_back(p);
        return 1;
    }
    std::vector<ZelkValueParam*> params;
};

bool namesAFile(const char* name) {
    const size_t n = std::strlen(name);
    return std::strcmp(name, "file") == 0 || std::strcmp(name, "filename") == 0 ||
           std::strcmp(name, "filepath") == 0 || (n > 5 && std::strcmp(name + n - 5, "_file") == 0);
}

}  // namespace

int32_t anchorRelativeFiles(ZelkPlugin& plugin, const char* folder) {
    if (!folder || !*folder || !plugin.parameterList()) return 0;
    CollectParams params;
    plugin.parameterList()->enumParams(params);
    int32_t changed = 0;
    for (ZelkValueParam* p : params.params) {
        if (p->isAnimated() || !namesAFile(p->name())) continue;
        const ZelkValue value = p->valueAt(0.0);
        const char* text = value.kind() == ZelkValue::Kind::String ? value.string() : nullptr;
        if (!text || !*text || !isRelativePath(text)) continue;
        const CharString joined = joinPath(folder, text);
        if (!std::strchr(text, '<') && !fileExists(joined.c_str())) continue;
        p->setValue(ZelkValue::fromString(joined.c_str()));
        ++changed;
    }
    return changed;
}

int32_t anchorRelativeFiles(ZelkScene& scene, const char* folder) {
    if (!folder || !*folder) return 0;
    CollectPlugins all;
    scene.enumPlugins(all);
    int32_t changed = 0;
    for (ZelkPlugin* plugin : all.plugins) changed += anchorRelativeFiles(*plugin, folder);
    return changed;
}

const char* zelkChangeCodeName(int code) {
    static const char* const kNames[13] = {"AC_PLUGIN_DELETED",     "AC_PLUGIN_RESTORED",
                                           "AC_NEW_PLUGIN",         "AC_PARAMVALUE_CHANGED",
                                           "AC_RECOMPILE_GEOMETRY", "AC_CLEAR_SCENE",
                                           "AC_SCENE_SENT",         "AC_PLUGIN_REPLACED",
                                           "AC_CHANGE_COMPLETE",    "AC_NOP",
                                           "AC_APPEND_FILE",        "AC_APPEND_STREAM",
                                           "AC_RENAME_PLUGIN"};
    code &= 0x3F;
    return code < 13 ? kNames[code] : "unknown";
}

void ChangeBufferWriter::record(uint8_t code, uint64_t typeId, uint64_t pluginId, const void* payload,
                                size_t size) {
    appendLe(m_records, uint32_t(0));
    appendLe(m_records, int32_t(size));
    appendLe(m_records, typeId);
    appendLe(m_records, pluginId);
    appendLe(m_records, code);
    m_records.append(7, '\0');
    if (size) m_records.append(static_cast<const char*>(payload), size);
    ++m_count;
}

void ChangeBufferWriter::deletePlugin(uint64_t id) { record(ChangeCode::kDeleted, 0, id, nullptr, 0); }

void ChangeBufferWriter::newPlugin(uint64_t typeId, uint64_t id, const char* name) {
    const char* n = name ? name : "";
    record(ChangeCode::kNewPlugin, typeId, id, n, std::strlen(n) + 1);
}

bool ChangeBufferWriter::setParameter(uint64_t id, const char* name, const ZelkValue& value) {
    std::string bytes;
    ZelkParameterType type;
    if (!encodeParamValue(value, bytes, type)) return false;
    setParameterBytes(id, name, type, bytes.data(), bytes.size());
    return true;
}

void ChangeBufferWriter::setParameterBytes(uint64_t id, const char* name, ZelkParameterType type,
                                           const void* bytes, size_t size) {
    std::string payload(name ? name : "");
    payload.push_back('\0');
    appendLe(payload, int32_t(type));
    if (size) payload.append(static_cast<const char*>(bytes), size);
    record(ChangeCode::kParamValueChanged, 0, id, payload.data(), payload.size());
}

void ChangeBufferWriter::clearScene() { record(ChangeCode::kClearScene, 0, 0, nullptr, 0); }
void ChangeBufferWriter::sceneSent() { record(ChangeCode::kSceneSent, 0, 0, nullptr, 0); }
void ChangeBufferWriter::changeComplete() { record(ChangeCode::kChangeComplete, 0, 0, nullptr, 0); }

void ChangeBufferWriter::replaced(uint64_t oldId, uint64_t newId) {
    record(ChangeCode::kReplaced, 0, newId, &oldId, sizeof oldId);
}

void ChangeBufferWriter::appendFile(const char* path) {
    const char* p = path ? path : "";
    record(ChangeCode::kAppendFile, 0, 0, p, std::strlen(p) + 1);
}

void ChangeBufferWriter::writeScene(ZelkScene& scene) {
    CollectPlugins all;
    scene.enumPlugins(all);
    clearScene();
    for (ZelkPlugin* p : all.plugins) {
        PluginDesc* desc = p->getPluginDesc();
        newPlugin(desc ? desc->getTypeID() : 0, p->getPluginID(), p->getPluginName());
    }
    for (ZelkPlugin* p : all.plugins) {
        if (!p->parameterList()) continue;
        CollectParams params;
        p->parameterList()->enumParams(params);
        for (ZelkValueParam* param : params.params)
            setParameter(p->getPluginID(), param->name(), param->valueAt(0.0));
    }
    sceneSent();
    changeComplete();
}

std::string ChangeBufferWriter::take(int64_t endIndex) {
    std::string buffer("ZELK", 4);
    appendLe(buffer, uint32_t(m_count));
    appendLe(buffer, endIndex);
    buffer += m_records;
    m_records.clear();
    m_count = 0;
    return buffer;
}

}  // namespace TsUtils
