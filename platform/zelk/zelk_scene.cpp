#include "platform/zelk/zelk_scene.h"

#include <utility>

#include "platform/zelk/interface_ids.h"
#include "platform/zelk/param_value_layout.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/parameter_list_desc.h"
#include "platform/zelk/tsscene_document.h"
#include "platform/zelk/tsscene_parser.h"
#include "platform/zelk/tsscene_typing.h"
#include "platform/zelk/value.h"
#include "platform/zelk/value_param.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/log/log.h"

namespace TsUtils {

namespace {

// The descriptor of a type the plugin manager does not know. It lives as long as the
// plugins made with it: once the scene lets it go, the last of them takes it along.
// Its plugins keep every parameter by name, none declared.
class UnknownTypeDesc : public ZelkPluginDesc {
public:
    explicit UnknownTypeDesc(const char* typeName) : m_typeName(typeName) { m_paramListDesc = &m_noParams; }

    uint64_t getTypeID() override { return 0; }
    const char* getTypeName() override { return m_typeName.c_str(); }
    bool hasInterface(uint64_t id) override { return id == kZelkPluginInterfaceID; }
    const char* descriptionText() override { return "a plugin type the plugin manager does not know"; }
    Plugin* createPlugin(uint64_t) override {
        ++m_live;
        return new ZelkPlugin(this);
    }
    int destroyPlugin(Plugin* plugin) override {
        auto* p = dynamic_cast<ZelkPlugin*>(plugin);
        if (!p || p->getPluginDesc() != this) return 0;
        delete p;
        if (--m_live == 0 && m_orphaned) delete this;
        return 1;
    }
    // Called by the scene's destructor.
    void orphan() {
        if (m_live == 0)
            delete this;
        else
            m_orphaned = true;
    }

private:
    std::string m_typeName;
    ZelkParameterListDesc m_noParams;
    int32_t m_live = 0;
    bool m_orphaned = false;
};

// Bytes of the main file onto the int progress of a ProgressCallback.
class ProgressAdapter : public TsSceneProgress {
public:
    explicit ProgressAdapter(ProgressCallback* cb) : m_cb(cb) {}
    void setTotal(int64_t bytes) override {
        // Large files count in KiB steps so that the total fits.
        while ((bytes >> m_shift) > 0x7FFFFFFF) ++m_shift;
        m_cb->setTotal(static_cast<int>(bytes >> m_shift));
    }
    void setProgress(int64_t bytes) override { m_cb->setProgress(static_cast<int>(bytes >> m_shift)); }
    // Within an include the position holds: the caller's window is kept alive by its pump.
    void stillReading() override {
        if (m_cb->needsMessagePump()) m_cb->pumpMessages();
    }
    bool stopRequested() override { return m_cb->checkAbort() != 0; }

private:
    ProgressCallback* m_cb;
    int m_shift = 0;
};

// Binds the references the value holds by name to the plugins of those names (null for none).
void bindReferences(ZelkValue& v, const ZelkScene& scene) {
    if (v.kind() == ZelkValue::Kind::Plugin) {
        if (const char* name = v.pluginName()) v.resolvePlugin(scene.findPlugin(name));
    } else if (v.kind() == ZelkValue::Kind::List) {
        for (int32_t i = 0; i < v.size(); ++i) bindReferences(*v.mutableAt(i), scene);
    }
}

}  // namespace

ZelkScene::ZelkScene(PluginManager& pm, TsSceneParser* parser, int flags)
    : m_pm(&pm), m_parser(parser), m_flags(flags) {}

ZelkScene::~ZelkScene() {
    for (ZelkPluginDesc* d : m_unknownTypes) static_cast<UnknownTypeDesc*>(d)->orphan();
}

PluginManager* ZelkScene::pluginManager() { return m_pm; }

TsSceneParser* ZelkScene::parser() { return m_parser.get(); }

ErrorCode ZelkScene::parse(ErrorCode& out, const char* path, ProgressCallback* cb, int, void*) {
    if (!m_parser) m_parser = std::make_unique<TsSceneParser>();
    std::unique_ptr<ProgressAdapter> progress;
    if (cb) progress = std::make_unique<ProgressAdapter>(cb);
    m_parser->setProgress(progress.get());
    TsSceneDocument doc;
    out = m_parser->parseFile(path, doc);
    m_parser->setProgress(nullptr);
    m_warnings.clear();
    for (const TsSceneMessage& w : doc.warnings())
        m_warnings.push_back(std::string(w.file.c_str()) + ":" + std::to_string(w.line) + ": " +
                             w.text.c_str());
    if (out) return out;
    apply(doc);
    // What the load goes on without is told once, in the log.
    for (const std::string& w : m_warnings) ::logWarning("%s", w.c_str());
    return out;
}

int ZelkScene::enumPlugins(EnumPluginCallback& cb) { return m_pm->enumPlugins(&cb); }

ZelkPlugin* ZelkScene::createPlugin(const char* typeName, const char* name) {
    return createPluginByNames(name, typeName, 0);
}

ZelkPlugin* ZelkScene::createPluginByNames(const char* name, const char* typeName, uint64_t id) {
    if (!typeName || !name || m_byName.count(name)) return nullptr;
    auto* desc = dynamic_cast<ZelkPluginDesc*>(m_pm->findPluginDesc(typeName));
    if (!desc) return nullptr;
    // By name: the manager's own lookup, aliases included, finds the same descriptor.
    return adopt(m_pm->newPlugin(typeName, 0, id), name);
}

ZelkPlugin* ZelkScene::createPlugin(uint64_t typeId, const char* name, uint64_t id) {
    if (!name || m_byName.count(name)) return nullptr;
    if (!dynamic_cast<ZelkPluginDesc*>(m_pm->findPluginDesc(typeId))) return nullptr;
    return adopt(m_pm->newPlugin(typeId, 0, id), name);
}

ZelkPlugin* ZelkScene::adopt(Plugin* p, const char* name) {
    auto* plugin = dynamic_cast<ZelkPlugin*>(p);
    if (!plugin) {
        if (p) m_pm->deletePlugin(p);
        return nullptr;
    }
    plugin->setPluginName(name);
    m_byName.emplace(name, plugin);
    return plugin;
}

ZelkPlugin* ZelkScene::findPlugin(uint64_t id) const {
    return dynamic_cast<ZelkPlugin*>(m_pm->findPlugin(id));
}

void ZelkScene::clear() {
    m_byName.clear();
    m_pm->deleteAllPlugins();
}

bool ZelkScene::deletePlugin(uint64_t id, bool destroy) {
    Plugin* p = m_pm->findPlugin(id);
    if (!p) return false;
    if (const char* name = p->getPluginName()) {
        auto it = m_byName.find(name);
        if (it != m_byName.end() && it->second == p) m_byName.erase(it);
    }
    if (destroy) m_pm->deletePlugin(p);
    return true;
}

bool ZelkScene::setPluginId(uint64_t oldId, uint64_t newId) {
    Plugin* p = m_pm->findPlugin(oldId);
    if (!p || newId == 0 || (newId != oldId && m_pm->findPlugin(newId))) return false;
    m_pm->setPluginID(p, newId);
    return true;
}

ErrorCode ZelkScene::appendSceneFile(ErrorCode& out, const char* path, int64_t, int, int) {
    if (!path || !*path) {
        out = makeError("ZelkScene::appendSceneFile", 1, "No scene file to append");
        return out;
    }
    return parse(out, path, nullptr);
}

namespace {

class ManagerIds : public PluginIdResolver {
public:
    explicit ManagerIds(PluginManager& pm) : m_pm(pm) {}
    Plugin* pluginById(uint64_t id) override { return m_pm.findPlugin(id); }

private:
    PluginManager& m_pm;
};

}  // namespace

bool ZelkScene::indirectParamValueChange(uint64_t id, const char* name, const void* value, size_t size,
                                         ZelkParameterType type) {
    ZelkPlugin* plugin = findPlugin(id);
    if (!plugin || !name || !*name || !plugin->parameterList()) return false;
    ManagerIds ids(*m_pm);
    ZelkValue decoded;
    if (!decodeParamValue(value, size, type, decoded, &ids)) return false;
    auto param = std::make_unique<ZelkValueParam>(name, std::move(decoded));
    auto* zdesc = static_cast<ZelkPluginDesc*>(plugin->getPluginDesc());
    ZelkParameterListDesc* decl = zdesc ? zdesc->parameterListDesc() : nullptr;
    const int32_t index = decl ? decl->findParam(name) : -1;
    std::string why;
    if (index >= 0 && !fitParameterToDeclaration(*decl->param(index), *param, why)) return false;
    // A value set before takes the new one in place: a host that edits a parameter many times
    // leaves one object behind, not one per edit.
    ZelkParameterList& list = *plugin->parameterList();
    ZelkPluginParameter* set = index >= 0 ? list.getParam(index) : list.getParam(name);
    if (auto* existing = dynamic_cast<ZelkValueParam*>(set)) {
        existing->setValue(*param->mutableValue());
        return true;
    }
    list.adoptParameter(std::move(param));
    return true;
}

ZelkPlugin* ZelkScene::createUnknown(const std::string& typeName, const char* name) {
    // Numbered as the manager numbers its own, so ids stay consecutive.
    auto* impl = dynamic_cast<PluginManagerImpl*>(m_pm);
    if (!impl) return nullptr;
    UnknownTypeDesc* desc = nullptr;
    for (ZelkPluginDesc* d : m_unknownTypes)
        if (typeName == d->getTypeName()) desc = static_cast<UnknownTypeDesc*>(d);
    if (!desc) {
        desc = new UnknownTypeDesc(typeName.c_str());
        m_unknownTypes.push_back(desc);
    }
    auto* plugin = static_cast<ZelkPlugin*>(desc->createPlugin(0));
    uint64_t id = impl->lastPluginID() + 1;
    while (impl->findPlugin(id)) ++id;
    impl->setLastPluginID(id);
    impl->setPluginID(plugin, id);
    plugin->setPluginName(name);
    m_byName.emplace(name, plugin);
    return plugin;
}

ZelkPlugin* ZelkScene::findPlugin(const char* name) const {
    if (!name) return nullptr;
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

int32_t ZelkScene::apply(TsSceneDocument& doc) {
    auto warn = [&](const TsScenePluginDef& def, const std::string& text) {
        m_warnings.push_back(std::string(def.file.c_str()) + ":" + std::to_string(def.line) + ": " + text);
    };
    std::vector<std::pair<TsScenePluginDef*, ZelkPlugin*>> made;
    made.reserve(static_cast<size_t>(doc.pluginCount()));
    for (int32_t i = 0; i < doc.pluginCount(); ++i) {
        TsScenePluginDef* def = doc.plugin(i);
        if (m_byName.count(def->name())) {
            warn(*def, "plugin '" + def->name() + "' skipped: the scene already has a plugin of that name");
            continue;
        }
        ZelkPlugin* plugin = createPlugin(def->type().c_str(), def->name().c_str());
        if (!plugin) {
            warn(*def, "unknown plugin type " + def->type() + " of plugin '" + def->name() +
                           "'; kept without parameter declarations");
            plugin = createUnknown(def->type(), def->name().c_str());
            if (!plugin) continue;
        }
        made.emplace_back(def, plugin);
    }

    // References by name become references to the plugins, also forward ones.
    for (auto& [def, plugin] : made) {
        auto* zdesc = static_cast<ZelkPluginDesc*>(plugin->getPluginDesc());
        ZelkParameterListDesc* decl = zdesc->parameterListDesc();
        ZelkParameterList* list = plugin->parameterList();
        bool unknownType = dynamic_cast<UnknownTypeDesc*>(zdesc) != nullptr;
        for (std::unique_ptr<ZelkValueParam>& param : def->takeParams()) {
            int32_t index = decl ? decl->findParam(param->name()) : -1;
            if (decl && index < 0 && !unknownType)
                warn(*def, "unknown parameter '" + std::string(param->name()) + "' of " + def->type() + " '" +
                               def->name() + "'; kept by name");
            if (param->isAnimated()) {
                for (int32_t j = 0; j < param->keyCount(); ++j)
                    bindReferences(*param->mutableKeyValue(j), *this);
            } else {
                bindReferences(*param->mutableValue(), *this);
            }
            if (index >= 0) {
                std::string why;
                if (!fitParameterToDeclaration(*decl->param(index), *param, why)) {
                    warn(*def, "parameter '" + std::string(param->name()) + "' of " + def->type() + " '" +
                                   def->name() + "' keeps its default: " + why);
                    continue;
                }
            }
            if (list) list->adoptParameter(std::move(param));
        }
    }
    return static_cast<int32_t>(made.size());
}

}  // namespace TsUtils
