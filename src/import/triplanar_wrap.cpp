// Triplanar projection of a material file's top-level textures: every texture the material
// reaches without passing through another texture is replaced, where it is referenced, by a
// "TexTriPlanar" that takes it as its input.
#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>

#include "platform/zelk/interface_ids.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/parameter_type.h"
#include "platform/zelk/plugin_cast.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "src/import/def_params.h"
#include "src/import/tsmat_loading.h"

namespace nebx {

using TsUtils::ZelkPlugin;
using TsUtils::ZelkPluginParameter;

namespace {

// The interface a plugin answers decides here, not its type name; null is no texture either.
bool isTexture(ZelkPlugin* plugin) { return plugin && plugin->newInterface(TsUtils::kTextureInterfaceID); }

// The wrapper of a texture, or null (no texture, already a projection, no plugin made).
ZelkPlugin* wrapTextureInTexTriPlanar(TsUtils::ZelkScene& scene, DefParamOwner& owner, ZelkPlugin* texture,
                                      float size) {
    if (!isTexture(texture)) return nullptr;
    const char* type = TsUtils::getPluginTypeName(texture);
    if (type && std::strcmp(type, "TexTriPlanar") == 0) return nullptr;
    // The wrapper is named after its texture: "/Mat/bitmap" gives "/Mat/bitmap_triplanar", and a
    // texture without a name gives "_triplanar".
    const std::string name =
        std::string(texture->getPluginName() ? texture->getPluginName() : "") + "_triplanar";
    ZelkPlugin* wrapper = scene.createPlugin("TexTriPlanar", name.c_str());
    if (!wrapper) return nullptr;
    wrapper->setParameter(owner.own(new DefPluginParam("texture_x", texture, nullptr, 1)));
    wrapper->setParameter(owner.own(new DefFloatParam("size", size, 1)));
    wrapper->setParameter(owner.own(new DefFloatParam("blend", 0.1f, 1)));
    wrapper->setParameter(owner.own(new DefIntParam("blend_method", 1, 1)));
    return wrapper;
}

// Handles the parameters of one plugin at a time, the one in current. A reference to a texture is
// redirected to a wrapper, while a reference to another plugin puts that plugin in the queue for a
// later turn. Textures are not queued by process, which is why what lies below them stays
// untouched.
class ReplacePluginCallback final : public TsUtils::EnumParamsCallback {
public:
    ReplacePluginCallback(TsUtils::ZelkScene& scene, DefParamOwner& owner, float size)
        : m_scene(scene), m_owner(owner), m_size(size) {}

    int process(ZelkPluginParameter* param) override {
        if (!param || param->getType(0, 0.0) != int(TsUtils::ZelkParameterType::Plugin)) return 1;
        const char* name = param->getName();
        // A count below 1 is taken as a single value, which reports -1; longer counts go on to the
        // list that is rebuilt below.
        if (param->getCount(0.0) < 1) {
            const char* output = nullptr;
            ZelkPlugin* plugin = TsUtils::pluginOfObject(param->getPlugin(0, 0.0, &output));
            if (!plugin) return 1;
            if (isTexture(plugin)) {
                // Without a wrapper the parameter is not written, so a reference to an existing
                // projection stays as it is. With one, the output name the old reference asked for
                // moves to the new reference.
                if (ZelkPlugin* wrapper = wrapTextureInTexTriPlanar(m_scene, m_owner, plugin, m_size))
                    current->setParameter(m_owner.own(new DefPluginParam(name, wrapper, output, 1)));
            } else {
                visit(plugin);
            }
            return 1;
        }
        // A list is replaced as a whole by one of the same length and order: {bitmap, projection,
        // BRDF} becomes {wrapper, projection, BRDF}, with the BRDF queued.
        auto* list = m_owner.own(new DefPluginListParam(name));
        const int n = param->getCount(0.0);
        for (int i = 0; i < n; ++i) {
            const char* output = nullptr;
            TsUtils::PluginBase* object = param->getPlugin(i, 0.0, &output);
            ZelkPlugin* plugin = TsUtils::pluginOfObject(object);
            if (plugin && isTexture(plugin)) {
                ZelkPlugin* wrapper = wrapTextureInTexTriPlanar(m_scene, m_owner, plugin, m_size);
                list->addPlugin(wrapper ? wrapper : plugin, output);
            } else {
                // The object goes in as it came, also when it gives no ZelkPlugin, so that the
                // later elements keep their index.
                list->addPlugin(object, output);
                if (plugin) visit(plugin);
            }
        }
        current->setParameter(list);
        return 1;
    }

    // Each plugin is walked once, so that references that lead back end the walk.
    void visit(ZelkPlugin* plugin) {
        if (m_seen.insert(plugin).second) queue.push_back(plugin);
    }

    ZelkPlugin* current = nullptr;
    std::deque<ZelkPlugin*> queue;

private:
    TsUtils::ZelkScene& m_scene;
    DefParamOwner& m_owner;
    float m_size;
    std::unordered_set<ZelkPlugin*> m_seen;
};

}  // namespace

int wrapTopLevelTexturesInTexTriPlanar(TsUtils::ZelkScene& scene, DefParamOwner& owner, ZelkPlugin* material,
                                       float size) {
    if (!material || !material->parameterList()) return 1;
    ReplacePluginCallback cb(scene, owner, size);
    cb.visit(material);
    while (!cb.queue.empty()) {
        cb.current = cb.queue.front();
        // Taken off before the enumeration, because process appends to the same queue. New
        // wrappers are not queued, so their own "texture_x" is not wrapped again.
        cb.queue.pop_front();
        if (TsUtils::ZelkParameterList* list = cb.current->parameterList()) list->enumParams(cb);
    }
    return 1;
}

void appendTriplanarToSceneName(ZelkPlugin* material, DefParamOwner& owner) {
    ZelkPluginParameter* old = material ? material->getParameter("scene_name") : nullptr;
    if (!old) return;
    auto* names = owner.own(new DefStringListParam("scene_name", 1));
    const int n = old->getCount(0.0);
    for (int i = 0; i < n; ++i) {
        const char* text = old->getString(i, 0.0);
        // The position decides: {"Wood", "", "Extra"} becomes {"Wood [Triplanar]", "", "Extra"},
        // since "Extra" is at index 2 and an empty entry is copied unchanged.
        if (i < 2 && text && *text)
            names->setString((std::string(text) + " [Triplanar]").c_str(), -1, 0.0);
        else
            names->setString(text, -1, 0.0);
    }
    material->setParameter(names);
}

}  // namespace nebx
